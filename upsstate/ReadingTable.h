#pragma once

#include "upsstate/CodeTables.h"
#include "upsstate/UpsReadings.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Every reading of the UPS, one row each: the serial query that reads it, the
// variable the network UPS protocol serves it as, its history column, its
// status-file line and its part of a Status page label. The poll, the
// follower server, the network client, the history, the status file and the
// Status page go through these rows, so a reading is described only here.
// Plain data only: this layer is below the link, the files and the windows,
// and each of them turns the data into what it needs.

// How a served number becomes its reading: in whole units, in tenths, or as
// seconds kept in whole minutes.
enum class ServedUnit { Whole, Tenths, SecondsAsMinutes };

// How a status-file line writes its number (a missing reading as -1, -0.1 in
// tenths): as it is, with at least four digits, or seconds as days.
enum class StatusLineNumber { Plain, FourDigits, SecondsAsDays };

// How a Status page label shows its number: whole, tenths with one or two
// decimals, or seconds as hours.
enum class PageNumber { Whole, OneDecimal, TwoDecimals, SecondsAsHours };

struct ReadingRow {
    const char* name = nullptr;
    // Exactly one of the two is set: the field the reading is kept in.
    Reading TUpsReadings::*whole = nullptr;
    TenthsReading TUpsReadings::*tenths = nullptr;
    // A status code, shown as its text wherever it is shown.
    QString (*codeText)(const Reading&) = nullptr;
    // The command name the poll sends as name + "?"; the poll asks in the
    // order of the rows.
    const char* query = nullptr;

    // The network UPS protocol's variable; none where name is null.
    struct Served {
        const char* name = nullptr;
        ServedUnit unit = ServedUnit::Whole;
        const char* description = nullptr;
        // What a UPS could give, in the served unit; a follower drops a value
        // outside it as nonsense.
        std::int64_t low = 0;
        std::int64_t high = 0;
        // The place in the order a follower asks for the variables. The server
        // lists its variables by name, so it needs none.
        int followOrder = -1;
    } served;

    // The power history's column; none where column is null.
    struct History {
        const char* column = nullptr;
        int index = -1; // the place among the file's columns (and the export's)
        // Kept as a one-minute minimum, mean and maximum once its polls are
        // pruned. Status codes, counters and settings are not measured: their
        // changes are events.
        bool measured = false;
    } history;

    // The status file's line "<number>;<unit>;<caption>;<value>"; none where
    // number is 0. The lines go in the order of their numbers.
    struct StatusLine {
        std::uint16_t number = 0;
        const char16_t* unit = u"";
        const char* caption = nullptr;
        StatusLineNumber shown = StatusLineNumber::Plain;
    } statusLine;

    // The reading's part of a Status page value label: before + number + unit
    // + after; none where label is null. Parts of one label are next to each
    // other in the page's order.
    struct PagePart {
        const char* label = nullptr; // the label's object name
        int order = -1;              // the place among all the page's parts
        const char* before = "";
        const char* unit = "";
        const char* after = "";
        PageNumber shown = PageNumber::Whole;
    } page;

    bool inTenths() const { return tenths != nullptr; }
    // The number the UPS sent (tenths as their count), or nothing.
    Reading count(const TUpsReadings& readings) const;
    // Stores a number as the UPS sends it (tenths as their count).
    void setCount(TUpsReadings& readings, Reading count) const;
};

namespace ReadingLimits {
// What a UPS could give, in the served unit. Generous: only nonsense is
// dropped, never a reading of some large or unusual UPS.
inline constexpr std::int64_t kVolts = 1000;        // mains up to 690 V between phases; battery strings below
inline constexpr std::int64_t kHertz = 500;         // 50 and 60 Hz mains, 400 Hz on board
inline constexpr std::int64_t kAmps = 10000;        // a megawatt UPS draws a few thousand amperes
inline constexpr std::int64_t kWatts = 10000000;    // ten megawatts
inline constexpr std::int64_t kLoadPercent = 1000;  // an overload shows a few hundred percent
inline constexpr std::int64_t kChargePercent = 120; // a little over 100 while the battery is calibrated
// Days are a large battery bank at a small load; a month is none.
inline constexpr std::int64_t kRuntimeSeconds = 30 * 24 * 3600;
inline constexpr std::int64_t kColdest = -100; // degrees Celsius
inline constexpr std::int64_t kHottest = 200;
} // namespace ReadingLimits

// The rows are in the order the poll asks the UPS; the event code comes last,
// as it is also read on its own between polls. Each other consumer has kept
// its own order, which the files and the wire rely on: the history its
// column index, the follower its followOrder, the Status page its part
// order, the status file its line numbers, the server its variables' names.
// A row leaves out what its reading has none of; GCC would warn of every
// member left to its default, which is what the defaults are for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
inline constexpr ReadingRow kReadingRows[] = {
    {.name = "BadInputs", .whole = &TUpsReadings::BadInputs, .query = "vIB",
     .history = {"bad_inputs", 22, false},
     .statusLine = {10, u"", "Bad Inputs", StatusLineNumber::FourDigits},
     .page = {"lblBadInputs", 0}},
    {.name = "InputFrequency", .tenths = &TUpsReadings::InputFrequency, .query = "vI0f",
     .served = {"input.frequency", ServedUnit::Tenths, "Input line frequency (Hz)", 0, ReadingLimits::kHertz, 1},
     .history = {"input_frequency", 1, true},
     .statusLine = {11, u"hz", "Input Frequency"},
     .page = {"lblVoltIn", 2, " @ ", " Hz", "", PageNumber::OneDecimal}},
    {.name = "InputVoltage", .whole = &TUpsReadings::InputVoltage, .query = "vI0U",
     .served = {"input.voltage", ServedUnit::Whole, "Input voltage (V)", 0, ReadingLimits::kVolts, 0},
     .history = {"input_voltage", 0, true},
     .statusLine = {12, u"V", "Input Voltage"},
     .page = {"lblVoltIn", 1, "", "V"}},
    {.name = "InputCurrent", .tenths = &TUpsReadings::InputCurrent, .query = "vI0I",
     .served = {"input.current", ServedUnit::Tenths, "Input current (A)", -ReadingLimits::kAmps,
                ReadingLimits::kAmps, 2},
     .history = {"input_current", 2, true},
     .statusLine = {13, u"A", "Input Current"},
     .page = {"lblIPower", 6, " (", " A", ")", PageNumber::TwoDecimals}},
    {.name = "InputPower", .whole = &TUpsReadings::InputPower, .query = "vI0P",
     .served = {"input.realpower", ServedUnit::Whole, "Input real power (W)", -ReadingLimits::kWatts,
                ReadingLimits::kWatts, 3},
     .history = {"input_power", 3, true},
     .statusLine = {14, u"W", "Input Power"},
     .page = {"lblIPower", 5, "", " Watts"}},
    {.name = "InputRangeLow", .whole = &TUpsReadings::InputRangeLow, .query = "vI0l",
     .served = {"input.transfer.low", ServedUnit::Whole, "Low voltage transfer point (V)", 0,
                ReadingLimits::kVolts, 4},
     .history = {"input_range_low", 20, false},
     .page = {"lblRangeIn", 3, "", "V"}},
    {.name = "InputRangeHigh", .whole = &TUpsReadings::InputRangeHigh, .query = "vI0h",
     .served = {"input.transfer.high", ServedUnit::Whole, "High voltage transfer point (V)", 0,
                ReadingLimits::kVolts, 5},
     .history = {"input_range_high", 21, false},
     .page = {"lblRangeIn", 4, " - ", "V"}},
    // Served only through the flags of ups.status, as are the battery status
    // and the event code.
    {.name = "OutputStatus", .whole = &TUpsReadings::OutputStatus, .codeText = &OutputStatusText, .query = "vOs",
     .history = {"output_status", 18, false},
     .statusLine = {20, u"", "Output Status"},
     .page = {"lblOStatus", 13}},
    {.name = "OutputFrequency", .tenths = &TUpsReadings::OutputFrequency, .query = "vOf",
     .served = {"output.frequency", ServedUnit::Tenths, "Output frequency (Hz)", 0, ReadingLimits::kHertz, 7},
     .history = {"output_frequency", 5, true},
     .statusLine = {21, u"hz", "Output Frequency"},
     .page = {"lblVoltOut", 15, " @ ", " Hz", "", PageNumber::OneDecimal}},
    {.name = "OutputVoltage", .whole = &TUpsReadings::OutputVoltage, .query = "vO0U",
     .served = {"output.voltage", ServedUnit::Whole, "Output voltage (V)", 0, ReadingLimits::kVolts, 6},
     .history = {"output_voltage", 4, true},
     .statusLine = {22, u"V", "Output Voltage"},
     .page = {"lblVoltOut", 14, "", "V"}},
    {.name = "OutputCurrent", .tenths = &TUpsReadings::OutputCurrent, .query = "vO0I",
     .served = {"output.current", ServedUnit::Tenths, "Output current (A)", -ReadingLimits::kAmps,
                ReadingLimits::kAmps, 8},
     .history = {"output_current", 6, true},
     .statusLine = {23, u"A", "Output Current"},
     .page = {"lblOPower", 18, " (", " A", ")", PageNumber::TwoDecimals}},
    {.name = "OutputPower", .whole = &TUpsReadings::OutputPower, .query = "vO0P",
     .served = {"ups.realpower", ServedUnit::Whole, "Output real power (W)", -ReadingLimits::kWatts,
                ReadingLimits::kWatts, 9},
     .history = {"output_power", 7, true},
     .statusLine = {24, u"W", "Output Power"},
     .page = {"lblOPower", 17, "", " Watts"}},
    {.name = "OutputLoad", .whole = &TUpsReadings::OutputLoad, .query = "vO0L",
     .served = {"ups.load", ServedUnit::Whole, "Load on UPS (percent)", 0, ReadingLimits::kLoadPercent, 10},
     .history = {"output_load", 8, true},
     .statusLine = {25, u"%", "Output Load"},
     .page = {"lblOLoad", 16, "", "%"}},
    {.name = "BatteryStatus", .whole = &TUpsReadings::BatteryStatus, .codeText = &BatteryStatusText,
     .query = "vBs",
     .history = {"battery_status", 19, false},
     .statusLine = {30, u"", "Battery Status"},
     .page = {"lblBStatus", 7}},
    // The UPS counts in minutes, the protocol in seconds.
    {.name = "BatteryRuntime", .whole = &TUpsReadings::BatteryRuntime, .query = "vBt",
     .served = {"battery.runtime", ServedUnit::SecondsAsMinutes, "Battery runtime (seconds)", 0,
                ReadingLimits::kRuntimeSeconds, 14},
     .history = {"battery_runtime", 12, true},
     .statusLine = {31, u"min", "Battery Runtime (apx.)"},
     .page = {"lblBCapa", 11, "", " min"}},
    {.name = "BatteryVoltage", .tenths = &TUpsReadings::BatteryVoltage, .query = "vBU",
     .served = {"battery.voltage", ServedUnit::Tenths, "Battery voltage (V)", 0, ReadingLimits::kVolts, 11},
     .history = {"battery_voltage", 9, true},
     .statusLine = {32, u"V", "Battery Voltage"},
     .page = {"lblBVolt", 9, "", "V DC", "", PageNumber::TwoDecimals}},
    // Its status-file line is captioned capacity, but readers have always
    // found the charge there.
    {.name = "BatteryCharge", .whole = &TUpsReadings::BatteryCharge, .query = "vBC",
     .served = {"battery.charge", ServedUnit::Whole, "Battery charge (percent)", 0, ReadingLimits::kChargePercent,
                13},
     .history = {"battery_charge", 11, true},
     .statusLine = {35, u"%", "Battery Capacity"},
     .page = {"lblBCapa", 12, " (", "%", ")"}},
    {.name = "BatteryCurrent", .tenths = &TUpsReadings::BatteryCurrent, .query = "vBI",
     .served = {"battery.current", ServedUnit::Tenths, "Battery current (A)", -ReadingLimits::kAmps,
                ReadingLimits::kAmps, 12},
     .history = {"battery_current", 10, true},
     .statusLine = {33, u"A", "Battery Current"},
     .page = {"lblBCurrent", 10, "", " A", "", PageNumber::TwoDecimals}},
    // The degree sign becomes the single byte 0xB0 in the status file.
    {.name = "BatteryTemperature", .whole = &TUpsReadings::BatteryTemperature, .query = "vBT",
     .served = {"battery.temperature", ServedUnit::Whole, "Battery temperature (degrees C)",
                ReadingLimits::kColdest, ReadingLimits::kHottest, 15},
     .history = {"battery_temperature", 13, true},
     .statusLine = {34, u"\u00B0C", "Battery Temperature"},
     .page = {"lblBStatus", 8, " / ", "\u00B0C"}},
    // In seconds.
    {.name = "OperationTime", .whole = &TUpsReadings::OperationTime, .query = "vZa",
     .history = {"operation_time", 23, false},
     .statusLine = {5, u"", "Operation Time", StatusLineNumber::SecondsAsDays},
     .page = {"lblRuntime", 19, "", " Hours", "", PageNumber::SecondsAsHours}},
    {.name = "BypassVoltage", .whole = &TUpsReadings::BypassVoltage, .query = "vP0U",
     .served = {"input.bypass.voltage", ServedUnit::Whole, "Bypass input voltage (V)", 0, ReadingLimits::kVolts,
                16},
     .history = {"bypass_voltage", 14, true},
     .page = {"lblBPVolt", 20, "", "V"}},
    {.name = "BypassCurrent", .tenths = &TUpsReadings::BypassCurrent, .query = "vP0I",
     .served = {"input.bypass.current", ServedUnit::Tenths, "Bypass input current (A)", -ReadingLimits::kAmps,
                ReadingLimits::kAmps, 17},
     .history = {"bypass_current", 15, true},
     .page = {"lblBPPower", 22, " (", " A", ")", PageNumber::TwoDecimals}},
    {.name = "BypassPower", .whole = &TUpsReadings::BypassPower, .query = "vP0P",
     .served = {"input.bypass.realpower", ServedUnit::Whole, "Bypass input real power (W)",
                -ReadingLimits::kWatts, ReadingLimits::kWatts, 18},
     .history = {"bypass_power", 16, true},
     .page = {"lblBPPower", 21, "", " Watts"}},
    {.name = "EventCode", .whole = &TUpsReadings::EventCode, .codeText = &EventCodeText, .query = "vAa",
     .history = {"event_code", 17, false},
     .statusLine = {6, u"", "Current Event"}},
};
// clang-format on
#pragma GCC diagnostic pop

// What a row says of its reading must agree with itself: one field; tenths
// served, parsed and shown as tenths, and only they; a code shown as text
// only where the number is whole.
static_assert([] {
    for (const ReadingRow& row : kReadingRows) {
        const bool tenths = row.tenths != nullptr;
        if (tenths == (row.whole != nullptr)) return false;
        if (row.served.name && (row.served.unit == ServedUnit::Tenths) != tenths) return false;
        const bool decimals =
            row.page.shown == PageNumber::OneDecimal || row.page.shown == PageNumber::TwoDecimals;
        if (row.page.label && decimals != tenths) return false;
        if (tenths && (row.codeText || row.statusLine.shown != StatusLineNumber::Plain)) return false;
    }
    return true;
}());

// The row of the event code, which the monitor also reads between polls.
inline constexpr const ReadingRow& kEventCodeRow = kReadingRows[std::size(kReadingRows) - 1];
static_assert(kReadingRows[std::size(kReadingRows) - 1].whole == &TUpsReadings::EventCode);

// How many rows a consumer takes: place(row) is the row's place in that
// consumer's order, -1 where it takes none.
template <typename Place>
constexpr std::size_t PlacedRowCount(Place place)
{
    std::size_t count = 0;
    for (const ReadingRow& row : kReadingRows)
        if (place(row) >= 0) ++count;
    return count;
}

// Rows with a serial query.
inline constexpr std::size_t kReadingQueryCount =
    PlacedRowCount([](const ReadingRow& row) { return row.query ? 0 : -1; });

// The rows a consumer takes, in that consumer's order. Evaluated at compile
// time, so two rows at one place, or a place no row fills, stop the build.
template <std::size_t N, typename Place>
constexpr std::array<const ReadingRow*, N> RowsInOrder(Place place)
{
    std::array<const ReadingRow*, N> rows{};
    for (const ReadingRow& row : kReadingRows) {
        const int at = place(row);
        if (at < 0) continue;
        if (static_cast<std::size_t>(at) >= N || rows[static_cast<std::size_t>(at)])
            throw "two rows at one place, or a place beyond the others";
        rows[static_cast<std::size_t>(at)] = &row;
    }
    for (const ReadingRow* row : rows)
        if (!row) throw "a place no row fills";
    return rows;
}
