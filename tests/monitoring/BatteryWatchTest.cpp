// The shutdown policy over time: when the stretch on battery starts and
// ends, that a limit powers off once per stretch, and the silence timer.
#include "monitoring/BatteryWatch.h"
#include "support/WaitFor.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

class BatteryWatchTest : public ::testing::Test {
protected:
    TUpsReadings onBattery(int charge = 100) const
    {
        TUpsReadings r;
        r.OutputStatus = 5;
        r.EventCode = 0x200;
        r.BatteryCharge = charge;
        r.BatteryRuntime = 60;
        return r;
    }
    TUpsReadings onMains() const
    {
        TUpsReadings r = onBattery();
        r.OutputStatus = 3;
        r.EventCode = 0;
        return r;
    }
    TUpsReadings silent() const
    {
        TUpsReadings r;
        r.OutputStatus = r.EventCode = r.BatteryCharge = r.BatteryRuntime = -1;
        return r;
    }
    void advance(qint64 seconds) { nowMs += seconds * 1000; }

    qint64 nowMs = 1'000'000;
    QStringList log;
    int powerOffs = 0;
    BatteryWatch watch{{[this](const QString& line) { log << line; }, [this] { ++powerOffs; }},
                       [this] { return nowMs; }};
};

TEST_F(BatteryWatchTest, TimeOnBatteryCountsFromTheFirstPollOfTheStretch)
{
    watch.setSettings({.MaxSecondsOnBattery = 100});
    watch.setEnabled(true);
    watch.Polled(onBattery());
    advance(60);
    watch.Polled(onMains()); // the power came back: a new stretch starts later
    advance(10);
    watch.Polled(onBattery());
    advance(100);
    watch.Polled(onBattery());
    EXPECT_EQ(powerOffs, 0) << "exactly the limit";
    advance(1);
    watch.Polled(onBattery());
    EXPECT_EQ(powerOffs, 1);
    EXPECT_EQ(log, QStringList{"On battery for 101 s, above 100 s: initiating shutdown"});
    advance(5);
    watch.Polled(onBattery());
    EXPECT_EQ(powerOffs, 1) << "once per stretch";
    watch.Polled(onMains());
    watch.Polled(onBattery());
    advance(200);
    watch.Polled(onBattery());
    EXPECT_EQ(powerOffs, 2) << "a new stretch may power off again";
}

TEST_F(BatteryWatchTest, OnlyWithAutomaticShutdownEnabled)
{
    watch.setSettings({.MinBatteryCharge = 50});
    watch.Polled(onBattery(10));
    EXPECT_EQ(powerOffs, 0);
    watch.setEnabled(true); // ticked while the battery is already low
    EXPECT_EQ(powerOffs, 1);
}

TEST_F(BatteryWatchTest, ASilentUpsLastSeenOnBatteryPowersOffAfterItsSeconds)
{
    watch.setSettings({.LostOnBatterySeconds = 1});
    watch.setEnabled(true);
    watch.Polled(onMains());
    EXPECT_FALSE(watch.SilenceTimerRunning()) << "nothing ticks on mains";
    watch.Polled(onBattery());
    EXPECT_TRUE(watch.SilenceTimerRunning());
    watch.Polled(silent());
    EXPECT_EQ(powerOffs, 0);
    advance(1);
    // No poll comes at all (the port is gone): the timer finds the silence.
    ASSERT_TRUE(WaitFor([&] { return powerOffs == 1; }, 3000));
    EXPECT_EQ(log, QStringList{"No reply from the UPS for 1 s while on battery: initiating shutdown"});
}

TEST_F(BatteryWatchTest, SilenceAfterAPollOnMainsIsNoReasonToShutDown)
{
    watch.setSettings({.LostOnBatterySeconds = 1});
    watch.setEnabled(true);
    watch.Polled(onBattery());
    watch.Polled(onMains());
    EXPECT_FALSE(watch.SilenceTimerRunning());
    advance(100);
    watch.Polled(silent());
    EXPECT_EQ(powerOffs, 0);
}

} // namespace
