/*
 * Checks how a long time format is derived from the C library's locale patterns and am/pm
 * designators, and which text it gives for a time. The table passes the patterns straight to
 * fromPatterns, so its cases need no installed locale. The last test takes the other way in,
 * through current(), with the locale set beforehand.
 */
#include "platform/LocaleTime.h"

#include "platform/ScopedCLocale.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

struct TimeCase {
    const char* name;
    const char* timeFormat;     // T_FMT
    const char* timeFormatAmPm; // T_FMT_AMPM
    const char* am;
    const char* pm;
    QTime time;
    const char* expected;
};

TEST(LongTimeFormat, FollowsTheLocalePatterns)
{
    // %r is replaced by the second pattern, so 14:05:09 with "%I:%M:%S %p" gives "02:05:09 PM"; on
    // the 12-hour clock, hours 0 and 12 both show as 12. Patterns that yield no usable time, such
    // as an empty one, "%M" alone or "%X", end up as 24-hour time with colons. Date and zone
    // fields are left out together with their blanks.
    const TimeCase cases[] = {
        {"C locale", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM", QTime(14, 5, 9), "14:05:09"},
        {"24 h keeps the leading zero", "%H:%M:%S", "", "", "", QTime(9, 5, 9), "09:05:09"},
        {"%T", "%T", "", "", "", QTime(9, 5, 9), "09:05:09"},
        {"dot separator", "%H.%M.%S", "", "", "", QTime(14, 5, 9), "14.05.09"},
        {"%k drops the zero, comma separator", "%k,%M,%S", "", "", "", QTime(9, 5, 9), "9,05,09"},
        {"%-H drops the zero", "%-H:%M:%S", "", "", "", QTime(9, 5, 9), "9:05:09"},
        {"%r takes the am/pm pattern", "%r", "%I:%M:%S %p", "AM", "PM", QTime(14, 5, 9), "02:05:09 PM"},
        {"midnight is 12 AM", "%r", "%I:%M:%S %p", "AM", "PM", QTime(0, 0, 1), "12:00:01 AM"},
        {"noon is 12 PM", "%I:%M:%S %p", "", "AM", "PM", QTime(12, 0, 0), "12:00:00 PM"},
        {"%l drops the zero", "%l:%M:%S %p", "", "am", "pm", QTime(9, 5, 9), "9:05:09 am"},
        {"designator before the time", "%p %I:%M:%S", "", "오전", "오후", QTime(15, 5, 9), "오후 03:05:09"},
        {"12 h without %p still names the half", "%I:%M:%S", "", "AM", "PM", QTime(9, 5, 9), "09:05:09 AM"},
        {"empty designator adds no blank", "%I:%M:%S %p", "", "", "", QTime(21, 5, 9), "09:05:09"},
        {"spelled-out units fall back to a colon", "%H시 %M분 %S초", "", "", "", QTime(14, 5, 9), "14:05:09"},
        {"no time zone", "%T %Z", "", "", "", QTime(14, 5, 9), "14:05:09"},
        {"no date", "%a %d %b %Y %H:%M:%S", "", "", "", QTime(14, 5, 9), "14:05:09"},
        {"empty pattern", "", "", "", "", QTime(14, 5, 9), "14:05:09"},
        {"%X names itself", "%X", "", "", "", QTime(14, 5, 9), "14:05:09"},
        {"pattern without an hour", "%M", "", "", "", QTime(14, 5, 9), "14:05:09"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LongTimeFormat format =
            LongTimeFormat::fromPatterns(QByteArray(c.timeFormat), QByteArray(c.timeFormatAmPm),
                                         QString::fromUtf8(c.am), QString::fromUtf8(c.pm));
        EXPECT_EQ(format.format(c.time), QString::fromUtf8(c.expected));
    }
}

TEST(LongTimeFormat, ReadsTheCurrentCLibraryLocale)
{
    // Set before current() is called, which reads the locale in force at that moment. Under the
    // host's own locale the expected text could differ.
    ScopedCLocale posix(LC_TIME, "C");
    ASSERT_TRUE(posix.active());
    EXPECT_EQ(LongTimeFormat::current().format(QTime(14, 5, 9)), QStringLiteral("14:05:09"));
}

} // namespace
