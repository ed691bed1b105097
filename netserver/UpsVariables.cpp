#include "netserver/UpsVariables.h"

#include "netserver/UpsStatusFlags.h"
#include "platform/ControlTrim.h"
#include "platform/NumberFormat.h"
#include "upsstate/ReadingTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using Value = std::optional<QByteArray>;

// A variable of the server's own (identity texts, the program, the status)
// or one of the readings'.
struct ServedVariable {
    const char* name;
    int textLength; // 0: a number; else the longest text it can hold
    const char* description;
    Value (*value)(const UpsSnapshot&) = nullptr;
    const ReadingRow* reading = nullptr;
};

Value number(const ReadingRow& row, const TUpsReadings& readings)
{
    if (row.inTenths()) {
        const TenthsReading& v = readings.*row.tenths;
        if (!v) return std::nullopt;
        return FormatFixed(v->value(), 1, 0, QLatin1Char('.')).toLatin1();
    }
    const Reading& v = readings.*row.whole;
    if (!v) return std::nullopt;
    if (row.served.unit == ServedUnit::SecondsAsMinutes) return QByteArray::number(std::int64_t{*v} * 60);
    return QByteArray::number(*v);
}

Value text(const QString& v)
{
    // A line break sent by the device must never end a reply line early.
    const QString shown = TrimControl(BlankControls(v));
    if (shown.isEmpty()) return std::nullopt;
    return shown.toUtf8();
}

// Identity texts hold at most 100 characters.
constexpr int kIdentityText = 100;
constexpr int kStatusText = 32;

// clang-format off
const ServedVariable kOwnVariables[] = {
    {"device.mfr", kIdentityText, "Device manufacturer",
     [](const UpsSnapshot& s) { return text(s.identity.Manufacturer); }},
    {"device.model", kIdentityText, "Device model",
     [](const UpsSnapshot& s) { return text(s.identity.Model); }},
    {"device.serial", kIdentityText, "Device serial number",
     [](const UpsSnapshot& s) { return text(s.identity.SerialNo); }},
    {"driver.name", 16, "Program that serves this UPS",
     [](const UpsSnapshot&) -> Value { return QByteArray("kavrinups"); }},
    {"ups.firmware", kIdentityText, "UPS firmware",
     [](const UpsSnapshot& s) { return text(s.identity.Release); }},
    {"ups.mfr", kIdentityText, "UPS manufacturer",
     [](const UpsSnapshot& s) { return text(s.identity.Manufacturer); }},
    {"ups.model", kIdentityText, "UPS model",
     [](const UpsSnapshot& s) { return text(s.identity.Model); }},
    {"ups.serial", kIdentityText, "UPS serial number",
     [](const UpsSnapshot& s) { return text(s.identity.SerialNo); }},
    // Served even when empty: a follower asks for it at every poll, and a
    // status without flags is an answer, a missing one a failure.
    {"ups.status", kStatusText, "UPS status",
     [](const UpsSnapshot& s) -> Value { return UpsStatusFlags(s.readings, s.forcedShutdown); }},
};
// clang-format on

// The server's own variables and the readings' in the order of their names,
// which is the order LIST VAR has always given them in.
const std::vector<ServedVariable>& servedVariables()
{
    static const std::vector<ServedVariable> all = [] {
        std::vector<ServedVariable> variables(std::begin(kOwnVariables), std::end(kOwnVariables));
        for (const ReadingRow& row : kReadingRows)
            if (row.served.name)
                variables.push_back({row.served.name, 0, row.served.description, nullptr, &row});
        std::sort(variables.begin(), variables.end(), [](const ServedVariable& a, const ServedVariable& b) {
            return std::strcmp(a.name, b.name) < 0;
        });
        return variables;
    }();
    return all;
}

Value valueOf(const ServedVariable& variable, const UpsSnapshot& snapshot)
{
    return variable.reading ? number(*variable.reading, snapshot.readings) : variable.value(snapshot);
}

const ServedVariable* find(QByteArrayView name)
{
    for (const ServedVariable& variable : servedVariables())
        if (name == variable.name) return &variable;
    return nullptr;
}

} // namespace

QList<UpsVariable> UpsVariables(const UpsSnapshot& snapshot)
{
    QList<UpsVariable> variables;
    variables.reserve(static_cast<qsizetype>(servedVariables().size()));
    for (const ServedVariable& variable : servedVariables())
        if (Value value = valueOf(variable, snapshot))
            variables.push_back({variable.name, std::move(*value)});
    return variables;
}

std::optional<VariableInfo> VariableInfoOf(QByteArrayView name)
{
    const ServedVariable* variable = find(name);
    if (!variable) return std::nullopt;
    const QByteArray type = variable->textLength > 0 ? "STRING:" + QByteArray::number(variable->textLength)
                                                     : QByteArray("NUMBER");
    return VariableInfo{type, variable->description};
}
