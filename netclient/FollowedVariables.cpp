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

// The readings' variables in the order a follower asks for them.
constexpr auto kFollowPlace = [](const ReadingRow& row) {
    return row.served.name ? row.served.followOrder : -1;
};
constexpr auto kFollowedNumbers = RowsInOrder<PlacedRowCount(kFollowPlace)>(kFollowPlace);

void takeNumber(FollowedState& state, const ReadingRow& row, const QByteArray& value)
{
    const ServedUnit unit = row.served.unit;
    const std::optional<std::int64_t> count = scaledDecimal(value, decimalsOf(unit));
    if (!count) return; // no number: missing, as a query the UPS left unanswered
    const std::int64_t scale = unit == ServedUnit::Tenths ? 10 : 1;
    if (*count < row.served.low * scale || *count > row.served.high * scale) {
        state.implausible << ImplausibleValue{row.served.name, TrimControl(value)};
        return;
    }
    row.setCount(state.readings, inReadingUnit(*count, unit));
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
    for (const ReadingRow* row : kFollowedNumbers) {
        const auto found = variables.constFind(QByteArray(row->served.name));
        if (found != variables.constEnd()) takeNumber(state, *row, *found);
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
    names.reserve(static_cast<qsizetype>(std::size(kFollowedNumbers) + std::size(kTexts)));
    for (const ReadingRow* row : kFollowedNumbers) names << row->served.name;
    for (const TextRow& row : kTexts) names << row.name;
    return names;
}
