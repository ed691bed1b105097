#include "windows/StatusPageTexts.h"

#include "upslink/CodeTables.h"

namespace {

using LabelText = QString (*)(const TUpsReadings&, QChar separator);

struct StatusLabelSpec {
    const char* labelName;
    LabelText text;
};

QString d(std::int32_t v) { return FormatInt(v); }
// "%3.1f" and "%4.2f": one decimal already makes three characters and two make
// four, so the widths never add a blank; they are kept to match the layout.
QString f31(float v, QChar s) { return FormatFixed(v, 1, 3, s); }
QString f42(float v, QChar s) { return FormatFixed(v, 2, 4, s); }

QString wattsAndAmps(std::int32_t watts, float amps, QChar s)
{
    return d(watts) + QStringLiteral(" Watts (") + f42(amps, s) + QStringLiteral(" A)");
}

QString voltsAtHertz(std::int32_t volts, float hertz, QChar s)
{
    return d(volts) + QStringLiteral("V @ ") + f31(hertz, s) + QStringLiteral(" Hz");
}

const StatusLabelSpec kStatusLabels[] = {
    {"lblBadInputs", [](const TUpsReadings& r, QChar) { return d(r.BadInputs); }},
    {"lblVoltIn",
     [](const TUpsReadings& r, QChar s) { return voltsAtHertz(r.InputVoltage, r.InputFrequency, s); }},
    {"lblRangeIn",
     [](const TUpsReadings& r, QChar) {
         return d(r.InputRangeLow) + QStringLiteral("V - ") + d(r.InputRangeHigh) + u'V';
     }},
    {"lblIPower",
     [](const TUpsReadings& r, QChar s) { return wattsAndAmps(r.InputPower, r.InputCurrent, s); }},
    {"lblBStatus",
     [](const TUpsReadings& r, QChar) {
         return BatteryStatusText(r.BatteryStatus) + QStringLiteral(" / ") + d(r.BatteryTemperature) +
                QStringLiteral("\u00B0C");
     }},
    {"lblBVolt",
     [](const TUpsReadings& r, QChar s) { return f42(r.BatteryVoltage, s) + QStringLiteral("V DC"); }},
    {"lblBCurrent",
     [](const TUpsReadings& r, QChar s) { return f42(r.BatteryCurrent, s) + QStringLiteral(" A"); }},
    {"lblBCapa",
     [](const TUpsReadings& r, QChar) {
         return d(r.BatteryRuntime) + QStringLiteral(" min (") + d(r.BatteryCharge) + QStringLiteral("%)");
     }},
    {"lblOStatus", [](const TUpsReadings& r, QChar) { return OutputStatusText(r.OutputStatus); }},
    {"lblVoltOut",
     [](const TUpsReadings& r, QChar s) { return voltsAtHertz(r.OutputVoltage, r.OutputFrequency, s); }},
    {"lblOLoad", [](const TUpsReadings& r, QChar) { return d(r.OutputLoad) + u'%'; }},
    {"lblOPower",
     [](const TUpsReadings& r, QChar s) { return wattsAndAmps(r.OutputPower, r.OutputCurrent, s); }},
    {"lblRuntime",
     [](const TUpsReadings& r, QChar s) {
         return FormatFixed(r.OperationTime / 3600.0, 2, 1, s) + QStringLiteral(" Hours");
     }},
    {"lblBPVolt", [](const TUpsReadings& r, QChar) { return d(r.BypassVoltage) + u'V'; }},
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
