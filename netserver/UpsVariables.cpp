#include "netserver/UpsVariables.h"

#include "netserver/UpsStatusFlags.h"
#include "platform/ControlTrim.h"
#include "platform/NumberFormat.h"

#include <iterator>

namespace {

using Value = std::optional<QByteArray>;

enum class Origin {
    Reading,  // a measurement of the poll
    Identity, // read once per connection
    Program,  // this program's own
};

struct VariableSpec {
    const char* name;
    Origin origin;
    int textLength; // 0: a number; else the longest text it can hold
    const char* description;
    Value (*value)(const UpsSnapshot&);
};

// The UPS says "no reply" with -1 in whole fields and -0.1 in tenths fields.
Value whole(std::int32_t v)
{
    if (v == -1) return std::nullopt;
    return QByteArray::number(v);
}

Value tenths(float v)
{
    if (v == static_cast<float>(-0.1)) return std::nullopt;
    return FormatFixed(v, 1, 0, QLatin1Char('.')).toLatin1();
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
    {"battery.charge", Origin::Reading, 0, "Battery charge (percent)",
     [](const UpsSnapshot& s) { return whole(s.readings.BatteryCharge); }},
    {"battery.current", Origin::Reading, 0, "Battery current (A)",
     [](const UpsSnapshot& s) { return tenths(s.readings.BatteryCurrent); }},
    {"battery.runtime", Origin::Reading, 0, "Battery runtime (seconds)",
     [](const UpsSnapshot& s) -> Value {
         // The UPS counts in minutes.
         if (s.readings.BatteryRuntime == -1) return std::nullopt;
         return QByteArray::number(std::int64_t{s.readings.BatteryRuntime} * 60);
     }},
    {"battery.temperature", Origin::Reading, 0, "Battery temperature (degrees C)",
     [](const UpsSnapshot& s) { return whole(s.readings.BatteryTemperature); }},
    {"battery.voltage", Origin::Reading, 0, "Battery voltage (V)",
     [](const UpsSnapshot& s) { return tenths(s.readings.BatteryVoltage); }},
    {"device.mfr", Origin::Identity, kIdentityText, "Device manufacturer",
     [](const UpsSnapshot& s) { return text(s.identity.Manufacturer); }},
    {"device.model", Origin::Identity, kIdentityText, "Device model",
     [](const UpsSnapshot& s) { return text(s.identity.Model); }},
    {"device.serial", Origin::Identity, kIdentityText, "Device serial number",
     [](const UpsSnapshot& s) { return text(s.identity.SerialNo); }},
    {"driver.name", Origin::Program, 16, "Program that serves this UPS",
     [](const UpsSnapshot&) -> Value { return QByteArray("kavrinups"); }},
    {"input.bypass.current", Origin::Reading, 0, "Bypass input current (A)",
     [](const UpsSnapshot& s) { return tenths(s.readings.BypassCurrent); }},
    {"input.bypass.realpower", Origin::Reading, 0, "Bypass input real power (W)",
     [](const UpsSnapshot& s) { return whole(s.readings.BypassPower); }},
    {"input.bypass.voltage", Origin::Reading, 0, "Bypass input voltage (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.BypassVoltage); }},
    {"input.current", Origin::Reading, 0, "Input current (A)",
     [](const UpsSnapshot& s) { return tenths(s.readings.InputCurrent); }},
    {"input.frequency", Origin::Reading, 0, "Input line frequency (Hz)",
     [](const UpsSnapshot& s) { return tenths(s.readings.InputFrequency); }},
    {"input.realpower", Origin::Reading, 0, "Input real power (W)",
     [](const UpsSnapshot& s) { return whole(s.readings.InputPower); }},
    {"input.transfer.high", Origin::Reading, 0, "High voltage transfer point (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.InputRangeHigh); }},
    {"input.transfer.low", Origin::Reading, 0, "Low voltage transfer point (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.InputRangeLow); }},
    {"input.voltage", Origin::Reading, 0, "Input voltage (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.InputVoltage); }},
    {"output.current", Origin::Reading, 0, "Output current (A)",
     [](const UpsSnapshot& s) { return tenths(s.readings.OutputCurrent); }},
    {"output.frequency", Origin::Reading, 0, "Output frequency (Hz)",
     [](const UpsSnapshot& s) { return tenths(s.readings.OutputFrequency); }},
    {"output.voltage", Origin::Reading, 0, "Output voltage (V)",
     [](const UpsSnapshot& s) { return whole(s.readings.OutputVoltage); }},
    {"ups.firmware", Origin::Identity, kIdentityText, "UPS firmware",
     [](const UpsSnapshot& s) { return text(s.identity.Release); }},
    {"ups.load", Origin::Reading, 0, "Load on UPS (percent)",
     [](const UpsSnapshot& s) { return whole(s.readings.OutputLoad); }},
    {"ups.mfr", Origin::Identity, kIdentityText, "UPS manufacturer",
     [](const UpsSnapshot& s) { return text(s.identity.Manufacturer); }},
    {"ups.model", Origin::Identity, kIdentityText, "UPS model",
     [](const UpsSnapshot& s) { return text(s.identity.Model); }},
    {"ups.realpower", Origin::Reading, 0, "Output real power (W)",
     [](const UpsSnapshot& s) { return whole(s.readings.OutputPower); }},
    {"ups.serial", Origin::Identity, kIdentityText, "UPS serial number",
     [](const UpsSnapshot& s) { return text(s.identity.SerialNo); }},
    // Served even when empty: a follower asks for it at every poll, and a
    // status without flags is an answer, a missing one a failure.
    {"ups.status", Origin::Program, kStatusText, "UPS status",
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

bool PollAnswered(const TUpsReadings& readings)
{
    if (readings.EventCode == -1) return false;
    const UpsSnapshot snapshot{{}, readings, false};
    for (const VariableSpec& spec : kVariables)
        if (spec.origin == Origin::Reading && spec.value(snapshot)) return true;
    return false;
}

std::optional<VariableInfo> VariableInfoOf(QByteArrayView name)
{
    const VariableSpec* spec = find(name);
    if (!spec) return std::nullopt;
    const QByteArray type =
        spec->textLength > 0 ? "STRING:" + QByteArray::number(spec->textLength) : QByteArray("NUMBER");
    return VariableInfo{type, spec->description};
}
