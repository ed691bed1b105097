// Where the chart window and the gauge panel go at a first start: beside the
// main window, on its screen, covering nothing where there is room.
#include "windows/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

// Outer frames as a window manager draws them around the designed sizes.
const QRect kMain(10, 10, 465, 479);
const QSize kGauges(128, 632);
const QSize kChart(458, 182);
constexpr int kGap = 8;

TEST(WindowPlacement, TheOtherWindowsGoBesideTheMainWindow)
{
    struct Case {
        const char* name;
        QRect screen;
        QRect main;
        QPoint gauges, chart;
    };
    const Case cases[] = {
        {"full HD: gauges right, chart below", {0, 0, 1920, 1080}, kMain, {483, 10}, {10, 497}},
        {"1024x768", {0, 0, 1024, 768}, kMain, {483, 10}, {10, 497}},
        {"a panel on the left: the screen starts at 64", {64, 0, 1216, 1024}, kMain.translated(54, 0), {537, 10},
         {64, 497}},
        {"main window at the right edge: the others go left", {0, 0, 1920, 1080}, kMain.translated(1440, 0),
         {1314, 10}, {1450, 497}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint gauges = PlaceBeside({c.main}, kGauges, c.screen, kGap);
        const QPoint chart = PlaceBeside({c.main, QRect(gauges, kGauges)}, kChart, c.screen, kGap);
        EXPECT_EQ(gauges, c.gauges);
        EXPECT_EQ(chart, c.chart);
        for (const QRect& r : {QRect(gauges, kGauges), QRect(chart, kChart)}) {
            EXPECT_TRUE(c.screen.contains(r));
            EXPECT_FALSE(r.intersects(c.main));
        }
        EXPECT_FALSE(QRect(gauges, kGauges).intersects(QRect(chart, kChart)));
    }
}

TEST(WindowPlacement, OnAScreenTooSmallTheyStayOnItCoveringAsLittleAsTheyCan)
{
    const QRect screen(0, 0, 800, 600);
    const QPoint gauges = PlaceBeside({kMain}, kGauges, screen, kGap);
    EXPECT_EQ(gauges, QPoint(483, 0)) << "taller than the screen: at its top, beside the main window";
    EXPECT_FALSE(QRect(gauges, kGauges).intersects(kMain));
    const QPoint chart = PlaceBeside({kMain, QRect(gauges, kGauges)}, kChart, screen, kGap);
    EXPECT_TRUE(screen.contains(QRect(chart, kChart)));
}

} // namespace
