/*
 * Turns numeric codes into display texts by searching small constant tables, and decides from one
 * set of readings whether the battery carries the load. The text functions share one lookup, which
 * puts an unlisted code into its text in decimal: 0x201 reads "Unknown (513)".
 */
#include "upslink/CodeTables.h"

#include <algorithm>
#include <iterator>

namespace {

struct CodeText {
    std::int32_t code;
    const char* text;
};

constexpr CodeText kBatteryStatus[] = {
    {-1, "N/A"},
    {2, "Normal"},
    {3, "Depleted"},
};

constexpr CodeText kOutputStatus[] = {
    {-1, "N/A"},
    {2, "Offline"},
    {3, "On Line"},
    {5, "On Battery"},
};

constexpr CodeText kEventCodes[] = {
    {-1, "N/A (lost communication)"},
    {0, "Normal operation"},
    {1, "Change Battery"},
    {0x200, "Input ok, On Battery"},
    {0x222, "Input+Bypass bad, On Battery"},
    {0x6000, "UPS powered off"},
    {kEventTestRunning, "Test running"},
};

// Has to stay equal to the code of the "On Battery" row: OnBattery compares numbers, not texts.
constexpr std::int32_t kOutputOnBattery = 5;
constexpr std::int32_t kOnBatteryEvents[] = {0x200, 0x222};

// The table comes by reference so that its length N is deduced; a plain pointer would lose the end
// the search needs.
template <std::size_t N>
QString lookUp(const CodeText (&table)[N], std::int32_t code)
{
    const auto row = std::find_if(std::begin(table), std::end(table),
                                  [code](const CodeText& r) { return r.code == code; });
    if (row != std::end(table)) return QString::fromLatin1(row->text);
    return QStringLiteral("Unknown (%1)").arg(code);
}

} // namespace

QString BatteryStatusText(std::int32_t code) { return lookUp(kBatteryStatus, code); }
QString OutputStatusText(std::int32_t code) { return lookUp(kOutputStatus, code); }
QString EventCodeText(std::int32_t code) { return lookUp(kEventCodes, code); }

bool OnBattery(const TUpsReadings& readings)
{
    // Either source is enough: output status 3 with event 0x222 counts as on battery.
    return readings.OutputStatus == kOutputOnBattery ||
           std::find(std::begin(kOnBatteryEvents), std::end(kOnBatteryEvents), readings.EventCode) !=
               std::end(kOnBatteryEvents);
}
