#include "netserver/UpsStatusFlags.h"

#include "upsstate/PowerState.h"
#include "upsstate/StatusCodes.h"

#include <QList>

#include <array>
#include <climits>

namespace {

// Power and Low: OnBattery() and LowBattery(), as 1 or 0, so that they mean
// the same here as for the shutdown limits.
enum class Source { Output, Event, Power, Low };

// Stands for every output status without a row of its own ("N/A" among them).
constexpr std::int32_t kOtherOutput = INT32_MIN;

struct StatusFlagRow {
    Source source;
    std::int32_t code;
    const char* flag;
    // Flags this one contradicts and wins over. While the mains fail, the
    // UPS keeps reporting its output "On Line" (the inverter runs) and only
    // the event code tells that the battery carries the load: a follower must
    // hear "on battery" then, never both. On battery wins over off too: a
    // follower shuts down on OB with LB, never on OFF.
    std::array<const char*, 2> overrides;
};

// The codes are those of the code tables (upsstate/CodeTables), with their
// texts beside them; the README shows this table to users. Every output
// status gives a flag, so ups.status is never empty: a follower takes an
// empty status for a UPS it has lost. The output statuses without a row of
// their own give OL, which "on battery" (the power row) or "UPS powered off"
// replace: "On Battery" is decided by OnBattery(), and for "N/A" or a code
// without a text the event code tells the power path, as the UPS reports
// "On Line" while the event code carries its battery state. Other battery
// statuses and event codes add no flag.
constexpr StatusFlagRow kStatusFlags[] = {
    {Source::Output, kOutputOnLine, "OL", {}},        // "On Line"
    {Source::Output, kOutputOffline, "OFF", {}},      // "Offline": the output is off
    {Source::Output, kOtherOutput, "OL", {}},         // "On Battery", "N/A" and codes without a text
    {Source::Power, 1, "OB", {"OL", "OFF"}},          // output "On Battery", events 0x200 and 0x222
    {Source::Low, 1, "LB", {}},                       // battery "Depleted"
    {Source::Event, kEventChangeBattery, "RB", {}},   // "Change Battery"
    {Source::Event, kEventTestRunning, "CAL", {}},    // "Test running"
    {Source::Event, kEventPoweredOff, "OFF", {"OL"}}, // "UPS powered off"
};

Reading codeOf(Source source, const TUpsReadings& r)
{
    switch (source) {
    case Source::Output:
        return r.OutputStatus;
    case Source::Event:
        return r.EventCode;
    case Source::Power:
        return OnBattery(r) ? 1 : 0;
    case Source::Low:
        return LowBattery(r) ? 1 : 0;
    }
    return std::nullopt;
}

bool matches(const StatusFlagRow& row, const TUpsReadings& readings)
{
    const Reading code = codeOf(row.source, readings);
    if (row.code != kOtherOutput) return code == row.code;
    for (const StatusFlagRow& other : kStatusFlags)
        if (other.source == Source::Output && other.code == code) return false;
    return true;
}

} // namespace

QByteArray UpsStatusFlags(const TUpsReadings& readings, bool forcedShutdown)
{
    QList<QByteArray> flags;
    QList<QByteArray> overridden;
    for (const StatusFlagRow& row : kStatusFlags) {
        if (!matches(row, readings)) continue;
        if (!flags.contains(row.flag)) flags << row.flag;
        for (const char* loser : row.overrides)
            if (loser) overridden << loser;
    }
    for (const QByteArray& loser : overridden) flags.removeAll(loser);
    // Followers look for FSD first; the protocol's servers put it in front.
    if (forcedShutdown) flags.prepend("FSD");
    return flags.join(' ');
}
