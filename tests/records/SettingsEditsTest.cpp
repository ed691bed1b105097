/*
 * Checks how settings typed or dragged by the user become stored values. Text passes through
 * StrToInt, which yields a 32-bit integer or throws ConversionError; StorePollDelay builds on the
 * same rules and returns the text to show. TrackBarChange limits a position to its bar and stores
 * it in the field the bar points to, and DelayTimerIntervalMs turns a delay into a timer interval.
 */
#include "records/SettingsEdits.h"
#include "records/StrToInt.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct IntCase {
    const char* text;
    std::int32_t value;
};

TEST(StrToIntTest, AcceptsIntegersTheWayTheProgramReadsThem)
{
    // Leading spaces and a sign are accepted, and $ or 0x starts a hex number. Hex may fill all 32
    // bits, so $FFFFFFFF reads as -1.
    const std::vector<IntCase> cases = {
        {"42", 42},        {"  -7", -7}, {"+3", 3},
        {"$1E", 30},       {"0x1e", 30}, {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"$FFFFFFFF", -1},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(StrToIntTest, RejectsEverythingElseWithTheUsersText)
{
    // The limits next to the accepted forms: a trailing space or a leading tab fails although
    // leading spaces pass, decimal 2147483648 is one above the maximum, and $123456789 needs more
    // than 32 bits.
    for (const char* text : {"", " ", "12 ", "1.5", "abc", "--1", "2147483648", "0x", "$123456789", "\t5"}) {
        SCOPED_TRACE(text);
        try {
            StrToInt(QString::fromLatin1(text));
            ADD_FAILURE() << "accepted";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

struct IntervalCase {
    const char* name;
    const char* typed;
    const char* shown;
    std::int32_t stored;
};

TEST(UpdateIntervalExitTest, StoresTheTypedDelayAndNeverANegativeOne)
{
    const std::vector<IntervalCase> cases = {
        {"plain", "5", "5", 5},
        {"negative becomes 0", "-7", "0", 0},
        {"zero", "0", "0", 0},
        {"hex kept as typed", "0x1E", "0x1E", 30},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProgramSettings s;
        // No case expects 99, so a delay that was not stored shows up, also where 0 is expected.
        s.PollDelay = 99;
        EXPECT_EQ(StorePollDelay(QString::fromLatin1(c.typed), s), QString::fromLatin1(c.shown));
        EXPECT_EQ(s.PollDelay, c.stored);
    }
}

TEST(UpdateIntervalExitTest, NonIntegerChangesNothing)
{
    TProgramSettings s;
    s.PollDelay = 3;
    const TProgramSettings before = s;
    EXPECT_THROW(StorePollDelay("soon", s), ConversionError);
    EXPECT_THROW(StorePollDelay("", s), ConversionError);
    EXPECT_EQ(s, before);
}

TEST(COMExitTest, KeepsTheFirstTenCharacters)
{
    TProgramSettings s;
    // The name has 13 characters; the cut after ten drops "B10".
    StorePort("/dev/ttyUSB10", s);
    EXPECT_EQ(s.Port, "/dev/ttyUS");
    StorePort("COM2", s);
    EXPECT_EQ(s.Port, "COM2");
}

struct BarCase {
    const char* name;
    const TrackBarSpec* bar;
    std::int32_t position;
    std::int32_t held;
};

TEST(TrackBarChangeTest, ClampsToTheBarAndStoresWhatTheBarHolds)
{
    const std::vector<BarCase> cases = {
        {"extra delay above range", &kExtraDelayBar, 900, 500},
        {"extra delay below range", &kExtraDelayBar, -1, 0},
        {"extra delay in range", &kExtraDelayBar, 250, 250},
        {"char delay above range", &kCharDelayBar, 101, 100},
        {"char delay at the top", &kCharDelayBar, 100, 100},
        {"char delay below range", &kCharDelayBar, std::numeric_limits<std::int32_t>::min(), 0},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProgramSettings s;
        // -99 lies outside both bars, so clamping cannot produce it: it still stands only where
        // nothing was written.
        s.ExtraDelay = s.CharDelay = -99;
        EXPECT_EQ(TrackBarChange(*c.bar, c.position, s), c.held);
        EXPECT_EQ(s.*(c.bar->field), c.held);
        // Selects the field that belongs to the other bar, to catch a bar that writes both or the
        // wrong one.
        const std::int32_t TProgramSettings::*other =
            c.bar == &kExtraDelayBar ? &TProgramSettings::CharDelay : &TProgramSettings::ExtraDelay;
        EXPECT_EQ(s.*other, -99);
    }
}

TEST(DelayTimerIntervalTest, NegativeDelayMeansNoPolling)
{
    EXPECT_EQ(DelayTimerIntervalMs(1), 1000);
    EXPECT_EQ(DelayTimerIntervalMs(0), 0);
    EXPECT_EQ(DelayTimerIntervalMs(-5), 0);
    EXPECT_EQ(DelayTimerIntervalMs(std::numeric_limits<std::int32_t>::min()), 0);
    // 3,000,000 seconds are 3,000,000,000 ms, more than 32 bits hold, so the result stops at the
    // maximum instead of wrapping to a negative interval.
    EXPECT_EQ(DelayTimerIntervalMs(3'000'000), std::numeric_limits<std::int32_t>::max());
}

} // namespace
