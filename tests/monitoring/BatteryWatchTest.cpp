// The shutdown policy over time: when the stretch on battery starts and
// ends, that a crossed limit asks until the power-off is accepted, and the
// silence timer.
#include "monitoring/BatteryWatch.h"
#include "support/WaitFor.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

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
        r.OutputStatus = r.EventCode = r.BatteryCharge = r.BatteryRuntime = std::nullopt;
        return r;
    }
    void advance(qint64 seconds) { nowMs += seconds * 1000; }

    qint64 nowMs = 1'000'000;
    QStringList log;
    QStringList notices;
    int powerOffs = 0;
    std::vector<std::function<void(bool)>> answers; // of each request, in order
    BatteryWatch watch{{[this](const QString& line) { log << line; },
                        [this](std::function<void(bool)> answered) {
                            ++powerOffs;
                            answers.push_back(std::move(answered));
                        },
                        [this](const QString& line) { notices << line; }},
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
    answers.back()(true);
    advance(5);
    watch.Polled(onBattery());
    EXPECT_EQ(powerOffs, 1) << "accepted: not asked again";
    EXPECT_FALSE(watch.AskingAgain());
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

namespace {

// A crossed limit whose power-off is refused, or never answered, is asked
// for again every interval, with its line; the notice comes once. The asking
// ends when a request is accepted, the power comes back, or the box is
// unticked.
TEST_F(BatteryWatchTest, ACrossedLimitAsksAgainUntilAccepted)
{
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"accepted", [this] { answers.back()(true); }},
        {"the power comes back", [this] { watch.Polled(onMains()); }},
        {"the box unticked", [this] { watch.setEnabled(false); }},
    };
    watch.setAskAgainInterval(50ms);
    watch.setSettings({.MinBatteryCharge = 20});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watch.setEnabled(true);
        watch.Polled(onMains());
        log.clear();
        notices.clear();
        answers.clear();
        powerOffs = 0;

        watch.Polled(onBattery(15));
        ASSERT_EQ(powerOffs, 1);
        answers.back()(false); // refused
        ASSERT_TRUE(WaitFor([&] { return powerOffs == 2; }));
        // Never answered (a request made while followers are waited for): asked all the same.
        watch.Polled(onBattery(12));
        ASSERT_TRUE(WaitFor([&] { return powerOffs == 3; }));
        EXPECT_EQ(log, (QStringList{"Battery charge 15 % below 20 %: initiating shutdown",
                                    "Battery charge 15 % below 20 %: initiating shutdown",
                                    "Battery charge 12 % below 20 %: initiating shutdown"}));
        EXPECT_EQ(notices, QStringList{"Battery charge 15 % below 20 %: initiating shutdown"});

        c.end();
        EXPECT_FALSE(watch.AskingAgain());
        EXPECT_FALSE(WaitFor([&] { return powerOffs > 3; }, 200));
    }
    // Ticked again with the charge still low: found anew, and asked for.
    watch.setEnabled(true);
    EXPECT_EQ(powerOffs, 4);
    EXPECT_TRUE(watch.AskingAgain());
}

TEST_F(BatteryWatchTest, AnAnswerFromAnEarlierStretchEndsNothing)
{
    watch.setAskAgainInterval(50ms);
    watch.setSettings({.MinBatteryCharge = 20});
    watch.setEnabled(true);
    watch.Polled(onBattery(15));
    watch.Polled(onMains());
    watch.Polled(onBattery(15));
    ASSERT_EQ(answers.size(), 2u);
    answers.front()(true); // the first stretch's request, accepted late
    EXPECT_TRUE(watch.AskingAgain());
    EXPECT_TRUE(WaitFor([&] { return powerOffs == 3; }));
}

// The silence limit is a number of seconds from the INI: the largest one is
// still a timer that runs (in milliseconds it would overflow an int), and
// an hour of silence crosses nothing.
TEST_F(BatteryWatchTest, TheLargestSilenceLimitStillArmsItsTimer)
{
    watch.setSettings({.LostOnBatterySeconds = 2'147'483'647});
    watch.setEnabled(true);
    watch.Polled(onBattery());
    EXPECT_EQ(watch.SilenceLimit(), std::chrono::seconds(2'147'483'647LL));
    EXPECT_TRUE(watch.SilenceTimerRunning());
    watch.Polled(silent());
    advance(3600);
    EXPECT_FALSE(WaitFor([&] { return powerOffs > 0; }, 100));
}

// A poll cut short by a lost port holds readings from before the loss and
// none after: no sign that the power came back, and no answer either.
TEST_F(BatteryWatchTest, APollCutShortNeitherEndsTheStretchNorCountsAsAnAnswer)
{
    watch.setSettings({.MaxSecondsOnBattery = 100, .LostOnBatterySeconds = 30});
    watch.setEnabled(true);
    watch.Polled(onBattery());
    advance(20);
    TUpsReadings cutShort = silent();
    cutShort.OutputStatus = 3; // read before the loss; the event code after it was not
    watch.Polled(cutShort);
    EXPECT_EQ(watch.State().secondsOnBattery, 20);
    EXPECT_TRUE(watch.SilenceTimerRunning());
    advance(10);
    watch.Polled(cutShort);
    EXPECT_EQ(log, QStringList{"No reply from the UPS for 30 s while on battery: initiating shutdown"});
}

} // namespace
