// The start-up and the poll cycle over an in-memory line with a scripted UPS.
#include "monitoring/Monitor.h"
#include "monitoring/ReadingsPoll.h"
#include "platform/MessagePump.h"
#include "support/FakeSerialLine.h"
#include "support/RecordingView.h"
#include "support/WaitFor.h"
#include "upsstate/ModelClass.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        line.actAsAUps();
        line.setValue("vDM", "Kavrin Online 1000");
        line.setValue("vI0U", "230");
        line.setValue("vAa", "0");
        monitor.setConfigReader([this] { return settings; });
        monitor.setEventLog([this](const QString& m) {
            if (logFails && m.contains(*logFails)) throw std::runtime_error("disk full");
            logged << m;
        });
        settings.port = "COM1";
        settings.pollIntervalMs = 20;
    }

    // The deferred start, without waiting the second for it.
    void start()
    {
        monitor.scheduleStart();
        monitor.shutdownTick();
    }

    QStringList sentCommands() const
    {
        QStringList out;
        for (const QByteArray& b : line.sent) out << QString::fromLatin1(b.chopped(1));
        return out;
    }

    FakeSerialLine line;
    Monitor monitor{line};
    RecordingView view{monitor};
    LinkSettings settings;
    QStringList logged;
    std::optional<QString> logFails; // lines with this text cannot be written
};

TEST_F(MonitorTest, DeferredStartConnectsIdentifiesAndPolls)
{
    monitor.scheduleStart();
    EXPECT_TRUE(monitor.StartPending());
    EXPECT_EQ(view.calls.mid(0, 3), (QStringList{"pane:KavrinUPS/win32/v1.00", "page:1",
                                                 "balloon:Connecting to UPS, please wait..."}));
    EXPECT_TRUE(monitor.ShutdownTimer().Enabled());

    monitor.shutdownTick();
    EXPECT_TRUE(monitor.Connected());
    EXPECT_TRUE(monitor.Started());
    EXPECT_FALSE(monitor.StartPending());
    EXPECT_FALSE(monitor.ShutdownTimer().Enabled());
    EXPECT_EQ(sentCommands(), (QStringList{"?", "?", "?", "vDM?", "vDS?", "vDV?", "vDm?"}));
    EXPECT_EQ(monitor.Identity().ModelClass, 2);
    EXPECT_TRUE(view.calls.contains("fit:600"));
    EXPECT_EQ(logged, (QStringList{"Connecting COM1", "Program started"}));
    EXPECT_EQ(view.status, "Connected"); // until the first poll
    const int restore = view.calls.indexOf("restoreWindows");
    EXPECT_GT(restore, view.calls.indexOf("page:0"));
    EXPECT_GT(restore, view.calls.indexOf("hideBalloon"));

    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(WaitFor([&] { return polls.count() == 1; }));
    const QStringList sent = sentCommands().mid(7);
    ASSERT_EQ(sent.size(), kMeasurementQueries + 1);
    EXPECT_EQ(sent.front(), "vIB?");
    EXPECT_EQ(sent.back(), "vAa?");
    EXPECT_EQ(monitor.Readings().InputVoltage, 230);

    // The stages of one poll, in order.
    const int polling = view.calls.indexOf("status:Polling UPS...");
    QStringList after = view.calls.mid(polling);
    after.erase(
        std::remove_if(after.begin(), after.end(), [](const QString& c) { return c.startsWith("pane:"); }),
        after.end());
    EXPECT_EQ(after.mid(0, 4),
              (QStringList{"status:Polling UPS...", "event:Normal operation", "status:Idle", "polled"}));
    // ... and the cycle goes on.
    EXPECT_TRUE(WaitFor([&] { return polls.count() == 2; }));
}

TEST_F(MonitorTest, FailedHandshakeShowsErrorAndDoesNotPoll)
{
    line.setReply("?", {{QByteArray("4.07\r")}, 2});
    start();
    EXPECT_FALSE(monitor.Connected());
    EXPECT_EQ(view.status, "Error!");
    EXPECT_TRUE(view.calls.contains("pane:IMV Protocol Version: 4.07"));
    EXPECT_TRUE(logged.contains("Unknown protocol or no Kavrin UPS connected!"));
    EXPECT_FALSE(monitor.DelayTimer().Enabled());
    EXPECT_EQ(sentCommands(), (QStringList{"?", "?", "?"})); // no identification
}

TEST_F(MonitorTest, PollDelayZeroNeverPolls)
{
    settings.pollIntervalMs = 0;
    start();
    ASSERT_TRUE(monitor.Connected());
    EXPECT_TRUE(monitor.DelayTimer().Enabled());
    EXPECT_FALSE(monitor.DelayTimer().isTicking());
}

TEST_F(MonitorTest, ASequenceWaitsForTheRunningPollAndHoldsThePollsUntilItsEnd)
{
    start();
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    // The user clicks on the UPS Settings page while a poll waits for a reply.
    bool clicked = false;
    bool pollRanBeneath = true;
    int pollsDuringSequence = -1;
    QObject::connect(&line, &SerialLine::RxClusterEvent, &monitor, [&] {
        if (!monitor.PollRunning() || clicked) return;
        clicked = true;
        monitor.runBetweenPolls([&] {
            pollRanBeneath = monitor.PollRunning();
            monitor.holdLine(true);
            const qsizetype before = polls.count();
            // A poll falls due and the ticks come while the sequence talks.
            monitor.pollFallsDue();
            MessagePump::WaitUntil([&] { return polls.count() > before; }, 300);
            pollsDuringSequence = int(polls.count() - before);
            monitor.holdLine(false);
        });
    });
    ASSERT_TRUE(WaitFor([&] { return pollsDuringSequence >= 0; }));
    EXPECT_FALSE(pollRanBeneath) << "the sequence ran inside the poll's reply wait";
    EXPECT_EQ(pollsDuringSequence, 0);
    EXPECT_EQ(polls.count(), 1);
    // The poll that fell due meanwhile runs at the sequence's end.
    EXPECT_TRUE(WaitFor([&] { return polls.count() == 2; }));
}

TEST_F(MonitorTest, PollDueInsideARunningPollWaitsForItsEnd)
{
    start();
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    // The poll delay runs out while a poll waits (a short delay, a slow UPS).
    bool toggled = false;
    QObject::connect(&line, &SerialLine::RxClusterEvent, &monitor, [&] {
        if (!monitor.PollRunning() || toggled) return;
        toggled = true;
        monitor.pollFallsDue();
        monitor.runDueStages(); // a tick inside the poll's wait
    });
    ASSERT_TRUE(WaitFor([&] { return polls.count() == 2; }));
    // Each poll ran whole before the next began.
    const QStringList sent = sentCommands().mid(7);
    ASSERT_GE(sent.size(), 2 * (kMeasurementQueries + 1));
    EXPECT_EQ(sent.at(kMeasurementQueries), "vAa?");
    EXPECT_EQ(sent.at(kMeasurementQueries + 1), "vIB?");
    EXPECT_EQ(view.count("status:Polling UPS..."), 2);
}

TEST_F(MonitorTest, ErrorInThePollStageIsReportedAndTheCycleGoesOn)
{
    // A crossed limit whose event log line cannot be written.
    line.setValue("vAa", "512");
    line.setValue("vBC", "50");
    monitor.setShutdown(true, "600");
    monitor.setPolicy({.MinBatteryCharge = 60});
    logFails = "Battery charge";
    start();
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(WaitFor([&] { return polls.count() == 2; }));
    EXPECT_EQ(view.errors.value(0), "disk full");
    EXPECT_TRUE(monitor.AutoPollTimer().Enabled());
}

TEST_F(MonitorTest, PollWhileDisconnectedSaysSoAndKeepsTheCycle)
{
    start();
    line.setReply("?", {{QByteArray("x\r")}, 2});
    monitor.connectToUps(); // a reconnect that fails
    ASSERT_FALSE(monitor.Connected());
    monitor.pollFallsDue(); // a poll that was already due
    monitor.runDueStages();
    EXPECT_EQ(view.status, "Not connected !");
    EXPECT_TRUE(monitor.DelayTimer().Enabled());
}

TEST_F(MonitorTest, OnlyTheSettingsPageBeforeTheDeferredStart)
{
    monitor.scheduleStart();
    EXPECT_FALSE(monitor.pageSelectable(Page::Status));
    EXPECT_FALSE(monitor.pageSelectable(Page::UpsSettings));
    EXPECT_TRUE(monitor.pageSelectable(Page::ProgramSettings));
    monitor.shutdownTick();
    EXPECT_TRUE(monitor.pageSelectable(Page::UpsSettings));
}

TEST_F(MonitorTest, EventCharacterIsReadAfterOneTimeOutAndLogged)
{
    start();
    line.setValue("vAa", "512");
    monitor.Link().setEventPending(true);
    monitor.runDueStages();
    EXPECT_EQ(monitor.Readings().EventCode, 512);
    EXPECT_EQ(logged.last(), "UPS Status changed from \"Normal operation\" to \"Input ok, On Battery\" !");
}

TEST_F(MonitorTest, AnEventCharacterWithoutANewCodeLogsNoChange)
{
    start(); // as at a start: the UPS sends the character, its code is the one already shown
    monitor.Link().setEventPending(true);
    monitor.runDueStages();
    EXPECT_EQ(monitor.Readings().EventCode, 0);
    EXPECT_TRUE(logged.filter("UPS Status changed").isEmpty()) << logged.join('\n').toStdString();
}

TEST_F(MonitorTest, APollDueDuringTheEventWaitRunsOnceTheCodeIsRead)
{
    // The new code goes to the followers as soon as it is read; a poll run
    // inside the event stage's wait would hold it back for the whole poll.
    // At a 20 ms poll delay one falls due in every wait.
    start();
    line.setValue("vAa", "512");
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    int pollsWhenRead = -1;
    QObject::connect(&monitor, &Monitor::eventCodeRead,
                     [&] { pollsWhenRead = static_cast<int>(polls.count()); });
    monitor.Link().setEventPending(true);
    monitor.runDueStages(); // returns once the event stage and the due poll are done
    EXPECT_EQ(pollsWhenRead, 0);
    EXPECT_EQ(polls.count(), 1);
    EXPECT_TRUE(
        logged.contains("UPS Status changed from \"Normal operation\" to \"Input ok, On Battery\" !"));
}

TEST(LinkRecoverySchedule, FiveSecondsForAMinuteThenHalfAMinute)
{
    const LinkRecovery::Schedule schedule;
    const struct {
        int goneForMs;
        int nextMs;
    } cases[] = {{0, 5000}, {59999, 5000}, {60000, 30000}, {3600000, 30000}};
    for (const auto& c : cases)
        EXPECT_EQ(schedule.NextAfter(std::chrono::milliseconds(c.goneForMs)).count(), c.nextMs)
            << c.goneForMs;
}

class MonitorRecoveryTest : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        monitor.setRetrySchedule(
            {std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(300)});
    }
};

TEST_F(MonitorRecoveryTest, APortLostWhileRunningComesBackAndPollingResumes)
{
    start();
    ASSERT_TRUE(monitor.Connected());
    line.sent.clear();
    line.losePort();
    EXPECT_TRUE(monitor.Recovering());
    ASSERT_TRUE(WaitFor([&] { return !monitor.Recovering(); }));
    // The handshake ran again, as at start, and the cycle goes on.
    EXPECT_EQ(sentCommands().mid(0, 4), (QStringList{"?", "?", "?", "vDM?"}));
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(WaitFor([&] { return polls.count() == 1; }));
    EXPECT_EQ(logged.count("COM: Port lost, retrying"), 1);
    EXPECT_EQ(logged.count("COM: Port back"), 1);
    EXPECT_EQ(logged.count("Connecting COM1"), 1); // the tries are quiet
}

TEST_F(MonitorRecoveryTest, AUpsThatDoesNotAnswerAtStartIsTriedUntilItDoes)
{
    line.setReply("?", {{QByteArray("\r")}, 2}); // switched on after the computer
    start();
    ASSERT_FALSE(monitor.Connected());
    EXPECT_TRUE(monitor.Recovering());
    // A few tries fail without filling the log.
    ASSERT_TRUE(WaitFor([&] { return line.sent.count("?\r") >= 9; }));
    EXPECT_EQ(logged.count("COM: Port lost, retrying"), 1);
    EXPECT_EQ(logged.count("Unknown protocol or no Kavrin UPS connected!"), 1);
    // A reply that is no protocol version is no answer of the UPS.
    const QRegularExpression liveness("^(silent|answering)$");
    EXPECT_EQ(view.calls.filter(liveness), QStringList{"silent"});

    line.answerVersionQuery();
    ASSERT_TRUE(WaitFor([&] { return monitor.Connected() && !monitor.Recovering(); }));
    EXPECT_EQ(view.calls.filter(liveness), (QStringList{"silent", "answering"}));
    EXPECT_EQ(monitor.Identity().Model, "Kavrin Online 1000");
    EXPECT_EQ(logged.count("COM: Port back"), 1);
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    EXPECT_TRUE(WaitFor([&] { return polls.count() == 1; }));
}

TEST_F(MonitorRecoveryTest, WhyThePortWillNotOpenIsLoggedOncePerReason)
{
    const QString missing = "Port /dev/ttyUSB0 does not exist: check the cable and the port name";
    const QString denied =
        "Port /dev/ttyUSB0: permission denied, user nobody must be a member of group dialout";
    line.setOpenFailure(missing);
    start();
    ASSERT_TRUE(monitor.Recovering());
    // Tries go on; the reason is logged once, and the pane shows it once too.
    ASSERT_TRUE(WaitFor([&] { return line.opens >= 5; }));
    EXPECT_EQ(logged.count("COM: Port lost, retrying"), 1);
    EXPECT_EQ(logged.count("COM: " + missing), 1);
    EXPECT_EQ(view.count("pane:COM: " + missing), 1);
    line.setOpenFailure(denied); // someone changed the device's rights
    ASSERT_TRUE(WaitFor([&] { return logged.contains("COM: " + denied); }));
    line.setOpenFailure({});
    ASSERT_TRUE(WaitFor([&] { return monitor.Connected() && !monitor.Recovering(); }));
    EXPECT_EQ(logged.count("COM: " + denied), 1);
    EXPECT_EQ(logged.count("COM: Port back"), 1);
}

TEST_F(MonitorRecoveryTest, AReconnectByHandOrTheExitEndsTheTries)
{
    start();
    line.losePort();
    monitor.connectToUps(); // "Save all settings && Reconnect"
    EXPECT_FALSE(monitor.Recovering());
    EXPECT_TRUE(monitor.Connected());
    line.losePort();
    monitor.Stop();
    EXPECT_FALSE(monitor.Recovering());
    line.sent.clear();
    EXPECT_FALSE(WaitFor([&] { return !line.sent.isEmpty(); }, 300));
}

} // namespace

namespace {

QStringList Notices(const QStringList& calls)
{
    QStringList out;
    for (const QString& call : calls)
        if (call.startsWith("notice:")) out << call.mid(7);
    return out;
}

// A count held for a UPS that fell silent on battery has not stopped for
// good, and the notice must not say the computer stays on.
TEST_F(MonitorRecoveryTest, ACountHeldForASilentUpsOnBatteryIsNoticedAsHeld)
{
    start();
    monitor.setPolicy({.LostOnBatterySeconds = 60});
    line.setValue("vAa", "512");
    monitor.setShutdown(true, "100");
    ASSERT_TRUE(WaitFor([&] { return monitor.Countdown().Counting(); }));
    view.calls.clear();
    line.setOpenFailure(QStringLiteral("Port COM1 does not exist"));
    line.losePort();
    ASSERT_TRUE(WaitFor([&] { return monitor.Countdown().Suspended(); }));
    EXPECT_TRUE(Notices(view.calls)
                    .contains("Shutdown countdown held: The UPS does not answer. The count goes on, "
                              "with this time counted, if it answers on battery within 60 seconds."))
        << Notices(view.calls).join('\n').toStdString();
    EXPECT_FALSE(Notices(view.calls).contains("Shutdown countdown stopped: The computer stays on."));
}

// Pulled out in the middle of a poll: what the poll read before the loss is
// no answer, and the port coming back is none either.
TEST_F(MonitorRecoveryTest, APortPulledOutDuringAPollIsOneNoticeUntilTheUpsReallyAnswers)
{
    const QString silent = "UPS not answering: The UPS does not answer; its readings are unknown.";
    const QString again = "UPS answering again: The UPS answers again.";
    start();
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(WaitFor([&] { return polls.count() >= 1; }));
    view.calls.clear();
    line.setOpenFailure(QStringLiteral("Port COM1 does not exist"));
    bool pulled = false;
    QObject::connect(&line, &SerialLine::RxClusterEvent, &monitor, [&] {
        if (!monitor.PollRunning() || pulled) return;
        pulled = true;
        line.losePort();
    });
    const int opens = line.opens;
    ASSERT_TRUE(WaitFor([&] { return pulled && !monitor.PollRunning() && line.opens >= opens + 3; }));
    EXPECT_EQ(Notices(view.calls), QStringList{silent});
    EXPECT_EQ(monitor.Answering(), false);

    line.setOpenFailure({});
    ASSERT_TRUE(WaitFor([&] { return monitor.Connected() && !monitor.Recovering(); }));
    EXPECT_EQ(Notices(view.calls), (QStringList{silent, again}));
    EXPECT_EQ(view.calls.filter(QRegularExpression("^(silent|answering)$")),
              (QStringList{"silent", "answering"}));
    // Told once the handshake was answered, not when the port opened.
    EXPECT_GT(view.calls.indexOf("answering"), view.calls.indexOf("tx:?\r"));
}

TEST_F(MonitorRecoveryTest, PowerEventsAreNoticesUnlessTurnedOff)
{
    start();
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(WaitFor([&] { return polls.count() >= 1; }));
    line.setValue("vAa", "512");
    monitor.setShutdown(true, "100");
    ASSERT_TRUE(WaitFor([&] { return monitor.Countdown().Counting(); }));
    line.setValue("vAa", "0");
    ASSERT_TRUE(WaitFor([&] { return !monitor.Countdown().Counting(); }));
    line.losePort();
    ASSERT_TRUE(WaitFor([&] { return !monitor.Recovering(); }));
    const int before = polls.count();
    ASSERT_TRUE(WaitFor([&] { return polls.count() > before; }));
    EXPECT_EQ(
        Notices(view.calls),
        (QStringList{
            "UPS status changed: From \"Normal operation\" to \"Input ok, On Battery\"",
            "Shutdown countdown started: The computer shuts down in 100 seconds unless the power comes back.",
            "UPS status changed: From \"Input ok, On Battery\" to \"Normal operation\"",
            "Shutdown countdown stopped: The computer stays on.",
            "UPS not answering: The UPS does not answer; its readings are unknown.",
            "UPS answering again: The UPS answers again.",
        }));

    view.calls.clear();
    monitor.setPolicy({.Notifications = false});
    line.setValue("vAa", "512");
    ASSERT_TRUE(WaitFor([&] { return monitor.Countdown().Counting(); }));
    // Off for the desktop and the console, which ask ShowsNotice(), but for
    // the test notice; still given for the EventCommand and the history.
    EXPECT_FALSE(monitor.ShowsNotice(PowerNotice::StatusChanged));
    EXPECT_TRUE(monitor.ShowsNotice(PowerNotice::Test));
    EXPECT_FALSE(Notices(view.calls).isEmpty());
}

} // namespace

namespace {

TEST_F(MonitorTest, NothingTicksBetweenPollsWithNothingDue)
{
    settings.pollIntervalMs = 400;
    start();
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(polls.wait(3000));
    // From one poll's end to the next, only the tick that runs the poll.
    const int before = monitor.AutoPollTimer().Fires();
    EXPECT_TRUE(monitor.AutoPollTimer().Idle());
    ASSERT_TRUE(polls.wait(3000));
    EXPECT_EQ(monitor.AutoPollTimer().Fires() - before, 1);

    // A countdown to start is work: the tick comes for it, and sleeps again after.
    line.setValue("vAa", "512");
    ASSERT_TRUE(polls.wait(3000));
    monitor.setShutdown(true, "100");
    ASSERT_TRUE(WaitFor([&] { return monitor.Countdown().Counting(); }));
    EXPECT_TRUE(WaitFor([&] { return monitor.AutoPollTimer().Idle(); }));
}

TEST_F(MonitorTest, ThePollShowsItsLastCommandAndReplyOnce)
{
    start();
    view.calls.clear();
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(polls.wait(3000));
    EXPECT_EQ(view.calls.filter(QRegularExpression("^tx:")).size(), 1);
    EXPECT_EQ(view.calls.filter(QRegularExpression("^rx:")).size(), 1);
    EXPECT_EQ(view.calls.filter(QRegularExpression("^tx:")).value(0), "tx:vAa?\r"); // the command as sent
}

} // namespace
