/*
 * Checks the number formatting: a fixed count of decimals, zero-padded integers, and a limit on
 * significant digits that switches to scientific notation when the integer part is too long. The
 * tables pass the separator themselves and so do not depend on the locale. One test sets a comma
 * locale, to show that the default separator follows it and that an explicit one still wins.
 */
#include "platform/NumberFormat.h"

#include "platform/ScopedCLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct FixedCase {
    const char* name;
    double value;
    int decimals;
    int width;
    QChar separator;
    const char* expected;
};

TEST(FormatFixed, RoundsDecimalTiesHalfAwayFromZero)
{
    // Ties are judged on the decimal value to about 15 digits, not on the exact binary one. 9.995
    // is stored slightly too low but still counts as a tie and gives 10.00. The float 0.35f widens
    // to 0.349999994, which differs within those digits, so it is no tie and gives 0.3. The width
    // is a minimum that includes the sign: -5.0 in 5 places gets one blank.
    const FixedCase cases[] = {
        {"exact tie goes up", 0.125, 2, 0, u'.', "0.13"},
        {"negative tie goes down", -0.125, 2, 0, u'.', "-0.13"},
        {"tie at the units", 2.5, 0, 0, u'.', "3"},
        {"widened float is no tie", double(0.6f), 2, 0, u'.', "0.60"},
        {"widened tenths below", double(-0.1f), 2, 0, u'.', "-0.10"},
        {"widened float below a tie", double(0.35f), 1, 0, u'.', "0.3"},          // 0.3499999940...
        {"literal tie a hair below in binary", 9.995, 2, 0, u'.', "10.00"},       // 9.99499999...
        {"quotient tie a hair below in binary", 54 / 3600.0, 2, 0, u'.', "0.02"}, // 0.0149999...
        {"just below a tie in the 15th digit", 0.12499999999999, 2, 0, u'.', "0.12"},
        {"binary just above a tie", 0.005, 2, 0, u'.', "0.01"}, // 0.00500000...01
        {"carry into a new digit", 99.95, 1, 0, u'.', "100.0"}, // 99.9500000...03
        {"rounds to zero: no sign", -0.0003, 2, 0, u'.', "0.00"},
        {"negative zero: no sign", -0.0, 1, 0, u'.', "0.0"},
        {"width pads with blanks", 5.0, 1, 6, u'.', "   5.0"},
        {"width counts the sign", -5.0, 1, 5, u'.', " -5.0"},
        {"width never cuts", 1234.5, 1, 2, u'.', "1234.5"},
        {"comma separator", 50.0, 1, 3, u',', "50,0"},
        {"no decimals, no separator", 7.4, 0, 0, u',', "7"},
        {"large value stays fixed", 1e20, 2, 0, u'.', "100000000000000000000.00"},
        {"tiny value", 5e-324, 2, 0, u'.', "0.00"},
        {"not a number", std::nan(""), 2, 0, u'.', "NAN"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), 2, 0, u'.', "-INF"},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.width, c.separator), QString::fromUtf8(c.expected));
    }
}

TEST(FormatIntDigits, PadsWithZerosAfterTheSign)
{
    // The 4 counts digits without the sign, so -1 becomes five characters. The smallest 64-bit
    // value has no positive counterpart in its type, which rules out simply negating it before
    // printing.
    const struct {
        std::int64_t value;
        const char* expected;
    } cases[] = {
        {3, "0003"},        {-1, "-0001"},
        {0, "0000"},        {12345, "12345"},
        {-12345, "-12345"}, {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatIntDigits(c.value, 4), QString::fromLatin1(c.expected));
    }
}

TEST(NumberFormat, CommaLocaleGivesTheSeparatorAndKeepsTheDigits)
{
    ScopedCLocale german(LC_NUMERIC, "de_DE.UTF-8");
    // Without the locale nothing below would be tested, so the test is skipped rather than failed.
    if (!german.active())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (apt-get install locales; "
                        "sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen; locale-gen)";
    EXPECT_EQ(DecimalSeparator(), QChar(u','));
    // The digits come from printf, which now writes a comma of its own.
    EXPECT_EQ(FormatFixed(0.125, 2), QStringLiteral("0,13"));
    // An explicit point must replace the comma that printf writes under this locale, in plain and
    // in scientific notation alike.
    EXPECT_EQ(FormatFixed(1234.5, 1, 0, u'.'), QStringLiteral("1234.5"));
    EXPECT_EQ(FormatSignificant(123456.0, 3, 0, u'.'), QStringLiteral("1.23E+5"));
}

struct SignificantCase {
    const char* name;
    double value;
    int significant;
    int decimals;
    QChar separator;
    const char* expected;
};

// Rounding twice would show in 0.35f with 7 digits and 1 decimal: first to 0.3500000, then to 0.4.
// Rounding once gives 0.3.
TEST(FormatSignificant, RoundsOnceAtTheTighterLimit)
{
    // Digits and decimals both limit the result. 1234.5678 with 5 digits and 2 decimals has room
    // for one digit after the point: it rounds to 1234.6, and a zero fills it up to 1234.60. The
    // form is chosen after rounding: 999.6 with 3 digits becomes 1000, which has four, and prints
    // as 1E+3. Zeros that fill decimals do not count, so 99.96 with 3 digits may print as 100.00.
    const SignificantCase cases[] = {
        {"decimals are the limit", 1.23456, 5, 2, u'.', "1.23"},
        {"digits are the limit, zeros fill", 1234.5678, 5, 2, u'.', "1234.60"},
        {"small value keeps its digits", 0.0123456, 3, 4, u'.', "0.0123"},
        {"integer part uses up the digits", 1234.4, 4, 1, u'.', "1234.0"},
        {"tick label", 999.0, 5, 1, u'.', "999.0"},
        {"unit letter for the separator", 2.5, 5, 1, u'k', "2k5"},
        {"no decimals, no letter", 2.0, 5, 0, u'M', "2"},
        {"tie goes away from zero", 0.125, 3, 2, u'.', "0.13"},
        {"quotient tie a hair below in binary", 54 / 3600.0, 7, 2, u'.', "0.02"},
        {"widened float below a tie", double(0.35f), 7, 1, u'.', "0.3"},
        {"carry stays within the digits", 99.96, 3, 2, u'.', "100.00"},
        {"zero", 0.0, 4, 2, u'.', "0.00"},
        {"rounds to zero: no sign", -0.001, 4, 2, u'.', "0.00"},
        {"negative", -47.25, 4, 1, u',', "-47,3"},
        {"integer part too long", 123456.0, 3, 2, u'.', "1.23E+5"},
        {"carry makes it too long", 999.6, 3, 0, u'.', "1E+3"},
        {"negative scientific", -1500000.0, 2, 0, u'.', "-1.5E+6"},
        {"scientific with comma", 123456.0, 4, 1, u',', "1,235E+5"},
        {"scientific mantissa tie", 125.0, 2, 0, u'.', "1.3E+2"},
        {"digit count clamped up to one", 7.0, 0, 0, u'.', "7"},
        {"digit count clamped down to 17", 123456789012345678.0, 18, 0, u'.', "1.2345678901234568E+17"},
        {"largest double", 1.7976931348623157e308, 17, 0, u'.', "1.7976931348623157E+308"},
        // Past the 15th digit the double's own digits show, not zeros.
        {"integer digits past the 15th", 9007199254740992.0, 16, 1, u'.', "9007199254740992.0"},
        {"fraction digits past the 15th", 0.1, 17, 18, u'.', "0.100000000000000010"},
        {"not a number", std::nan(""), 7, 1, u'.', "NAN"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), 7, 1, u'.', "-INF"},
    };
    for (const SignificantCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatSignificant(c.value, c.significant, c.decimals, c.separator),
                  QString::fromLatin1(c.expected));
    }
}

TEST(FormatSignificant, LogarithmicTickValuesPrintPlainly)
{
    // 1000^(i/3) is not exact in binary; labels must still read 1.0 ... 1000.0.
    const char* expected[] = {"1.0", "10.0", "100.0", "1000.0"};
    for (int i = 0; i < 4; ++i) {
        // Dividing by 3.0 keeps the exponent fractional; with an integer 3 the first three values
        // would all be 1.
        const double v = 1.0 * std::pow(1000.0 / 1.0, i / 3.0);
        // Five digits are just enough for the largest label: 1000.0 has four before the point and
        // one after.
        EXPECT_EQ(FormatSignificant(v, 5, 1, u'.'), QString::fromLatin1(expected[i])) << v;
    }
}

} // namespace
