// Pure rules of the link: integer conversion, code texts, model classes,
// gauge ranges and the protocol check.
#include "platform/Rounding.h"
#include "upslink/CStrToInt.h"
#include "upsstate/CodeTables.h"
#include "upslink/Identification.h"
#include "upsstate/ModelClass.h"

#include <gtest/gtest.h>

namespace {

struct ConversionCase {
    const char* text;
    std::int32_t expected;
};

TEST(CStrToInt, FollowsEveryRule)
{
    const ConversionCase cases[] = {
        {"230", 230},
        {"  12", 12}, // leading blanks are skipped
        {"12 ", -1},  // trailing characters are not
        {"\t12", -1}, // only code 32 counts as a blank
        {"", -1},
        {"   ", -1},
        {"-5", -5},
        {"+7", 7},
        {"-", -1},
        {"+-5", -1},
        {"2147483647", 2147483647},
        {"2147483648", -1}, // one above the largest 32-bit value
        {"-2147483648", INT32_MIN},
        {"-2147483649", -1},
        {"99999999999999999999999", -1},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x1E", 30},
        {"0X1e", 30},
        {"$FFFFFFFF", -1}, // wraps to a negative 32-bit number
        {"$80000000", INT32_MIN},
        {"$7FFFFFFF", INT32_MAX},
        {"$100000000", -1}, // nine hex digits
        {"$", -1},
        {"0x", -1},
        {"$1G", -1},
        {"-$1F", -1}, // hex takes no sign
        {"  $10", 16},
        {"1.5", -1},
        {"a0", -1},
        {"ERR: QueryUPS", -1},
        {"007", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cStrToInt(QString::fromLatin1(c.text)), c.expected);
    }
    EXPECT_FALSE(ParseInt32(u"-1x").has_value());
    EXPECT_EQ(ParseInt32(u"-1"), -1); // a real -1 is a number, not a failure
}

TEST(CodeTables, TextsAndUnknownCodes)
{
    EXPECT_EQ(BatteryStatusText(-1), "N/A");
    EXPECT_EQ(BatteryStatusText(2), "Normal");
    EXPECT_EQ(BatteryStatusText(3), "Depleted");
    EXPECT_EQ(BatteryStatusText(0), "Unknown (0)");
    EXPECT_EQ(OutputStatusText(-1), "N/A");
    EXPECT_EQ(OutputStatusText(2), "Offline");
    EXPECT_EQ(OutputStatusText(3), "On Line");
    EXPECT_EQ(OutputStatusText(5), "On Battery");
    EXPECT_EQ(OutputStatusText(4), "Unknown (4)");
    EXPECT_EQ(EventCodeText(-1), "N/A (lost communication)");
    EXPECT_EQ(EventCodeText(0), "Normal operation");
    EXPECT_EQ(EventCodeText(1), "Change Battery");
    EXPECT_EQ(EventCodeText(512), "Input ok, On Battery");
    EXPECT_EQ(EventCodeText(546), "Input+Bypass bad, On Battery");
    EXPECT_EQ(EventCodeText(24576), "UPS powered off");
    EXPECT_EQ(EventCodeText(8388608), "Test running");
    EXPECT_EQ(EventCodeText(2), "Unknown (2)");
    EXPECT_EQ(EventCodeText(-2), "Unknown (-2)");
    EXPECT_EQ(BatteryStatusText(7), "Unknown (7)");
}

TEST(ModelClass, LaterMatchWinsAndOtherNamesAreClassSeven)
{
    const struct {
        const char* model;
        int modelClass;
    } cases[] = {
        {"Kavrin 600", 1},      {"Kavrin 1000 RT", 2},
        {"Kavrin 1500", 3},     {"Kavrin 2000", 4},
        {"Kavrin 3000", 5},     {"Kavrin 4000", 6},
        {"Kavrin 6000", 1},     // " 6000" contains " 600"
        {"Kavrin 600 2000", 4}, // both: the later text wins
        {"Kavrin 2000 600", 4}, // order in the name does not matter
        {"D5-11", 7},           {"", 7},
        {"Kavrin600", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(ModelClassOf(QString::fromLatin1(c.model)), c.modelClass);
    }
}

// The ranges the identification gives the gauges, starting from the panel's
// own ranges (V IN 190..264, V OUT 210..250, PWR from 0).
TEST(ModelClass, GaugeRangesForEveryClass)
{
    const struct {
        int modelClass;
        float pwrMax;
        int pwrTicks;
        float vbatMin, vbatMax;
        int vbatTicks;
    } rows[] = {
        {1, 432, 4, 18.6f, 36.6f, 18},   {2, 720, 7, 30.4f, 52.4f, 22},     {3, 1080, 11, 42.2f, 68.2f, 26},
        {4, 1440, 14, 65.8f, 99.8f, 34}, {5, 2160, 22, 101.2f, 147.2f, 46}, {6, 2880, 29, 113, 163, 50},
        {7, 4800, 48, 231, 321, 90},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.modelClass);
        const ModelRating rating = RatingOf(static_cast<std::uint8_t>(r.modelClass));
        EXPECT_FLOAT_EQ(PowerGaugeMax(rating), r.pwrMax);
        EXPECT_FLOAT_EQ(BatteryGaugeMin(rating), r.vbatMin);
        EXPECT_FLOAT_EQ(BatteryGaugeMax(rating), r.vbatMax);
        EXPECT_EQ(GaugeTickCount(0, PowerGaugeMax(rating), kWattsPerTick), r.pwrTicks);
        EXPECT_EQ(GaugeTickCount(BatteryGaugeMin(rating), BatteryGaugeMax(rating), kVoltsPerTickBattery),
                  r.vbatTicks);
    }
    EXPECT_EQ(GaugeTickCount(190, 264, kVoltsPerTickMains), 7);
    EXPECT_EQ(GaugeTickCount(210, 250, kVoltsPerTickMains), 4);
}

TEST(Identification, ProtocolVersionMustBePartOfTheExpectedText)
{
    const struct {
        const char* reply;
        bool accepted;
    } cases[] = {
        {"4.06 3.00", true},   {"4.06", true}, {"3.00", true},  {"6 3", true},        {"x4.06 3.00", false},
        {"4.06 3.00x", false}, {"", false},    {"4.07", false}, {"3.00 4.06", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ProtocolAccepted(QString::fromLatin1(c.reply)), c.accepted);
    }
}

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    EXPECT_EQ(RoundHalfEven(12.5), 12);
    EXPECT_EQ(RoundHalfEven(13.5), 14);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(2.6), 3);
}

} // namespace
