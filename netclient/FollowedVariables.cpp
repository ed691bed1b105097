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
// its digits: "49.95" is 499.5 tenths exactly, which a double is not.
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

    // Far beyond any reading, so the sum can never overflow on its way.
    constexpr std::int64_t kBeyond = std::int64_t{1} << 40;
    std::int64_t count = 0;
    const auto addDigit = [&](char digit) {
        count = count * 10 + (digit - '0');
        return count < kBeyond;
    };
    for (const char digit : whole)
        if (!addDigit(digit)) return std::nullopt;
    for (int d = 0; d < decimals; ++d)
        if (!addDigit(d < fraction.size() ? fraction[d] : '0')) return std::nullopt;

    const QByteArrayView rest = fraction.size() > decimals ? fraction.sliced(decimals) : QByteArrayView();
    if (!rest.isEmpty() && rest[0] >= '5') {
        const bool tie =
            rest[0] == '5' && std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c == '0'; });
        if (!tie || count % 2 == 1) ++count;
    }
    return negative ? -count : count;
}

Reading reading(std::optional<std::int64_t> count)
{
    if (!count || *count < std::numeric_limits<std::int32_t>::min() ||
        *count > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*count);
}

Reading whole(const QByteArray& value) { return reading(scaledDecimal(value, 0)); }

TenthsReading tenths(const QByteArray& value)
{
    const Reading count = reading(scaledDecimal(value, 1));
    if (!count) return std::nullopt;
    return Tenths{*count};
}

// Served in seconds; the program counts the whole minutes left. A negative
// time is no time a follower could count on.
Reading minutes(const QByteArray& value)
{
    const std::optional<std::int64_t> seconds = scaledDecimal(value, 0);
    if (!seconds || *seconds < 0) return std::nullopt;
    return reading(*seconds / 60);
}

// Identity texts hold at most 100 characters; a line break the server passes
// on must never reach a log line.
constexpr qsizetype kIdentityText = 100;

void identityText(QString& field, const QByteArray& value)
{
    if (!field.isEmpty()) return; // the first name in the table that has a value wins
    field = TrimControl(BlankControls(QString::fromUtf8(value))).left(kIdentityText);
}

struct VariableRow {
    const char* name;
    void (*take)(FollowedState&, const QByteArray& value);
};

// clang-format off
const VariableRow kVariables[] = {
    {"input.voltage", [](FollowedState& s, const QByteArray& v) { s.readings.InputVoltage = whole(v); }},
    {"input.frequency", [](FollowedState& s, const QByteArray& v) { s.readings.InputFrequency = tenths(v); }},
    {"input.current", [](FollowedState& s, const QByteArray& v) { s.readings.InputCurrent = tenths(v); }},
    {"input.realpower", [](FollowedState& s, const QByteArray& v) { s.readings.InputPower = whole(v); }},
    {"input.transfer.low", [](FollowedState& s, const QByteArray& v) { s.readings.InputRangeLow = whole(v); }},
    {"input.transfer.high", [](FollowedState& s, const QByteArray& v) { s.readings.InputRangeHigh = whole(v); }},
    {"output.voltage", [](FollowedState& s, const QByteArray& v) { s.readings.OutputVoltage = whole(v); }},
    {"output.frequency", [](FollowedState& s, const QByteArray& v) { s.readings.OutputFrequency = tenths(v); }},
    {"output.current", [](FollowedState& s, const QByteArray& v) { s.readings.OutputCurrent = tenths(v); }},
    {"ups.realpower", [](FollowedState& s, const QByteArray& v) { s.readings.OutputPower = whole(v); }},
    {"ups.load", [](FollowedState& s, const QByteArray& v) { s.readings.OutputLoad = whole(v); }},
    {"battery.voltage", [](FollowedState& s, const QByteArray& v) { s.readings.BatteryVoltage = tenths(v); }},
    {"battery.current", [](FollowedState& s, const QByteArray& v) { s.readings.BatteryCurrent = tenths(v); }},
    {"battery.charge", [](FollowedState& s, const QByteArray& v) { s.readings.BatteryCharge = whole(v); }},
    {"battery.runtime", [](FollowedState& s, const QByteArray& v) { s.readings.BatteryRuntime = minutes(v); }},
    {"battery.temperature", [](FollowedState& s, const QByteArray& v) { s.readings.BatteryTemperature = whole(v); }},
    {"input.bypass.voltage", [](FollowedState& s, const QByteArray& v) { s.readings.BypassVoltage = whole(v); }},
    {"input.bypass.current", [](FollowedState& s, const QByteArray& v) { s.readings.BypassCurrent = tenths(v); }},
    {"input.bypass.realpower", [](FollowedState& s, const QByteArray& v) { s.readings.BypassPower = whole(v); }},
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

FollowedState FollowedStateOf(const ServedVariables& variables)
{
    FollowedState state;
    for (const VariableRow& row : kVariables) {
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
    names.reserve(static_cast<qsizetype>(std::size(kVariables)));
    for (const VariableRow& row : kVariables) names << row.name;
    return names;
}
