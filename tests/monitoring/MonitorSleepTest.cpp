// The monitor over a scripted UPS when the computer goes to sleep in the
// middle of a poll, told directly (the program's test hears logind).
#include "monitoring/Monitor.h"
#include "monitoring/ReadingsPoll.h"
#include "support/FakeSerialLine.h"
#include "support/RecordingView.h"
#include "support/WaitFor.h"
#include "upslink/Identification.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class MonitorSleepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        line.actAsAUps();
        line.setValue("vAa", "0");
        monitor.setConfigReader([this] { return settings; });
        monitor.setEventLog([this](const QString& m) { logged << m; });
        settings.port = "ttyUSB0";
        settings.pollIntervalMs = 20;
    }

    FakeSerialLine line;
    Monitor monitor{line};
    RecordingView view{monitor};
    LinkSettings settings;
    QStringList logged;
};

// The adapter goes with the sleep and comes back with the resume: the poll
// the sleep cut off neither shows its half nor counts its unanswered waits.
TEST_F(MonitorSleepTest, APollCutOffByTheSleepIsDroppedAndItsWaitsTellNothingOfTheUps)
{
    monitor.scheduleStart();
    monitor.shutdownTick();
    QSignalSpy polled(&monitor, &Monitor::readingsPolled);
    ASSERT_TRUE(WaitFor([&] { return polled.count() == 1; }));

    qsizetype sentAtSleep = -1;
    QObject::connect(&line, &SerialLine::RxClusterEvent, &monitor, [&] {
        if (!monitor.PollRunning() || sentAtSleep >= 0 || line.sent.size() < 3) return;
        sentAtSleep = line.sent.size();
        monitor.systemSleeping();
        line.losePort();
    });
    ASSERT_TRUE(WaitFor([&] { return sentAtSleep >= 0 && !monitor.PollRunning(); }));
    EXPECT_EQ(line.sent.size(), sentAtSleep) << "the poll went on asking";
    EXPECT_EQ(polled.count(), 1);
    EXPECT_TRUE(monitor.Asleep());
    EXPECT_FALSE(monitor.DelayTimer().Enabled());

    const int opens = line.opens;
    const qsizetype sentBefore = line.sent.size();
    monitor.systemResumed();
    ASSERT_TRUE(WaitFor([&] { return polled.count() == 2; }));
    EXPECT_FALSE(monitor.Asleep());
    EXPECT_EQ(line.opens, opens + 1);
    EXPECT_EQ(line.sent.mid(sentBefore).count("?\r"), kVersionQueries);
    EXPECT_FALSE(view.calls.contains("silent")) << view.calls.join('\n').toStdString();
    EXPECT_FALSE(logged.join('|').contains("lost")) << logged.join('\n').toStdString();
    EXPECT_EQ(logged.filter("System").join('|'), "System going to sleep|System resumed");
    EXPECT_EQ(monitor.Readings().EventCode, 0);
}

} // namespace
