/*
 * Checks how a set of UPS readings becomes the label texts of the status page, without opening a
 * window. sampleReadings supplies one filled set; a table case changes its own copy, passes it to
 * StatusPageTexts with a decimal separator, and textOf picks out the one label to compare. The
 * order of the labels has a test of its own, because a lookup by name would not notice a change in
 * it. The last test leaves the separator out, so that it comes from the process's numeric locale,
 * and skips where the German locale is not installed.
 */
#include "windows/StatusPageTexts.h"

#include "platform/ScopedCLocale.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>

namespace {

// The expected texts of the table and of the locale test are written for exactly these values, so
// changing one here means changing the cases that show it.
TUpsReadings sampleReadings()
{
    TUpsReadings r;
    r.BadInputs = 2;
    r.InputVoltage = 230;
    // Tenths holds ten times the value shown: 500 reads as 50.0 Hz here, and 273 below as 27.30V.
    r.InputFrequency = Tenths{500};
    r.InputRangeLow = 184;
    r.InputRangeHigh = 264;
    r.InputPower = 120;
    r.InputCurrent = Tenths{6};
    r.BatteryStatus = 2;
    r.BatteryTemperature = 30;
    r.BatteryVoltage = Tenths{273};
    r.BatteryCurrent = Tenths{12};
    r.BatteryRuntime = 35;
    r.BatteryCharge = 100;
    r.OutputStatus = 3;
    r.OutputVoltage = 229;
    r.OutputFrequency = Tenths{499};
    r.OutputLoad = 23;
    r.OutputPower = 110;
    r.OutputCurrent = Tenths{5};
    // In seconds, while the label shows hours: 90000 / 3600 gives 25.00.
    r.OperationTime = 90000;
    r.BypassVoltage = 231;
    r.BypassPower = 0;
    r.BypassCurrent = Tenths{0};
    return r;
}

// Returns the text of the first label with this name. An unknown name gives a marker instead of an
// empty string or N/A, so a misspelt or dropped label fails its case with a message that tells
// why.
QString textOf(const std::vector<StatusLabelText>& texts, const char* label)
{
    const auto it = std::find_if(texts.begin(), texts.end(), [label](const StatusLabelText& t) {
        return t.labelName == QLatin1String(label);
    });
    return it == texts.end() ? QStringLiteral("<no such label>") : it->text;
}

TEST(StatusPageTexts, SetsTheFifteenValueLabelsInOrder)
{
    QStringList names;
    for (const StatusLabelText& t : StatusPageTexts(sampleReadings(), u'.')) names << t.labelName;
    EXPECT_EQ(names, QStringList({"lblBadInputs", "lblVoltIn", "lblRangeIn", "lblIPower", "lblBStatus",
                                  "lblBVolt", "lblBCurrent", "lblBCapa", "lblOStatus", "lblVoltOut",
                                  "lblOLoad", "lblOPower", "lblRuntime", "lblBPVolt", "lblBPPower"}));
}

TEST(StatusPageTexts, Formats)
{
    const auto none = [](TUpsReadings&) {};
    // Two operation times pin the rounding to halves away from zero. 450 s are exactly 0.125 hours
    // and must read 0.13, where rounding a tie to the even digit would give 0.12. 54 s are 0.015
    // hours, which a double holds slightly too low, so printing the double with two decimals would
    // give 0.01 instead of 0.02.
    const struct {
        const char* name;
        std::function<void(TUpsReadings&)> change;
        QChar separator;
        const char* label;
        const char* expected;
    } cases[] = {
        {"bad inputs", none, u'.', "lblBadInputs", "2"},
        {"input line", none, u'.', "lblVoltIn", "230V @ 50.0 Hz"},
        {"input range", none, u'.', "lblRangeIn", "184V - 264V"},
        {"input power, widened 0.6f", none, u'.', "lblIPower", "120 Watts (0.60 A)"},
        {"battery status", none, u'.', "lblBStatus", "Normal / 30\u00B0C"},
        {"battery voltage", none, u'.', "lblBVolt", "27.30V DC"},
        {"battery current", none, u'.', "lblBCurrent", "1.20 A"},
        {"runtime and charge", none, u'.', "lblBCapa", "35 min (100%)"},
        {"output status", none, u'.', "lblOStatus", "On Line"},
        {"output line", none, u'.', "lblVoltOut", "229V @ 49.9 Hz"},
        {"load", none, u'.', "lblOLoad", "23%"},
        {"output power", none, u'.', "lblOPower", "110 Watts (0.50 A)"},
        {"operation time 90000 s", none, u'.', "lblRuntime", "25.00 Hours"},
        {"bypass voltage", none, u'.', "lblBPVolt", "231V"},
        {"bypass power", none, u'.', "lblBPPower", "0 Watts (0.00 A)"},

        {"no load", [](TUpsReadings& r) { r.OutputLoad = 0; }, u'.', "lblOLoad", "0%"},
        {"operation time 0", [](TUpsReadings& r) { r.OperationTime = 0; }, u'.', "lblRuntime", "0.00 Hours"},
        {"operation time 4500", [](TUpsReadings& r) { r.OperationTime = 4500; }, u'.', "lblRuntime",
         "1.25 Hours"},
        {"operation time 450 is a tie", [](TUpsReadings& r) { r.OperationTime = 450; }, u'.', "lblRuntime",
         "0.13 Hours"},
        {"operation time 54 is a tie below in binary", [](TUpsReadings& r) { r.OperationTime = 54; }, u'.',
         "lblRuntime", "0.02 Hours"},

        {"status code 7", [](TUpsReadings& r) { r.BatteryStatus = 7; }, u'.', "lblBStatus",
         "Unknown (7) / 30\u00B0C"},

        // A missing reading reads N/A in its place, and the whole label reads
        // N/A once when none of its readings came.
        {"no operation time", [](TUpsReadings& r) { r.OperationTime = std::nullopt; }, u'.', "lblRuntime",
         "N/A"},
        {"no input line",
         [](TUpsReadings& r) {
             r.InputVoltage = std::nullopt;
             r.InputFrequency = std::nullopt;
         },
         u'.', "lblVoltIn", "N/A"},
        {"no input frequency", [](TUpsReadings& r) { r.InputFrequency = std::nullopt; }, u'.', "lblVoltIn",
         "230V @ N/A"},
        {"no input power, current read", [](TUpsReadings& r) { r.InputPower = std::nullopt; }, u'.',
         "lblIPower", "N/A (0.60 A)"},
        {"no battery status", [](TUpsReadings& r) { r.BatteryStatus = std::nullopt; }, u'.', "lblBStatus",
         "N/A / 30\u00B0C"},
        {"no runtime nor charge",
         [](TUpsReadings& r) {
             r.BatteryRuntime = std::nullopt;
             r.BatteryCharge = std::nullopt;
         },
         u'.', "lblBCapa", "N/A"},
        {"no battery voltage", [](TUpsReadings& r) { r.BatteryVoltage = std::nullopt; }, u'.', "lblBVolt",
         "N/A"},
        {"no output status", [](TUpsReadings& r) { r.OutputStatus = std::nullopt; }, u'.', "lblOStatus",
         "N/A"},
        {"no bad inputs", [](TUpsReadings& r) { r.BadInputs = std::nullopt; }, u'.', "lblBadInputs", "N/A"},
        {"no range high", [](TUpsReadings& r) { r.InputRangeHigh = std::nullopt; }, u'.', "lblRangeIn",
         "184V - N/A"},
        {"a real zero is a reading", [](TUpsReadings& r) { r.InputVoltage = 0; }, u'.', "lblVoltIn",
         "0V @ 50.0 Hz"},

        {"comma: input line", none, u',', "lblVoltIn", "230V @ 50,0 Hz"},
        {"comma: input power", none, u',', "lblIPower", "120 Watts (0,60 A)"},
        {"comma: battery voltage", none, u',', "lblBVolt", "27,30V DC"},
        {"comma: operation time", none, u',', "lblRuntime", "25,00 Hours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that a reading removed by one case is back for the next.
        TUpsReadings readings = sampleReadings();
        c.change(readings);
        // The degree sign takes two bytes in the expected literal, so the text has to be read as
        // UTF-8 to compare equal.
        EXPECT_EQ(textOf(StatusPageTexts(readings, c.separator), c.label), QString::fromUtf8(c.expected));
    }
}

TEST(StatusPageTexts, TakesTheSeparatorFromTheSystemLocale)
{
    // A named object, so that it lives until the comparison below; a temporary would be gone
    // before StatusPageTexts looks at the locale.
    ScopedCLocale german(LC_NUMERIC, "de_DE.UTF-8");
    if (!german.active())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (apt-get install locales; "
                        "sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen; locale-gen)";
    EXPECT_EQ(textOf(StatusPageTexts(sampleReadings()), "lblVoltIn"), QStringLiteral("230V @ 50,0 Hz"));
}

} // namespace
