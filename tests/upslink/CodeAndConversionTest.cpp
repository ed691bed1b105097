// Pure rules of the link: integer conversion and the protocol check.
#include "platform/Rounding.h"
#include "upslink/CStrToInt.h"
#include "upslink/Identification.h"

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
