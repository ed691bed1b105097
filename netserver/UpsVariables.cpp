#include "netserver/UpsVariables.h"

#include "netserver/UpsStatusFlags.h"
#include "platform/ControlTrim.h"
#include "platform/NumberFormat.h"

#include <iterator>

namespace {

using Value = std::optional<QByteArray>;

struct VariableSpec {
    const char* name;
    int textLength; // 0: a number; else the longest text it can hold
    const char* description;
    Value (*value)(const UpsSnapshot&);
};

Value whole(const Reading& v)
{
    if (!v) return std::nullopt;
    return QByteArray::number(*v);
}

Value tenths(const TenthsReading& v)
{
    if (!v) return std::nullopt;
    return FormatFixed(v->value(), 1, 0, QLatin1Char('.')).toLatin1();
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
const VariableSpec kVariables[] = {
    {"battery.charge", 0, "Battery charge (percent)",
     [](const UpsSnapshot& s) { return whole(s.readings.BatteryCharge); }},
    {"battery.current", 0, "Battery current (A)",
     [](const UpsSnapshot& s) { return tenths(s.readings.BatteryCurrent); }},
    {"battery.runtime", 0, "Battery runtime (seconds)",
     [](const UpsSnapshot& s) -> Value {
         // The UPS counts in minutes.
         if (!s.readings.BatteryRuntime) return std::nullopt;
         return QByteArray::number(std::int64_t{*s.readings.BatteryRuntime} * 60);
     }},
    {"battery.temperature", 0, "Battery temperature (degrees C)",
     [](const UpsSnapshot& s) { return whole(s.readings.BatteryTemperature); }},
    {"battery.voltage", 0, "Battery voltage (V)",
     [](const UpsSnapshot& s) { return tenths(s.readings.BatteryVoltage); }},
    {"device.mfr", kIdentityText, "Device manufacturer",
     [](const UpsSnapshot& s) { return text(s.identity.Manufacturer); }},
    {"device.model", kIdentityText, "Device model",
     [](const UpsSnapshot& s) { return text(s.identity.Model); }},
    {"device.serial", kIdentityText, "Device serial number",
     [](const UpsSnapshot& s) { return text(s.identity.SerialNo); }},
    {"driver.name", 16, "Program that serves this UPS",
     [](const UpsSnapshot&) -> Value { return QByteArray("kavrinups"); }},
    {"input.bypass.current", 0, "Bypass input current (A)",
     [](const UpsSnapshot& s) { return tenths(s.readings.BypassCurrent); }},
    {"input.bypass.realpower", 0, "Bypass input real power (W)",
     [](const UpsSnapshot& s) { return whole(s.readings.BypassPower); }},
    {"input.bypass.voltage", 0, "Bypass input voltage (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.BypassVoltage); }},
    {"input.current", 0, "Input current (A)",
     [](const UpsSnapshot& s) { return tenths(s.readings.InputCurrent); }},
    {"input.frequency", 0, "Input line frequency (Hz)",
     [](const UpsSnapshot& s) { return tenths(s.readings.InputFrequency); }},
    {"input.realpower", 0, "Input real power (W)",
     [](const UpsSnapshot& s) { return whole(s.readings.InputPower); }},
    {"input.transfer.high", 0, "High voltage transfer point (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.InputRangeHigh); }},
    {"input.transfer.low", 0, "Low voltage transfer point (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.InputRangeLow); }},
    {"input.voltage", 0, "Input voltage (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.InputVoltage); }},
    {"output.current", 0, "Output current (A)",
     [](const UpsSnapshot& s) { return tenths(s.readings.OutputCurrent); }},
    {"output.frequency", 0, "Output frequency (Hz)",
     [](const UpsSnapshot& s) { return tenths(s.readings.OutputFrequency); }},
    {"output.voltage", 0, "Output voltage (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.OutputVoltage); }},
    {"ups.firmware", kIdentityText, "UPS firmware",
     [](const UpsSnapshot& s) { return text(s.identity.Release); }},
    {"ups.load", 0, "Load on UPS (percent)",
     [](const UpsSnapshot& s) { return whole(s.readings.OutputLoad); }},
    {"ups.mfr", kIdentityText, "UPS manufacturer",
     [](const UpsSnapshot& s) { return text(s.identity.Manufacturer); }},
    {"ups.model", kIdentityText, "UPS model",
     [](const UpsSnapshot& s) { return text(s.identity.Model); }},
    {"ups.realpower", 0, "Output real power (W)",
     [](const UpsSnapshot& s) { return whole(s.readings.OutputPower); }},
    {"ups.serial", kIdentityText, "UPS serial number",
     [](const UpsSnapshot& s) { return text(s.identity.SerialNo); }},
    // Served even when empty: a follower asks for it at every poll, and a
    // status without flags is an answer, a missing one a failure.
    {"ups.status", kStatusText, "UPS status",
     [](const UpsSnapshot& s) -> Value { return UpsStatusFlags(s.readings, s.forcedShutdown); }},
};
// clang-format on

const VariableSpec* find(QByteArrayView name)
{
    for (const VariableSpec& spec : kVariables)
        if (name == spec.name) return &spec;
    return nullptr;
}

} // namespace

QList<UpsVariable> UpsVariables(const UpsSnapshot& snapshot)
{
    QList<UpsVariable> variables;
    variables.reserve(static_cast<qsizetype>(std::size(kVariables)));
    for (const VariableSpec& spec : kVariables)
        if (Value value = spec.value(snapshot)) variables.push_back({spec.name, std::move(*value)});
    return variables;
}

std::optional<VariableInfo> VariableInfoOf(QByteArrayView name)
{
    const VariableSpec* spec = find(name);
    if (!spec) return std::nullopt;
    const QByteArray type =
        spec->textLength > 0 ? "STRING:" + QByteArray::number(spec->textLength) : QByteArray("NUMBER");
    return VariableInfo{type, spec->description};
}
