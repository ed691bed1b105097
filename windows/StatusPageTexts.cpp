#include "windows/StatusPageTexts.h"

#include "upsstate/CodeTables.h"

#include <algorithm>
#include <optional>

namespace {

using LabelText = QString (*)(const TUpsReadings&, QChar separator);

struct StatusLabelSpec {
    const char* labelName;
    LabelText text;
};


using Part = std::optional<QString>;

Part d(const Reading& v, const QString& unit = {})
{
    if (!v) return std::nullopt;
    return FormatInt(*v) + unit;
}

// "%3.1f" and "%4.2f": one decimal already makes three characters and two make
// four, so the widths never add a blank; they are kept to match the layout.
Part f31(const TenthsReading& v, QChar s, const QString& unit)
{
    if (!v) return std::nullopt;
    return FormatFixed(v->value(), 1, 3, s) + unit;
}

Part f42(const TenthsReading& v, QChar s, const QString& unit)
{
    if (!v) return std::nullopt;
    return FormatFixed(v->value(), 2, 4, s) + unit;
}

// The parts with the texts between them and after them: "<part0><joint0><part1>...<tail>".
QString joined(std::initializer_list<Part> parts, std::initializer_list<const char*> joints,
               const char* tail = "")
{
    if (std::none_of(parts.begin(), parts.end(), [](const Part& p) { return p.has_value(); }))
        return kNoReadingText;
    QString text = parts.begin()->value_or(kNoReadingText);
    for (std::size_t i = 1; i < parts.size(); ++i)
        text += QLatin1String(joints.begin()[i - 1]) + parts.begin()[i].value_or(kNoReadingText);
    return text + QLatin1String(tail);
}

QString one(const Part& part) { return part.value_or(kNoReadingText); }

QString wattsAndAmps(const Reading& watts, const TenthsReading& amps, QChar s)
{
    return joined({d(watts, QStringLiteral(" Watts")), f42(amps, s, QStringLiteral(" A"))}, {" ("}, ")");
}

QString voltsAtHertz(const Reading& volts, const TenthsReading& hertz, QChar s)
{
    return joined({d(volts, QStringLiteral("V")), f31(hertz, s, QStringLiteral(" Hz"))}, {" @ "});
}

const StatusLabelSpec kStatusLabels[] = {
    {"lblBadInputs", [](const TUpsReadings& r, QChar) { return one(d(r.BadInputs)); }},
    {"lblVoltIn",
     [](const TUpsReadings& r, QChar s) { return voltsAtHertz(r.InputVoltage, r.InputFrequency, s); }},
    {"lblRangeIn",
     [](const TUpsReadings& r, QChar) {
         return joined({d(r.InputRangeLow, QStringLiteral("V")), d(r.InputRangeHigh, QStringLiteral("V"))},
                       {" - "});
     }},
    {"lblIPower",
     [](const TUpsReadings& r, QChar s) { return wattsAndAmps(r.InputPower, r.InputCurrent, s); }},
    {"lblBStatus",
     [](const TUpsReadings& r, QChar) {
         const Part status = r.BatteryStatus ? Part(BatteryStatusText(r.BatteryStatus)) : std::nullopt;
         return joined({status, d(r.BatteryTemperature, QStringLiteral("\u00B0C"))}, {" / "});
     }},
    {"lblBVolt",
     [](const TUpsReadings& r, QChar s) { return one(f42(r.BatteryVoltage, s, QStringLiteral("V DC"))); }},
    {"lblBCurrent",
     [](const TUpsReadings& r, QChar s) { return one(f42(r.BatteryCurrent, s, QStringLiteral(" A"))); }},
    {"lblBCapa",
     [](const TUpsReadings& r, QChar) {
         return joined({d(r.BatteryRuntime, QStringLiteral(" min")), d(r.BatteryCharge, QStringLiteral("%"))},
                       {" ("}, ")");
     }},
    {"lblOStatus", [](const TUpsReadings& r, QChar) { return OutputStatusText(r.OutputStatus); }},
    {"lblVoltOut",
     [](const TUpsReadings& r, QChar s) { return voltsAtHertz(r.OutputVoltage, r.OutputFrequency, s); }},
    {"lblOLoad", [](const TUpsReadings& r, QChar) { return one(d(r.OutputLoad, QStringLiteral("%"))); }},
    {"lblOPower",
     [](const TUpsReadings& r, QChar s) { return wattsAndAmps(r.OutputPower, r.OutputCurrent, s); }},
    {"lblRuntime",
     [](const TUpsReadings& r, QChar s) {
         if (!r.OperationTime) return kNoReadingText;
         return FormatFixed(*r.OperationTime / 3600.0, 2, 1, s) + QStringLiteral(" Hours");
     }},
    {"lblBPVolt", [](const TUpsReadings& r, QChar) { return one(d(r.BypassVoltage, QStringLiteral("V"))); }},
    {"lblBPPower",
     [](const TUpsReadings& r, QChar s) { return wattsAndAmps(r.BypassPower, r.BypassCurrent, s); }},
};

} // namespace

std::vector<StatusLabelText> StatusPageTexts(const TUpsReadings& readings, QChar separator)
{
    std::vector<StatusLabelText> texts;
    texts.reserve(std::size(kStatusLabels));
    for (const StatusLabelSpec& spec : kStatusLabels)
        texts.push_back({QString::fromLatin1(spec.labelName), spec.text(readings, separator)});
    return texts;
}
