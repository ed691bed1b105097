#include "netclient/FollowedVariables.h"

#include "netclient/StatusFlagCodes.h"
#include "platform/ControlTrim.h"
#include "upsstate/ModelClass.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number times 10^decimals, rounded once, halves to even, from
// its digits: "49.95" is 499.5 tenths exactly, which a double is not. A
// number far beyond any reading comes out as kBeyond, with its sign.
constexpr std::int64_t kBeyond = std::int64_t{1} << 40;

std::optional<std::int64_t> scaledDecimal(const QByteArray& value, int decimals)
{
    const QByteArray text = TrimControl(value);
    qsizetype i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const qsizetype wholeBegin = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const QByteArrayView whole = QByteArrayView(text).sliced(wholeBegin, i - wholeBegin);
    QByteArrayView fraction;
    if (i < text.size() && text[i] == '.') {
        const qsizetype fractionBegin = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        fraction = QByteArrayView(text).sliced(fractionBegin, i - fractionBegin);
    }
    if (i != text.size() || (whole.isEmpty() && fraction.isEmpty())) return std::nullopt;

    // Stopped at kBeyond, so the sum can never overflow on its way.
    std::int64_t count = 0;
    const auto addDigit = [&](char digit) {
        count = count * 10 + (digit - '0');
        return count < kBeyond;
    };
    const auto beyond = [&] { return negative ? -kBeyond : kBeyond; };
    for (const char digit : whole)
        if (!addDigit(digit)) return beyond();
    for (int d = 0; d < decimals; ++d)
        if (!addDigit(d < fraction.size() ? fraction[d] : '0')) return beyond();

    const QByteArrayView rest = fraction.size() > decimals ? fraction.sliced(decimals) : QByteArrayView();
    if (!rest.isEmpty() && rest[0] >= '5') {
        const bool tie =
            rest[0] == '5' && std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c == '0'; });
        if (!tie || count % 2 == 1) ++count;
    }
    return negative ? -count : count;
}

int decimalsOf(ServedUnit unit) { return unit == ServedUnit::Tenths ? 1 : 0; }

// The served number's count in its reading's unit: tenths as they are,
// seconds as the whole minutes in them. A negative time is no time a
// follower could count on.
Reading inReadingUnit(std::int64_t count, ServedUnit unit)
{
    if (unit == ServedUnit::SecondsAsMinutes) {
        if (count < 0) return std::nullopt;
        count /= 60;
    }
    if (count < std::numeric_limits<std::int32_t>::min() || count > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(count);
}

// What a UPS could give, in the served unit. Generous: only nonsense is
// dropped, never a reading of some large or unusual UPS.
constexpr std::int64_t kVolts = 1000;        // mains up to 690 V between phases; battery strings below
constexpr std::int64_t kHertz = 500;         // 50 and 60 Hz mains, 400 Hz on board
constexpr std::int64_t kAmps = 10000;        // a megawatt UPS draws a few thousand amperes
constexpr std::int64_t kWatts = 10000000;    // ten megawatts
constexpr std::int64_t kLoadPercent = 1000;  // an overload shows a few hundred percent
constexpr std::int64_t kChargePercent = 120; // a little over 100 while the battery is calibrated
// Days are a large battery bank at a small load; a month is none.
constexpr std::int64_t kRuntimeSeconds = 30 * 24 * 3600;
constexpr std::int64_t kColdest = -100; // degrees Celsius
constexpr std::int64_t kHottest = 200;

struct NumberRow {
    const char* name;
    ServedUnit unit;
    std::int64_t low; // the plausible range, in the served unit (V, Hz, A, W, %, s, degrees Celsius)
    std::int64_t high;
    Reading TUpsReadings::*whole;        // in whole units or minutes
    TenthsReading TUpsReadings::*tenths; // in tenths
};

constexpr NumberRow Whole(const char* name, Reading TUpsReadings::*reading, std::int64_t low,
                          std::int64_t high)
{
    return {name, ServedUnit::Whole, low, high, reading, nullptr};
}

constexpr NumberRow Tenth(const char* name, TenthsReading TUpsReadings::*reading, std::int64_t low,
                          std::int64_t high)
{
    return {name, ServedUnit::Tenths, low, high, nullptr, reading};
}

constexpr NumberRow Minutes(const char* name, Reading TUpsReadings::*reading, std::int64_t low,
                            std::int64_t high)
{
    return {name, ServedUnit::SecondsAsMinutes, low, high, reading, nullptr};
}

// clang-format off
const NumberRow kNumbers[] = {
    Whole("input.voltage", &TUpsReadings::InputVoltage, 0, kVolts),
    Tenth("input.frequency", &TUpsReadings::InputFrequency, 0, kHertz),
    Tenth("input.current", &TUpsReadings::InputCurrent, -kAmps, kAmps),
    Whole("input.realpower", &TUpsReadings::InputPower, -kWatts, kWatts),
    Whole("input.transfer.low", &TUpsReadings::InputRangeLow, 0, kVolts),
    Whole("input.transfer.high", &TUpsReadings::InputRangeHigh, 0, kVolts),
    Whole("output.voltage", &TUpsReadings::OutputVoltage, 0, kVolts),
    Tenth("output.frequency", &TUpsReadings::OutputFrequency, 0, kHertz),
    Tenth("output.current", &TUpsReadings::OutputCurrent, -kAmps, kAmps),
    Whole("ups.realpower", &TUpsReadings::OutputPower, -kWatts, kWatts),
    Whole("ups.load", &TUpsReadings::OutputLoad, 0, kLoadPercent),
    Tenth("battery.voltage", &TUpsReadings::BatteryVoltage, 0, kVolts),
    Tenth("battery.current", &TUpsReadings::BatteryCurrent, -kAmps, kAmps),
    Whole("battery.charge", &TUpsReadings::BatteryCharge, 0, kChargePercent),
    Minutes("battery.runtime", &TUpsReadings::BatteryRuntime, 0, kRuntimeSeconds),
    Whole("battery.temperature", &TUpsReadings::BatteryTemperature, kColdest, kHottest),
    Whole("input.bypass.voltage", &TUpsReadings::BypassVoltage, 0, kVolts),
    Tenth("input.bypass.current", &TUpsReadings::BypassCurrent, -kAmps, kAmps),
    Whole("input.bypass.realpower", &TUpsReadings::BypassPower, -kWatts, kWatts),
};
// clang-format on

void takeNumber(FollowedState& state, const NumberRow& row, const QByteArray& value)
{
    const std::optional<std::int64_t> count = scaledDecimal(value, decimalsOf(row.unit));
    if (!count) return; // no number: missing, as a query the UPS left unanswered
    const std::int64_t scale = row.unit == ServedUnit::Tenths ? 10 : 1;
    if (*count < row.low * scale || *count > row.high * scale) {
        state.implausible << ImplausibleValue{row.name, TrimControl(value)};
        return;
    }
    const Reading reading = inReadingUnit(*count, row.unit);
    if (row.tenths)
        state.readings.*row.tenths = reading ? TenthsReading(Tenths{*reading}) : std::nullopt;
    else
        state.readings.*row.whole = reading;
}

// Identity texts hold at most 100 characters; a line break the server passes
// on must never reach a log line.
constexpr qsizetype kIdentityText = 100;

void identityText(QString& field, const QByteArray& value)
{
    if (!field.isEmpty()) return; // the first name in the table that has a value wins
    field = TrimControl(BlankControls(QString::fromUtf8(value))).left(kIdentityText);
}

struct TextRow {
    const char* name;
    void (*take)(FollowedState&, const QByteArray& value);
};

// clang-format off
const TextRow kTexts[] = {
    // The ups.* names first, then the device.* ones that some servers give instead.
    {"ups.mfr", [](FollowedState& s, const QByteArray& v) { identityText(s.identity.Manufacturer, v); }},
    {"device.mfr", [](FollowedState& s, const QByteArray& v) { identityText(s.identity.Manufacturer, v); }},
    {"ups.model", [](FollowedState& s, const QByteArray& v) { identityText(s.identity.Model, v); }},
    {"device.model", [](FollowedState& s, const QByteArray& v) { identityText(s.identity.Model, v); }},
    {"ups.serial", [](FollowedState& s, const QByteArray& v) { identityText(s.identity.SerialNo, v); }},
    {"device.serial", [](FollowedState& s, const QByteArray& v) { identityText(s.identity.SerialNo, v); }},
    {"ups.firmware", [](FollowedState& s, const QByteArray& v) { identityText(s.identity.Release, v); }},
    {"ups.status", [](FollowedState& s, const QByteArray& v) { s.status = v; }},
};
// clang-format on

template <std::size_t N>
Reading codeOf(const StatusFlagRow (&table)[N], const QList<QByteArray>& flags)
{
    // An empty status is no answer: a server sends it for a UPS it has lost.
    if (flags.isEmpty()) return std::nullopt;
    for (const StatusFlagRow& row : table) {
        bool all = true;
        for (const char* flag : row.flags)
            if (flag && !flags.contains(QByteArrayView(flag))) all = false;
        if (all) return row.code;
    }
    return std::nullopt;
}

} // namespace

Reading ServedNumber(const QByteArray& value, ServedUnit unit)
{
    const std::optional<std::int64_t> count = scaledDecimal(value, decimalsOf(unit));
    return count ? inReadingUnit(*count, unit) : std::nullopt;
}

FollowedState FollowedStateOf(const ServedVariables& variables)
{
    FollowedState state;
    for (const NumberRow& row : kNumbers) {
        const auto found = variables.constFind(QByteArray(row.name));
        if (found != variables.constEnd()) takeNumber(state, row, *found);
    }
    for (const TextRow& row : kTexts) {
        const auto found = variables.constFind(QByteArray(row.name));
        if (found != variables.constEnd()) row.take(state, *found);
    }
    const QByteArray simplified = state.status.simplified();
    const QList<QByteArray> words = simplified.isEmpty() ? QList<QByteArray>{} : simplified.split(' ');
    state.readings.OutputStatus = codeOf(kOutputStatusFlags, words);
    state.readings.BatteryStatus = codeOf(kBatteryStatusFlags, words);
    state.readings.EventCode = codeOf(kEventCodeFlags, words);
    state.forcedShutdown = words.contains(QByteArrayView(kForcedShutdownFlag));
    if (!state.identity.Model.isEmpty()) state.identity.ModelClass = ModelClassOf(state.identity.Model);
    return state;
}

QList<QByteArray> FollowedVariableNames()
{
    QList<QByteArray> names;
    names.reserve(static_cast<qsizetype>(std::size(kNumbers) + std::size(kTexts)));
    for (const NumberRow& row : kNumbers) names << row.name;
    for (const TextRow& row : kTexts) names << row.name;
    return names;
}
