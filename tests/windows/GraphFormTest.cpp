/*
 * Builds a fresh chart window in each test and checks its layout, its divider, what a poll's
 * readings turn into, how often it paints, its channel menus and how it closes. Readings go in
 * through AddReadings and come back out of each chart's history, where index 99 is the newest
 * sample and 98 the one before it. Layout and painting go through the event loop, which WaitFor
 * keeps running until the awaited state is there.
 */
#include "windows/GraphFormU.h"

#include "controls/HeartMachine.h"
#include "support/EventCounter.h"
#include "upsstate/UpsReadings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>

#include <functional>
#include <utility>

namespace {

// The condition is tested before the deadline, so a state already reached returns true without
// handling an event. The 20 ms limit ends a round of event handling soon enough to look at both
// again, even while events keep coming. After five seconds the answer is false, which the callers
// turn into a failed assertion.
bool WaitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The texts keep the menu's order, so one list comparison checks the names, the number and the
// order of the channels.
QStringList Captions(THeartMachine* chart)
{
    QStringList captions;
    for (QAction* entry : chart->ChannelMenu()->actions()) captions << entry->text();
    return captions;
}

TEST(GraphForm, IsAToolWindowWithTwoChartsAsDesigned)
{
    TGraphForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kavrin Graph"));
    EXPECT_EQ(form.windowType(), Qt::Tool);
    EXPECT_EQ(form.size(), QSize(442, 123)) << "the client area inside the 450 x 150 frame";
    struct {
        const char* name;
        THeartMachine* chart;
        std::int32_t max;
    } charts[] = {{"Voltages", form.Voltages(), 250}, {"Power", form.Power(), 600}};
    for (const auto& c : charts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.chart->Min(), 0);
        EXPECT_EQ(c.chart->Max(), c.max);
        EXPECT_EQ(c.chart->HTickCount(), 100);
        EXPECT_EQ(c.chart->HGridCount(), 10);
        EXPECT_EQ(c.chart->ColorBackground(), QColor(Qt::black));
        EXPECT_EQ(c.chart->ColorGrid(), QColor(0, 128, 0));
        EXPECT_TRUE(c.chart->ShowHint());
        EXPECT_FALSE(c.chart->AppendValueToHint());
    }
    // Widget 0 is the upper chart and widget 1 the lower one; the height sums in the tests below
    // rest on this order.
    EXPECT_EQ(form.Splitter1()->widget(0), form.Voltages());
    EXPECT_EQ(form.Splitter1()->widget(1), form.Power());
}

TEST(GraphForm, SplitsThePanelInHalfRoundedToEvenOnShowAndResize)
{
    // Half of 123 is 61.5 and goes up to 62, half of 121 is 60.5 and goes down to 60: ordinary
    // rounding would give 61 for the second, so the odd heights tell the two rules apart.
    struct {
        int panelHeight;
        int upper; // half the panel, halves to even
    } cases[] = {{123, 62}, {121, 60}, {200, 100}};

    TGraphForm form;
    // One window serves all rounds. It is hidden only before the first, so the later rounds check
    // the split on a resize of a window already on screen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panelHeight);
        form.resize(442, c.panelHeight);
        form.show();
        ASSERT_TRUE(WaitFor([&] { return form.Panel1()->height() == c.panelHeight; }));
        EXPECT_EQ(form.Voltages()->height(), c.upper);
        EXPECT_EQ(form.Splitter1()->handleWidth(), 1);
        // Inside the panel's one-pixel bevel: upper chart, divider, lower chart.
        EXPECT_EQ(form.Power()->height(), c.panelHeight - 2 - c.upper - 1);
        // Each y() counts from the widget's own parent, so the chart's and the splitter's are
        // added to get past the bevel.
        EXPECT_EQ(form.Voltages()->y() + form.Splitter1()->y(), 1);
    }

    // A dragged divider gives way to the half split when the window shows again.
    form.resize(442, 123);
    ASSERT_TRUE(WaitFor([&] { return form.Voltages()->height() == 62; }));
    // 90 + 30 is exactly what 123 leaves after two bevel pixels and the divider, so the splitter
    // has nothing to rescale and the upper chart gets its 90.
    form.Splitter1()->setSizes({90, 30});
    ASSERT_EQ(form.Voltages()->height(), 90);
    form.hide();
    form.show();
    EXPECT_EQ(form.Voltages()->height(), 62);
}

// Drags the divider by dy pixels with the left button, as a person would.
void DragDivider(TGraphForm& form, int dy)
{
    // Handle 1 lies between the two charts; QSplitter keeps a handle 0 as well, but that one is
    // always hidden.
    QSplitterHandle* handle = form.Splitter1()->handle(1);
    const QPoint from(100, 0);
    const QPoint to = from + QPoint(0, dy);
    QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    // A move is caused by no button, so the first button argument is NoButton while the second
    // still reports the left one as held; the release has them the other way round.
    QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

TEST(GraphForm, DividerKeepsThirtyPixelsWhileDraggedButTheWindowMayShrinkBelow)
{
    TGraphForm form;
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Voltages()->height() == 62; }));

    // 62 - 50 would leave 12 pixels, so the upper chart stops at 30. The next drag would push the
    // lower chart out altogether and stops with 30 left there; the last one gives it some height
    // back.
    DragDivider(form, -50);
    EXPECT_EQ(form.Voltages()->height(), 30);
    DragDivider(form, 100);
    EXPECT_EQ(form.Power()->height(), 30);
    DragDivider(form, -10);
    EXPECT_GT(form.Power()->height(), 30) << "a drag inside the limits is free";

    // The limit holds for the divider only: a small window still splits in half.
    form.resize(442, 41);
    ASSERT_TRUE(WaitFor([&] { return form.Panel1()->height() == 41; }));
    EXPECT_EQ(form.height(), 41);
    EXPECT_EQ(form.Voltages()->height(), 20); // 20.5 rounds to even
    EXPECT_EQ(form.Power()->height(), 41 - 2 - 20 - 1);
}

TEST(GraphForm, AddReadingsFeedsFiveChannelsInTableOrder)
{
    TGraphForm form;
    TUpsReadings r;
    // Five different values, so that a reading fed to the wrong channel shows up.
    r.InputVoltage = 230;
    r.OutputVoltage = 231;
    r.BatteryVoltage = Tenths{125};
    r.InputPower = 310;
    r.OutputPower = 290;
    form.AddReadings(r);
    r.BatteryVoltage = Tenths{135};
    form.AddReadings(r);

    EXPECT_EQ(Captions(form.Voltages()), (QStringList{"Input Voltage", "Output Voltage", "Battery Voltage"}));
    EXPECT_EQ(Captions(form.Power()), (QStringList{"Input Power", "Output Power"}));

    THeartMachine* v = form.Voltages();
    EXPECT_EQ(v->History(0).back(), 230);
    EXPECT_EQ(v->History(1).back(), 231);
    EXPECT_EQ(v->History(2)[98], 12) << "12.5 rounds to even";
    EXPECT_EQ(v->History(2)[99], 14) << "13.5 rounds to even";
    EXPECT_EQ(form.Power()->History(0).back(), 310);
    EXPECT_EQ(form.Power()->History(1).back(), 290);
    // A sample above the top of the scale raises it to the sample plus a tenth: 254.1 becomes 254
    // here, and 310 + 31 gives the 341 of the power chart.
    EXPECT_EQ(v->Max(), 254); // 231 + 23.1
    EXPECT_EQ(form.Power()->Max(), 341);

    // A failed poll still feeds the charts; its -1 and -0.1 become the bottom.
    TUpsReadings failed;
    failed.InputVoltage = failed.OutputVoltage = failed.InputPower = failed.OutputPower = std::nullopt;
    failed.BatteryVoltage = std::nullopt;
    form.AddReadings(failed);
    for (int n = 0; n <= 2; ++n) EXPECT_EQ(v->History(n).back(), 0) << "channel " << n;
    EXPECT_EQ(form.Power()->History(1).back(), 0);
}


TEST(GraphForm, APollPaintsEachChartOnceAndAHiddenWindowNotAtAll)
{
    TGraphForm form;
    EventCounter voltages(form.Voltages(), QEvent::Paint);
    EventCounter power(form.Power(), QEvent::Paint);
    const auto counts = [&] { return std::pair(voltages.count, power.count); };
    TUpsReadings r;
    r.InputVoltage = 230;
    r.OutputVoltage = 231;
    r.BatteryVoltage = Tenths{273};
    r.InputPower = 310;
    r.OutputPower = 290;

    form.show();
    ASSERT_TRUE(WaitFor([&] { return voltages.count > 0 && power.count > 0; }));
    // Without this a paint left over from showing the window would be counted as the poll's.
    QApplication::processEvents(); // whatever the showing still had pending
    voltages.count = power.count = 0;

    // Three samples on the upper chart and two on the lower one, then the
    // event loop: the samples share the chart's one paint.
    form.AddReadings(r);
    EXPECT_EQ(counts(), std::pair(0, 0)) << "nothing is drawn while the poll is still feeding";
    ASSERT_TRUE(WaitFor([&] { return voltages.count > 0 && power.count > 0; }));
    // The wait ends at the first paint of each chart; this further round lets a surplus second one
    // arrive and be counted.
    QApplication::processEvents();
    EXPECT_EQ(counts(), std::pair(1, 1));

    voltages.count = power.count = 0;
    form.hide();
    form.AddReadings(r);
    QApplication::processEvents();
    EXPECT_EQ(counts(), std::pair(0, 0));
}

TEST(GraphForm, RightClickListsOnlyThatChartsChannels)
{
    TGraphForm form;
    form.show();
    form.AddReadings(TUpsReadings{});
    struct {
        const char* name;
        THeartMachine* chart;
        int entries;
    } cases[] = {{"Voltages", form.Voltages(), 3}, {"Power", form.Power(), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10),
                                c.chart->mapToGlobal(QPoint(10, 10)));
        // The event has to return with the menu still open, since the checks that follow run while
        // it is on screen.
        QApplication::sendEvent(c.chart, &click);
        QMenu* menu = c.chart->ChannelMenu();
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
        EXPECT_EQ(menu->actions().size(), c.entries);
        for (QAction* entry : menu->actions()) EXPECT_TRUE(entry->isChecked());
        menu->close();
    }
}

TEST(GraphForm, CloseBoxOnlyHidesAndTheChartsKeepTheirHistory)
{
    TGraphForm form;
    form.show();
    TUpsReadings r;
    r.InputVoltage = 229;
    form.AddReadings(r);
    // The window lives on the stack, so closing may hide it but must not delete it. One sample
    // goes in before the close and one after, which is why both of the last two history places are
    // checked.
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(form.isHidden());
    form.AddReadings(r); // fed while hidden
    form.show();
    EXPECT_EQ(form.Voltages()->History(0)[98], 229);
    EXPECT_EQ(form.Voltages()->History(0)[99], 229);
}

} // namespace
