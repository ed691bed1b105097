// The toolkit timer rules the poll cycle is built on.
#include "platform/IntervalTimer.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Lets some of the period pass, so a restart would show in the time left.
void letTimePass(const IntervalTimer& timer, int belowMs)
{
    ASSERT_TRUE(WaitFor([&] { return timer.RemainingMs() <= belowMs; }, 2000));
}

TEST(IntervalTimer, EnablingARunningTimerKeepsItsPhase)
{
    IntervalTimer timer(1000);
    timer.setEnabled(true);
    letTimePass(timer, 900);
    timer.setEnabled(true);
    EXPECT_LE(timer.RemainingMs(), 900);
}

TEST(IntervalTimer, SettingTheSameIntervalKeepsItsPhase)
{
    IntervalTimer timer(1000);
    timer.setEnabled(true);
    letTimePass(timer, 900);
    timer.setInterval(1000);
    EXPECT_LE(timer.RemainingMs(), 900);
}

TEST(IntervalTimer, ADifferentIntervalRestartsThePeriod)
{
    IntervalTimer timer(1000);
    timer.setEnabled(true);
    letTimePass(timer, 900);
    timer.setInterval(2000);
    EXPECT_GT(timer.RemainingMs(), 1900);
}

TEST(IntervalTimer, IntervalZeroOrBelowNeverFires)
{
    for (int interval : {0, -1000}) {
        SCOPED_TRACE(interval);
        IntervalTimer timer(interval);
        QSignalSpy ticks(&timer, &IntervalTimer::timeout);
        timer.setEnabled(true);
        EXPECT_TRUE(timer.Enabled());
        EXPECT_FALSE(timer.isTicking());
        // Given an interval later, the enabled timer starts.
        timer.setInterval(10);
        EXPECT_TRUE(WaitFor([&] { return ticks.count() > 0; }, 2000));
    }
}

TEST(IntervalTimer, DisabledTimerStaysSilentAndTicksRepeat)
{
    IntervalTimer timer(10);
    QSignalSpy ticks(&timer, &IntervalTimer::timeout);
    timer.setInterval(20);
    EXPECT_FALSE(timer.isTicking());
    timer.setEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return ticks.count() >= 3; }, 2000));
    timer.setEnabled(false);
    EXPECT_FALSE(timer.isTicking());
}

TEST(IntervalTimer, AnIdleTimerDoesNotTickAndWakesOnItsOwnBoundary)
{
    IntervalTimer timer(100);
    QElapsedTimer sinceEnabled;
    timer.setEnabled(true);
    sinceEnabled.start();
    timer.setIdle(true);
    EXPECT_FALSE(timer.isTicking());
    QSignalSpy ticks(&timer, &IntervalTimer::timeout);
    EXPECT_FALSE(ticks.wait(250)) << "an idle timer ticked";
    EXPECT_EQ(timer.Fires(), 0);

    timer.setIdle(false);
    // The tick falls where it would have fallen without the sleep.
    const qint64 at = sinceEnabled.elapsed() + timer.RemainingMs();
    const qint64 offBoundary = std::min(at % 100, 100 - at % 100);
    EXPECT_LE(offBoundary, 3) << at;
    ASSERT_TRUE(ticks.wait(1000));
    EXPECT_EQ(timer.Fires(), 1);
    // Then whole periods again.
    EXPECT_GT(timer.RemainingMs(), 90);
}

TEST(IntervalTimer, SkippedTicksPassWithoutAWakeupAndTheNextFallsOnItsBoundary)
{
    IntervalTimer timer(100);
    QElapsedTimer sinceEnabled;
    timer.setEnabled(true);
    sinceEnabled.start();
    timer.skipTicks(3);
    QSignalSpy ticks(&timer, &IntervalTimer::timeout);
    ASSERT_TRUE(ticks.wait(2000));
    const qint64 at = sinceEnabled.elapsed();
    EXPECT_EQ(timer.Fires(), 1);
    EXPECT_EQ(timer.TicksAtLastFire(), 4);
    EXPECT_GE(at, 390); // the fourth boundary, not the first
    EXPECT_LT(at, 600);
    // Then single ticks on whole periods again.
    ASSERT_TRUE(ticks.wait(1000));
    EXPECT_EQ(timer.TicksAtLastFire(), 1);

    // A skip asked for while idle holds for the wake.
    timer.setIdle(true);
    timer.skipTicks(2);
    timer.setIdle(false);
    ASSERT_TRUE(ticks.wait(1000));
    EXPECT_EQ(timer.TicksAtLastFire(), 3);
}

} // namespace
