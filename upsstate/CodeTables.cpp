/*
 * Turns status codes into display texts. Each public function hands lookUp its own table and the
 * text to show when the reading is missing.
 */
#include "upsstate/CodeTables.h"

#include <algorithm>
#include <iterator>

namespace {

struct CodeText {
    std::int32_t code;
    const char* text;
};

constexpr CodeText kBatteryStatus[] = {
    {kBatteryNormal, "Normal"},
    {kBatteryDepleted, "Depleted"},
};

constexpr CodeText kOutputStatus[] = {
    {kOutputOffline, "Offline"},
    {kOutputOnLine, "On Line"},
    {kOutputOnBattery, "On Battery"},
};

constexpr CodeText kEventCodes[] = {
    {kEventNormal, "Normal operation"},
    {kEventChangeBattery, "Change Battery"},
    {kEventInputOkOnBattery, "Input ok, On Battery"},
    {kEventInputBypassBadOnBattery, "Input+Bypass bad, On Battery"},
    {kEventPoweredOff, "UPS powered off"},
    {kEventTestRunning, "Test running"},
};

// N is deduced from the table passed in, so a row can be added without changing a count.
template <std::size_t N>
QString lookUp(const CodeText (&table)[N], const Reading& code, const QString& noReply)
{
    // A missing reading has to leave here, because the search below dereferences the code.
    if (!code) return noReply;
    const auto row = std::find_if(std::begin(table), std::end(table),
                                  [&code](const CodeText& r) { return r.code == *code; });
    if (row != std::end(table)) return QString::fromLatin1(row->text);
    // The number stays visible: a code 99 without a row reads "Unknown (99)".
    return QStringLiteral("Unknown (%1)").arg(*code);
}

} // namespace

QString BatteryStatusText(const Reading& code) { return lookUp(kBatteryStatus, code, kNoReadingText); }
QString OutputStatusText(const Reading& code) { return lookUp(kOutputStatus, code, kNoReadingText); }
QString EventCodeText(const Reading& code)
{
    return lookUp(kEventCodes, code, kNoReadingText + QStringLiteral(" (lost communication)"));
}
