/*
 * Feeds samples to a chart widget and checks its history, its scale, its channel menu, its hint
 * text and the pixels it paints. Data goes in through AddValue, which stores the sample and refits
 * Max. Paint then draws the state into Buffer, where the tests look for exact colours, so each
 * pixel check follows a Paint. Rows to look in are usually asked from ValueToPixel, which has a
 * test of its own with literal rows. Min has to be set before feeding, because samples are raised
 * to it as they are stored.
 */
#include "controls/HeartMachine.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include <memory>
#include <set>
#include <vector>

namespace {

// qRgb sets alpha to 255, so a comparison with these needs an opaque pixel. The tests that might
// meet another alpha first OR the pixel with 0xFF000000.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kGridGreen = qRgb(0, 128, 0);
const QRgb kBlack = qRgb(0, 0, 0);

// The upper chart of the chart window as designed: 440 x 60, ten grid rows,
// a hundred samples across, scale from 0.
class ChartFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        chart.resize(440, 60);
        chart.setMin(0);
        // Holds just until the first AddValue, which derives Max anew from the stored samples.
        chart.setMax(250);
        chart.setHGridCount(10);
        chart.setHTickCount(100);
    }

    QRgb PixelAt(int x, int y) { return chart.Buffer().pixel(x, y); }

    // Scans from left to right, so the result is ascending: front() is the leftmost match and
    // back() the rightmost, which the trace and grid tests rely on.
    std::vector<int> ColumnsInRow(int y, QRgb color)
    {
        std::vector<int> xs;
        for (int x = 0; x < chart.Buffer().width(); ++x)
            if (PixelAt(x, y) == color) xs.push_back(x);
        return xs;
    }

    std::vector<int> RowsInColumn(int x, QRgb color)
    {
        std::vector<int> ys;
        for (int y = 0; y < chart.Buffer().height(); ++y)
            if (PixelAt(x, y) == color) ys.push_back(y);
        return ys;
    }

    THeartMachine chart;
};

using Feed = std::vector<std::pair<int, std::int32_t>>; // channel, value; in this order

// Repeats the whole feed, not each entry, so the channels of a multi-channel feed stay
// interleaved. A count of 0 gives an empty feed.
Feed Times(int n, Feed once)
{
    Feed all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), once.begin(), once.end());
    return all;
}

// Takes the left side by value and extends that copy. Feed is an alias of a standard vector, so
// argument-dependent lookup would not find this operator; it has to stay in the namespace of its
// callers.
Feed operator+(Feed a, const Feed& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the rescale table: min is applied before the feed, and expectedMax is compared once,
// after the last sample.
struct RescaleCase {
    const char* name;
    std::int32_t min;
    Feed feed;
    std::int32_t expectedMax;
};

TEST(HeartMachineRescale, MaxIsPeakPlusTenthRoundedHalfToEven)
{
    // The tenth is rounded before it is added: 15 gives 1.5, rounded to 2, so 17; 25 gives 2.5,
    // rounded to 2, so 27; 35 gives 3.5, rounded to 4, so 39. The peak is taken over all stored
    // samples of all channels, including the initial zeros: with Min -100 a single -50 leaves 99
    // zeros and a peak of 0, while a hundred of them push the zeros out and give -50 - 5 = -55.
    const std::vector<RescaleCase> cases = {
        {"peak 5", 0, {{0, 5}}, 5},
        {"peak 15", 0, {{0, 15}}, 17},
        {"peak 25, 2.5 goes down", 0, {{0, 25}}, 27},
        {"peak 35, 3.5 goes up", 0, {{0, 35}}, 39},
        {"peak 250", 0, {{0, 250}}, 275},
        {"peak 253", 0, {{0, 253}}, 278},
        {"peak on the third channel", 0, {{0, 0}, {1, 0}, {2, 26}}, 29},
        {"peak on the first of three", 0, {{0, 250}, {1, 12}, {2, 26}}, 275},
        {"older peak still stored", 0, {{0, 250}, {0, 5}, {0, 5}}, 275},
        {"peak scrolled out after 100 more", 0, Feed{{0, 250}} + Times(100, {{0, 5}}), 5},
        {"peak kept by the 100th sample", 0, Feed{{0, 250}} + Times(99, {{0, 5}}), 275},
        {"layout Max replaced even downwards", 0, {{0, 1}}, 1},
        {"all zero gives a zero range", 0, {{0, 0}, {1, -1}}, 0},
        {"Min above every sample", 300, {{0, 10}}, 330},
        {"negative Min, zeros still stored", -100, {{0, -50}}, 0},
        {"negative peak lowers Max below it", -100, Times(100, {{0, -50}}), -55},
        {"huge peak does not overflow", 0, {{0, 2147483600}}, 2147483647},
    };
    for (const RescaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chart for each case, since samples left from an earlier one would still count
        // towards the peak.
        THeartMachine chart;
        chart.setMin(c.min);
        chart.setMax(250);
        for (const auto& [channel, value] : c.feed) chart.AddValue(channel, value, QStringLiteral("ch"));
        EXPECT_EQ(chart.Max(), c.expectedMax);
    }
}

TEST(HeartMachineHistory, KeepsExactlyTheLastHundredOfOneChannel)
{
    THeartMachine chart;
    chart.setMin(0);
    // Channel 1 is accepted although channel 0 has had no sample yet.
    chart.AddValue(1, 7, QStringLiteral("other")); // channel 1, fed once
    for (int v = 1; v <= 100; ++v) chart.AddValue(0, v, QStringLiteral("ch0"));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(chart.History(0)[i], i + 1) << "sample " << i + 1;

    // The 101st sample pushes out the oldest: index 0 holds the oldest value, now 2, and the last
    // index the newest.
    chart.AddValue(0, 101, QStringLiteral("ch0"));
    EXPECT_EQ(chart.History(0).front(), 2);
    EXPECT_EQ(chart.History(0).back(), 101);

    // Feeding channel 0 never moves channel 1.
    EXPECT_EQ(chart.History(1).back(), 7);
    // A channel that shifted along with channel 0 would no longer have its 7 last with a zero
    // right before it.
    EXPECT_EQ(chart.History(1)[98], 0);
}

TEST(HeartMachineHistory, ValuesBelowMinAreStoredAsMinButInitialZerosAreNot)
{
    THeartMachine chart;
    chart.setMin(0);
    chart.AddValue(0, -1, QStringLiteral("failed reading"));
    EXPECT_EQ(chart.History(0).back(), 0);

    // Keeps the Min it was built with, so both -5 and 0 are below it and are stored as 1. The
    // clamp applies to incoming samples alone; the zeros that fill a new history are left as they
    // are.
    THeartMachine raised; // Min 1 after construction
    raised.AddValue(0, -5, QStringLiteral("ch0"));
    raised.AddValue(1, 0, QStringLiteral("ch1"));
    EXPECT_EQ(raised.History(0).back(), 1);
    EXPECT_EQ(raised.History(1).back(), 1);
    EXPECT_EQ(raised.History(1).front(), 0) << "a new channel's zeros stay zeros";
}

TEST(HeartMachineChannels, OutOfRangeOrSkippedChannelsChangeNothing)
{
    THeartMachine chart;
    chart.setMin(0);
    chart.AddValue(0, 10, QStringLiteral("ch0"));
    const std::int32_t max = chart.Max();
    // With channel 0 the highest so far, 2 skips channel 1, 17 is one past the last channel and -1
    // lies below the first. The 5000 would lift Max from 11 to 5500 if a rejected sample still
    // reached the scale.
    for (int index : {-1, 2, 17, 1000}) {
        SCOPED_TRACE(index);
        chart.AddValue(index, 5000, QStringLiteral("bad"));
        EXPECT_EQ(chart.HighChannel(), 0);
        EXPECT_EQ(chart.ChannelMenu()->actions().size(), 1);
        EXPECT_EQ(chart.Max(), max);
    }
    // Has to count upwards, because a channel that skips its predecessor is refused. Channels 0 to
    // 16 make the 17 menu entries.
    for (int n = 1; n <= THeartMachine::kMaxChannel; ++n) chart.AddValue(n, n, QStringLiteral("ch%1").arg(n));
    EXPECT_EQ(chart.HighChannel(), 16);
    EXPECT_EQ(chart.ChannelMenu()->actions().size(), 17);
    chart.resize(50, 20);
    chart.Paint(); // every channel has a colour
}

TEST(HeartMachineMenu, FirstSampleAddsACheckedEntryWhoseCaptionFollowsTheCaller)
{
    THeartMachine chart;
    chart.setMin(0);
    EXPECT_TRUE(chart.ChannelMenu()->actions().isEmpty());

    chart.AddValue(0, 230, QStringLiteral("Input Voltage"));
    ASSERT_EQ(chart.ChannelMenu()->actions().size(), 1);
    // The pointer is kept over the next AddValue: reading the new caption through it shows that
    // the existing action was renamed, not replaced.
    QAction* entry = chart.ChannelMenu()->actions().front();
    EXPECT_EQ(entry->text(), QStringLiteral("Input Voltage"));
    EXPECT_TRUE(entry->isChecked());
    EXPECT_EQ(chart.Max(), 253);

    chart.AddValue(0, 230, QStringLiteral("Line In"));
    EXPECT_EQ(chart.ChannelMenu()->actions().size(), 1);
    EXPECT_EQ(entry->text(), QStringLiteral("Line In"));
}

TEST(HeartMachineMenu, EntriesStayInChannelOrderWhenChannelZeroIsFedLate)
{
    // Channel 1 gets its sample first, so entries merely appended on arrival would read "one",
    // "zero".
    THeartMachine chart;
    chart.AddValue(1, 5, QStringLiteral("one"));
    chart.AddValue(0, 5, QStringLiteral("zero"));
    const QList<QAction*> entries = chart.ChannelMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("zero"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("one"));
}

TEST_F(ChartFixture, HidingAChannelRemovesItsTraceButNotItsShareOfTheScale)
{
    chart.AddValue(0, 230, QStringLiteral("Input Voltage"));
    chart.AddValue(1, 12, QStringLiteral("Battery Voltage"));
    QAction* input = chart.ChannelMenu()->actions().front();

    input->trigger();
    EXPECT_FALSE(chart.ChannelVisible(0));
    EXPECT_FALSE(input->isChecked());

    // A single sample would stand at x = 440, just outside the picture. Six equal ones make a flat
    // stretch from x = 418 to the right edge, which can be found by colour.
    for (int i = 0; i < 5; ++i) {
        chart.AddValue(0, 230, QStringLiteral("Input Voltage"));
        chart.AddValue(1, 12, QStringLiteral("Battery Voltage"));
    }
    // 230 + 23: the hidden channel is still the peak. Battery Voltage alone would give 12 + 1 =
    // 13.
    EXPECT_EQ(chart.Max(), 253);
    chart.Paint();
    EXPECT_TRUE(ColumnsInRow(chart.ValueToPixel(230), kRed).empty());
    EXPECT_FALSE(ColumnsInRow(chart.ValueToPixel(12), kLime).empty());

    // No new sample is fed before the next Paint, so the trace that returns comes from values
    // stored while the channel was hidden.
    input->trigger();
    EXPECT_TRUE(chart.ChannelVisible(0));
    EXPECT_TRUE(input->isChecked());
    chart.Paint();
    EXPECT_FALSE(ColumnsInRow(chart.ValueToPixel(230), kRed).empty());
}

TEST_F(ChartFixture, GridRowsAndColumnsFollowTruncatedSteps)
{
    chart.setMax(250);
    // Ten lines split the 59 pixels between the first and last row into nine steps of 6.56, cut to
    // 6, 13, 19 and so on. Column 2 also lies left of the oldest sample at x = 4; further right
    // the trace of zeros would cover the green of row 59.
    chart.Paint(); // only channel 0's zeros, on the bottom row
    // Column 2 lies between the vertical lines at 0 and 4.
    EXPECT_EQ(RowsInColumn(2, kGridGreen), (std::vector<int>{0, 6, 13, 19, 26, 32, 39, 45, 52, 59}));
    // Row 3 lies between the horizontal lines at 0 and 6.
    const std::vector<int> columns = ColumnsInRow(3, kGridGreen);
    ASSERT_EQ(columns.size(), 100u) << "x = 440 falls outside the picture";
    EXPECT_EQ(std::vector<int>(columns.begin(), columns.begin() + 6),
              (std::vector<int>{0, 4, 8, 13, 17, 22}));
    EXPECT_EQ(std::vector<int>(columns.end() - 3, columns.end()), (std::vector<int>{426, 431, 435}));
    EXPECT_EQ(PixelAt(2, 3), kBlack);
}

TEST_F(ChartFixture, TracePointsStandAtTruncatedStepsFromTheRightEdge)
{
    // A zig-zag between 100 and 0, the newest sample high: its corners are
    // the only trace pixels on the top and the bottom row of the zig-zag.
    for (int i = 1; i <= 100; ++i) chart.AddValue(0, i % 2 == 0 ? 100 : 0, QStringLiteral("zig"));
    ASSERT_EQ(chart.Max(), 110);
    const int high = chart.ValueToPixel(100);
    const int low = chart.ValueToPixel(0);
    ASSERT_EQ(high, 5); // 59 - 59 / 110 * 100 = 5.36
    ASSERT_EQ(low, 59);
    chart.Paint();

    // The newest sample stands at x = 440, just outside; then 435, 431, 426,
    // 422 ... and the oldest at 4.
    const std::vector<int> lows = ColumnsInRow(low, kRed);
    const std::vector<int> highs = ColumnsInRow(high, kRed);
    // Of 50 low and 50 high samples, the newest high one falls outside the picture. Sample i
    // stands at 440 - (100 - i) * 4.4: sample 1 at 4.4, sample 2 at 8.8 and sample 99 at 435.6,
    // each cut to a whole column.
    ASSERT_EQ(lows.size(), 50u);
    ASSERT_EQ(highs.size(), 49u);
    EXPECT_EQ(lows.front(), 4);
    EXPECT_EQ(std::vector<int>(lows.end() - 2, lows.end()), (std::vector<int>{426, 435}));
    EXPECT_EQ(std::vector<int>(highs.end() - 2, highs.end()), (std::vector<int>{422, 431}));
    EXPECT_EQ(highs.front(), 8);
    // Nothing of the trace left of the oldest sample.
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(RowsInColumn(x, kRed).empty()) << "x = " << x;
}

TEST_F(ChartFixture, ChannelsTakeTheirPaletteColourAndLaterOnesPaintOver)
{
    // A hundred samples per channel replace all the zeros, so each trace is flat over its whole
    // width. With Max 220 the values 100 and 50 fall on rows 32 and 45, which are grid rows too,
    // so the checks also show traces painted over the grid.
    for (int i = 0; i < 100; ++i) {
        chart.AddValue(0, 200, QStringLiteral("Input Voltage"));
        chart.AddValue(1, 100, QStringLiteral("Output Voltage"));
        chart.AddValue(2, 50, QStringLiteral("Battery Voltage"));
    }
    chart.Paint();
    EXPECT_EQ(PixelAt(200, chart.ValueToPixel(200)), kRed);
    EXPECT_EQ(PixelAt(200, chart.ValueToPixel(100)), kLime);
    EXPECT_EQ(PixelAt(200, chart.ValueToPixel(50)), kYellow);

    // The five new samples cover x = 422 to 440. Column 430 therefore lies in the overlap, while
    // at column 200 channel 1 is still at 100 and leaves channel 0's red visible.
    for (int i = 0; i < 5; ++i) chart.AddValue(1, 200, QStringLiteral("Output Voltage"));
    chart.Paint();
    EXPECT_EQ(PixelAt(430, chart.ValueToPixel(200)), kLime) << "channel 1 covers channel 0";
    EXPECT_EQ(PixelAt(200, chart.ValueToPixel(200)), kRed);
}

TEST_F(ChartFixture, ColorQueryRecolorsTracesAndMenuEntries)
{
    std::vector<std::pair<int, QRgb>> asked;
    chart.setOnColorQuery([&](THeartMachine* sender, int index, QColor color) {
        EXPECT_EQ(sender, &chart);
        asked.emplace_back(index, color.rgb());
        return index == 1 ? QColor(kBlue) : color;
    });
    for (int i = 0; i < 100; ++i) {
        chart.AddValue(0, 200, QStringLiteral("Input Voltage"));
        chart.AddValue(1, 100, QStringLiteral("Output Voltage"));
    }
    // Drops whatever was asked while feeding, so the list holds just the queries of one Paint.
    asked.clear();
    chart.Paint();
    // Channel 1 is offered its palette lime, not the blue returned for it: the answer is used for
    // drawing and does not replace the palette entry.
    EXPECT_EQ(asked, (std::vector<std::pair<int, QRgb>>{{0, kRed}, {1, kLime}}));
    EXPECT_EQ(PixelAt(200, chart.ValueToPixel(200)), kRed);
    EXPECT_EQ(PixelAt(200, chart.ValueToPixel(100)), kBlue);

    // The menu draws each caption in its channel's colour, after the query.
    QMenu* menu = chart.ChannelMenu();
    // The menu is never shown, so it is given its size here before it is grabbed and its entries
    // are located.
    menu->adjustSize();
    const QImage picture = menu->grab().toImage();
    const QRect first = menu->actionGeometry(menu->actions()[0]);
    const QRect second = menu->actionGeometry(menu->actions()[1]);
    // Looks for one pixel of exactly this colour; blended edge pixels of the letters do not match.
    // QRect's bottom() and right() still belong to the rectangle, hence the <=.
    auto holds = [&](const QRect& r, QRgb color) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((picture.pixel(x, y) | 0xFF000000) == color) return true;
        return false;
    };
    EXPECT_TRUE(holds(first, kRed));
    EXPECT_FALSE(holds(first, kBlue));
    EXPECT_TRUE(holds(second, kBlue));
    EXPECT_FALSE(holds(second, kLime));
}

TEST(HeartMachineScale, ValueToPixelAndBack)
{
    THeartMachine chart;
    chart.resize(100, 60);
    chart.setMin(0);
    // Height 60 makes row 59 the Min row and row 0 the Max row. Both directions truncate: 55 gives
    // 59 - 29.5 = 29.5, so row 29, and row 30 gives 30 / 59 * 110 = 55.93, cut to 55 and taken
    // from 110.
    chart.setMax(110);
    EXPECT_EQ(chart.ValueToPixel(0), 59);
    EXPECT_EQ(chart.ValueToPixel(110), 0);
    EXPECT_EQ(chart.ValueToPixel(55), 29); // 59 - 29.5
    EXPECT_EQ(chart.PixelToValue(0), 110);
    EXPECT_EQ(chart.PixelToValue(59), 0);
    EXPECT_EQ(chart.PixelToValue(30), 55); // 110 - trunc(55.93)

    chart.setMin(-20);
    chart.setMax(20);
    EXPECT_EQ(chart.ValueToPixel(-20), 59);
    EXPECT_EQ(chart.PixelToValue(59), -20);

    // Max written below the data still gives a defined, off-picture row.
    chart.setMin(0);
    // With a range of 1 the unclamped row for the largest value would be near -126.7 billion, far
    // beyond an int.
    chart.setMax(1);
    EXPECT_LT(chart.ValueToPixel(2147483647), 0);
}

TEST(HeartMachineDegenerate, ZeroRangeDrawsEverySampleOnTheBottomRow)
{
    THeartMachine chart;
    chart.resize(100, 40);
    chart.setMin(0);
    chart.setHTickCount(10);
    // Both -1 and 0 are stored as 0, so Max equals Min and the scale has no range to divide by.
    // Every value then maps to the bottom row, 39, even one far above Max.
    for (int i = 0; i < 10; ++i) chart.AddValue(0, i % 2 ? 0 : -1, QStringLiteral("failed"));
    ASSERT_EQ(chart.Max(), chart.Min());
    EXPECT_EQ(chart.ValueToPixel(0), 39);
    EXPECT_EQ(chart.ValueToPixel(12345), 39);
    chart.Paint();
    for (int x : {10, 50, 99}) EXPECT_EQ(chart.Buffer().pixel(x, 39) | 0xFF000000, kRed) << "x = " << x;
    EXPECT_NE(chart.Buffer().pixel(50, 20) | 0xFF000000, kRed);
}

TEST(HeartMachineDegenerate, GridAndTraceCountsOutsideTheirRangeDrawSoundly)
{
    THeartMachine chart;
    chart.resize(200, 40);
    chart.setMin(0);
    for (int i = 0; i < 100; ++i) chart.AddValue(0, 100, QStringLiteral("flat"));
    // Stays valid for the blocks below until the height changes, because neither Max nor Min is
    // touched again.
    const int row = chart.ValueToPixel(100);
    // Reads the buffer at the moment of the call, so Paint has to run between a setter and a
    // count.
    auto count = [&](int y, QRgb color) {
        int n = 0;
        for (int x = 0; x < chart.width(); ++x) n += (chart.Buffer().pixel(x, y) | 0xFF000000) == color;
        return n;
    };

    {
        SCOPED_TRACE("no vertical intervals: no columns, no trace");
        chart.setHTickCount(0);
        chart.setHGridCount(5);
        chart.Paint();
        EXPECT_EQ(count(row, kRed), 0);
        EXPECT_EQ(count(1, kGridGreen), 0);
        EXPECT_EQ(count(0, kGridGreen), 200);
    }
    {
        SCOPED_TRACE("one or no grid rows: no horizontal lines");
        chart.setHTickCount(10);
        // Spacing n lines takes n - 1 steps, so a single row would divide by zero; 0 and 1 both
        // mean no horizontal line. The columns stand every 20 pixels from 0 to 200.
        for (std::uint8_t rows : {0, 1}) {
            chart.setHGridCount(rows);
            chart.Paint();
            EXPECT_EQ(count(0, kGridGreen), 11 - 1) << "only the columns; x = 200 is outside";
        }
    }
    {
        SCOPED_TRACE("more ticks than samples: only the 100 stored are drawn");
        chart.setHTickCount(200); // a step of one pixel
        chart.setHGridCount(5);
        chart.Paint();
        const int red = count(row, kRed);
        EXPECT_EQ(red, 99) << "from x = 101 to x = 200, the last outside";
        EXPECT_NE(chart.Buffer().pixel(100, row) | 0xFF000000, kRed);
        EXPECT_EQ(chart.Buffer().pixel(101, row) | 0xFF000000, kRed);
    }
    {
        SCOPED_TRACE("one row and no width");
        // With one row, height - 1 is 0, so neither conversion can divide by it: row 0 stands for
        // Max, and every value lies on row 0.
        chart.resize(200, 1);
        EXPECT_EQ(chart.PixelToValue(0), chart.Max());
        EXPECT_EQ(chart.ValueToPixel(100), 0);
        chart.Paint();
        chart.resize(0, 0);
        chart.Paint();
        EXPECT_TRUE(chart.Buffer().isNull());
    }
}

TEST(HeartMachineHint, EachChartShowsItsOwnValueUnderThePointer)
{
    auto makeChart = [](const QString& hint) {
        auto chart = std::make_unique<THeartMachine>();
        chart->resize(100, 60);
        chart->setMin(0);
        chart->setMax(110);
        chart->setHint(hint);
        return chart;
    };
    auto volts = makeChart(QStringLiteral("Volts"));
    auto watts = makeChart(QString());
    // Delivers the move synchronously through sendEvent, so the charts need neither be visible nor
    // have a running event loop.
    auto move = [](THeartMachine& chart, int y) {
        QMouseEvent e(QEvent::MouseMove, QPointF(10, y), QPointF(10, y), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&chart, &e);
    };

    move(*volts, 30);
    EXPECT_EQ(volts->HoverValue(), 0) << "off until AppendValueToHint";
    EXPECT_EQ(volts->HintText(), QStringLiteral("Volts"));

    volts->setAppendValueToHint(true);
    watts->setAppendValueToHint(true);
    move(*volts, 30);
    move(*watts, 0);
    // A chart with a hint puts the value in parentheses behind it; one without shows the value
    // alone. Row 30 reads as 55 and row 0 as 110.
    EXPECT_EQ(volts->HintText(), QStringLiteral("Volts(Value=55)"));
    EXPECT_EQ(watts->HintText(), QStringLiteral("Value=110"));

    volts->setShowHint(false);
    // Row 0 would read 110, so an unchanged 55 shows that the move was ignored.
    move(*volts, 0);
    EXPECT_EQ(volts->HoverValue(), 55) << "no hint, no tracking";

    // A chart that goes takes its hint with it; the other still answers.
    volts.reset();
    watts->show();
    QHelpEvent tip(QEvent::ToolTip, QPoint(10, 0), watts->mapToGlobal(QPoint(10, 0)));
    QApplication::sendEvent(watts.get(), &tip);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Value=110"));
    // The tooltip belongs to the whole application, so it is cleared before another test can see
    // it.
    QToolTip::hideText();
}

} // namespace
