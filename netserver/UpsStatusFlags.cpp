#include "netserver/UpsStatusFlags.h"

#include "upslink/CodeTables.h"

#include <QList>

namespace {

// Power: OnBattery() of the code tables, as 1 or 0, so that "on battery"
// means the same here as for the shutdown limits.
enum class Source { Output, Battery, Event, Power };

struct StatusFlagRow {
    Source source;
    std::int32_t code;
    const char* flag;
    // A flag this one contradicts and wins over. While the mains fail, the
    // UPS keeps reporting its output "On Line" (the inverter runs) and only
    // the event code tells that the battery carries the load: a follower must
    // hear "on battery" then, never both.
    const char* overrides;
};

// The codes are those of the code tables (upslink/CodeTables), with their
// texts beside them; the README shows this table to users. Output status 2
// ("Offline") and every code not listed add no flag.
constexpr StatusFlagRow kStatusFlags[] = {
    {Source::Output, 3, "OL", nullptr},                 // "On Line"
    {Source::Power, 1, "OB", "OL"},                     // output "On Battery", events 0x200 and 0x222
    {Source::Battery, 3, "LB", nullptr},                // "Depleted"
    {Source::Event, 1, "RB", nullptr},                  // "Change Battery"
    {Source::Event, kEventTestRunning, "CAL", nullptr}, // "Test running"
    {Source::Event, 0x6000, "OFF", "OL"},               // "UPS powered off"
};

std::int32_t codeOf(Source source, const TUpsReadings& r)
{
    switch (source) {
    case Source::Output:
        return r.OutputStatus;
    case Source::Battery:
        return r.BatteryStatus;
    case Source::Event:
        return r.EventCode;
    case Source::Power:
        return OnBattery(r) ? 1 : 0;
    }
    return -1;
}

} // namespace

QByteArray UpsStatusFlags(const TUpsReadings& readings, bool forcedShutdown)
{
    QList<QByteArray> flags;
    QList<QByteArray> overridden;
    for (const StatusFlagRow& row : kStatusFlags) {
        if (codeOf(row.source, readings) != row.code) continue;
        if (!flags.contains(row.flag)) flags << row.flag;
        if (row.overrides) overridden << row.overrides;
    }
    for (const QByteArray& loser : overridden) flags.removeAll(loser);
    // Followers look for FSD first; the protocol's servers put it in front.
    if (forcedShutdown) flags.prepend("FSD");
    return flags.join(' ');
}
