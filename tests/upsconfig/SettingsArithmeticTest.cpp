// The page's arithmetic on its own: capacity, option bits, groups and the
// texts a save or a maintenance command may send.
#include "upsconfig/SettingsArithmetic.h"

#include <gtest/gtest.h>

namespace {

// The result is in tenths of an ampere hour, so 7.25 Ah becomes 72.5 and then 72. A value out of
// range is pulled to the nearest end, not refused: -7 gives 40 as 2 does. The remarks pile up as
// the capacity grows, from one just above 15 Ah to three at 80.5 and five at 120.
TEST(CapacityToWrite, ClampsRemarksAndRoundsTheExactProductHalfToEven)
{
    struct Case {
        double ampereHours;
        std::int64_t tenths;
        int remarks;
    };
    const Case cases[] = {
        {2.0, 40, 0},                    // below the least: 4 Ah
        {4.0, 40, 0},     {7.25, 72, 0}, // 72.5: tie to the even 72
        {7.35, 73, 0},                   // the double times 10 is 73.4999999999999964...: no tie either
        {12.35, 123, 0},                 // the double lies just below 12.35: 123.4999... not a tie
        {15.0, 150, 0},                  // the thresholds are strict
        {15.01, 150, 1},  {50.0, 500, 1},   {80.5, 805, 3},   {100.0, 1000, 3},
        {120.0, 1200, 5}, {300.0, 3000, 5}, {500.0, 3000, 5}, // above the most: 300 Ah, with every remark
        {-7.0, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ampereHours);
        const CapacityWrite w = CapacityToWrite(c.ampereHours);
        EXPECT_EQ(w.tenths, c.tenths);
        EXPECT_EQ(w.remarks.size(), c.remarks);
    }
    // The cases above check just how many remarks there are. This one holds their texts and their
    // order, which the page's log lines follow.
    EXPECT_EQ(CapacityToWrite(120.0).remarks,
              (QStringList{"Strong battery capacity...", "Ultra battery capacity...",
                           "Wicked battery capacity...", "MONSTER battery capacity ;-)",
                           "Keep in mind that this capacity could not be good for charger's health!"}));
}

// The mask is 0xF9. Reading 263 (256 + 7) with both boxes clear leaves 1, and 0xFF leaves 0xF9.
// The no-load box adds 4 and the bypass box adds 2, so 1 with no-load set becomes 5. What was read
// decides whether there is a value at all: a read 0 gives none even though two set boxes would
// make 6.
TEST(OptionFlagsToWrite, MaskKeepsBitsZeroAndThreeToSevenAndBoxesSetOneAndTwo)
{
    struct Case {
        std::int32_t read;
        bool noLoad, bypass;
        std::optional<std::int32_t> written;
    };
    const Case cases[] = {
        {263, false, false, 1}, // bits 0, 1, 2 and 8: bit 8 is lost through the mask
        {6, true, true, 6},
        {6, false, true, 2},
        {1, true, false, 5},
        {0xFF, false, false, 0xF9},
        {0, true, true, std::nullopt},  // 0 is never written
        {-1, true, true, std::nullopt}, // nor an unreadable reply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(OptionFlagsToWrite(c.read, c.noLoad, c.bypass), c.written);
    }
}

TEST(ShownSettings, FillsTheControlsFromWhatTheUpsReports)
{
    // Frequency and capacity are held in tenths: 500 is 50 Hz and 72 shows as "7.2". Flags 6 are 4
    // + 2, which ticks both boxes. The text "NA" is what switches the modem off.
    TUpsSettings example;
    example.NominalVoltage = 230;
    example.NominalFrequency = 500;
    example.BuzzerMode = 2;
    example.BatteryCapacity = 72;
    example.ModemNumber = "NA";
    example.OptionFlags = 6;
    const UpsSettingsShown s = ShownSettings(example);
    EXPECT_EQ(s.voltageIndex, 1);
    EXPECT_EQ(s.frequencyIndex, 0);
    EXPECT_EQ(s.buzzerIndex, 1);
    EXPECT_EQ(s.capacity, "7.2");
    EXPECT_FALSE(s.modemEnabled);
    EXPECT_TRUE(s.noLoad && s.bypass);

    // Default settings stand for a UPS that has told nothing. The capacity of -1 tenth goes
    // through the usual conversion and shows as "-0.1", and an empty modem text is not "NA", so
    // the modem counts as enabled.
    const UpsSettingsShown silent = ShownSettings(TUpsSettings{});
    EXPECT_EQ(silent.voltageIndex, -1);
    EXPECT_EQ(silent.frequencyIndex, -1);
    EXPECT_EQ(silent.buzzerIndex, -1);
    EXPECT_EQ(silent.capacity, "-0.1");
    EXPECT_TRUE(silent.modemEnabled);
    EXPECT_TRUE(silent.noLoad && silent.bypass); // -1 has every bit set
}

TEST(BuzzerIndexOf, LimitedToNoSelectionUpToTheLastItem)
{
    // The index is the mode less one, held between -1 and 2. INT32_MIN is here because subtracting
    // one from it first would overflow.
    const std::pair<std::int32_t, int> cases[] = {{1, 0},  {2, 1},  {3, 2},   {4, 2},
                                                  {99, 2}, {0, -1}, {-1, -1}, {INT32_MIN, -1}};
    for (const auto& [mode, index] : cases) EXPECT_EQ(BuzzerIndexOf(mode), index) << mode;
}

TEST(StrToFloat, TakesTheLocaleSeparatorAndRefusesEverythingElse)
{
    EXPECT_DOUBLE_EQ(StrToFloat(u"7.25", '.'), 7.25);
    EXPECT_DOUBLE_EQ(StrToFloat(u" 12 ", '.'), 12.0);
    EXPECT_DOUBLE_EQ(StrToFloat(u"7,25", ','), 7.25);
    EXPECT_DOUBLE_EQ(StrToFloat(u"-1.5e1", '.'), -15.0);
    // These are read with a comma as separator, so "7.25", accepted above with a point, fails
    // here. "1e999" is well formed but lies beyond the range of a double.
    for (const char16_t* bad : {u"", u"abc", u"7.25", u"1,2,3", u"nan", u"inf", u"1e999", u"7 5"}) {
        SCOPED_TRACE(QString::fromUtf16(bad).toStdString());
        EXPECT_THROW(StrToFloat(bad, ','), FloatConversionError);
    }
    try {
        // The message quotes the text as typed, because a failed save hands it on to the user and
        // the log.
        StrToFloat(u"abc", '.');
    } catch (const FloatConversionError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

TEST(SendableDelayText, OnlyPrintableAsciiWithoutTheCommandEnds)
{
    // The check guards the framing of a command and not its meaning, so an empty text, a negative
    // number and even letters pass.
    for (const char* ok : {"", "0", "30", "-1", " 5", "abc"}) EXPECT_TRUE(SendableDelayText(ok)) << ok;
    for (const QString& bad : {QString("5!"), QString("5?"), QString("5\r"), QString("5\n"), QString("\t5"),
                               QString::fromUtf8("5\xC2\xB0"), QString(QChar(0x7F))})
        EXPECT_FALSE(SendableDelayText(bad)) << bad.toStdString();
}

TEST(ModemNumberWritten, OnlyTextThatReadsAsAnIntegerAboveZero)
{
    // The text must read as an integer but is judged as typed: a leading blank is accepted and a
    // trailing one is not. "$1F" counts because it reads as hexadecimal, while 99999999999 does
    // not fit 32 bits.
    for (const char* sent : {"0123456", "1", " 42", "$1F"}) EXPECT_TRUE(ModemNumberWritten(sent)) << sent;
    for (const char* kept : {"NA", "", "0", "-5", "0123 456", "99999999999", "123 "})
        EXPECT_FALSE(ModemNumberWritten(kept)) << kept;
}

} // namespace
