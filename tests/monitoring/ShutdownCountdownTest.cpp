// The automatic shutdown over an in-memory line: the countdown's start, stop,
// ticks, wrap-around and power-off requests, driven tick by tick.
#include "monitoring/ShutdownCountdown.h"
#include "monitoring/Monitor.h"
#include "support/FakeSerialLine.h"
#include "support/RecordingView.h"
#include "support/WaitFor.h"
#include "upsstate/CodeTables.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class ShutdownCountdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        line.actAsAUps();
        line.setValue("vAa", "0");
        settings.port = "COM1";
        settings.pollIntervalMs = 3000;
        monitor.setConfigReader([this] { return settings; });
        monitor.setEventLog([this](const QString& m) {
            if (logFails) throw std::runtime_error("event log full");
            logged << m;
        });
        monitor.setPowerOff([this](const std::function<void(bool)>&) { ++powerOffs; });
        monitor.setShutdown(true, "2");
        monitor.scheduleStart();
        monitor.shutdownTick(); // the deferred start
    }

    // The UPS reports an event code through its event character; the event
    // stage and the control stage of one 100 ms tick act on it (the stage
    // waits one reply time-out first).
    void event(const char* code)
    {
        line.setValue("vAa", code);
        monitor.Link().setEventPending(true);
        monitor.runDueStages();
    }
    // The same code seen by a poll instead, without the wait: the control
    // stage of the next tick acts on it.
    void polled(const char* code)
    {
        line.setValue("vAa", code);
        monitor.pollFallsDue();
        monitor.runDueStages();
        monitor.runDueStages();
    }
    void tick() { monitor.shutdownTick(); }
    QStringList pane() const { return view.calls.filter(QRegularExpression("^pane:(Starting|Stopping)")); }
    int lines(const QString& text) const { return logged.count(text); }

    FakeSerialLine line;
    Monitor monitor{line};
    RecordingView view{monitor};
    LinkSettings settings;
    QStringList logged;
    int powerOffs = 0;
    bool logFails = false;
};

TEST_F(ShutdownCountdownTest, MainsFailureCountsDownPowersOffAndAsksAgainAfterTheWrap)
{
    event("512");
    EXPECT_EQ(pane(), QStringList{"pane:Starting ShutDownTimer: 2 seconds"});
    EXPECT_TRUE(view.calls.contains("page:0"));
    EXPECT_TRUE(monitor.ShutdownTimer().Enabled());
    EXPECT_EQ(monitor.DelayTimer().Interval(), 500);
    EXPECT_EQ(lines("UPS Status changed from \"Normal operation\" to \"Input ok, On Battery\" !"), 1);

    tick();
    EXPECT_EQ(powerOffs, 0);
    EXPECT_TRUE(view.calls.contains("progress:1/2"));
    tick();
    EXPECT_EQ(powerOffs, 1);
    EXPECT_EQ(lines("Initiating shutdown after 2 seconds..."), 1);
    // The computer is still running: the bar starts over and asks again.
    tick();
    EXPECT_TRUE(view.calls.endsWith("progress:0/2"));
    tick();
    tick();
    EXPECT_EQ(powerOffs, 2);
    EXPECT_TRUE(monitor.ShutdownTimer().Enabled());
}

TEST_F(ShutdownCountdownTest, StartAndStopByEventCode)
{
    struct Step {
        const char* code;
        bool counting;
        int delayMs;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList pane;
    };
    const Case cases[] = {
        {"back to normal",
         {{"512", true, 500}, {"0", false, 3000}},
         {"pane:Starting ShutDownTimer: 2 seconds", "pane:Stopping ShutDownTimer"}},
        {"self-test running starts it", {{"8388608", true, 500}}, {"pane:Starting ShutDownTimer: 2 seconds"}},
        {"no reply (-1) stops it",
         {{"512", true, 500}, {"garbled", false, 3000}},
         {"pane:Starting ShutDownTimer: 2 seconds", "pane:Stopping ShutDownTimer"}},
        {"code 1 starts nothing", {{"1", false, 3000}}, {}},
        {"another event while counting changes nothing",
         {{"512", true, 500}, {"546", true, 500}},
         {"pane:Starting ShutDownTimer: 2 seconds"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        polled("0");
        view.calls.clear();
        for (const Step& s : c.steps) {
            polled(s.code);
            EXPECT_EQ(monitor.ShutdownTimer().Enabled(), s.counting) << s.code;
            EXPECT_EQ(monitor.DelayTimer().Interval(), s.delayMs) << s.code;
            if (!s.counting) {
                EXPECT_EQ(monitor.Countdown().Position(), 0) << s.code; // the bar back to 0
            }
        }
        EXPECT_EQ(pane(), c.pane);
    }
    EXPECT_EQ(powerOffs, 0);
}

TEST_F(ShutdownCountdownTest, NoReplyToTheReReadStopsTheCountInTheSameTick)
{
    polled("512");
    ASSERT_TRUE(monitor.ShutdownTimer().Enabled());
    line.setReply("vAa?", {{}, 5}); // the UPS stays silent
    monitor.Link().setEventPending(true);
    monitor.runDueStages();
    EXPECT_EQ(monitor.Readings().EventCode, std::nullopt);
    EXPECT_EQ(logged.last(),
              "UPS Status changed from \"Input ok, On Battery\" to \"N/A (lost communication)\" !");
    EXPECT_FALSE(monitor.ShutdownTimer().Enabled());
}

TEST_F(ShutdownCountdownTest, DelayZeroPowersOffAtTheFirstTick)
{
    monitor.setShutdown(true, "0");
    polled("512");
    tick();
    EXPECT_EQ(powerOffs, 1);
}

TEST_F(ShutdownCountdownTest, UntickingTheBoxWhileCountingDoesNotStopIt)
{
    polled("512");
    monitor.setShutdown(false, "2");
    polled("0"); // the event clears, but nobody looks any more
    EXPECT_TRUE(monitor.ShutdownTimer().Enabled());
    tick();
    tick();
    EXPECT_EQ(powerOffs, 1);
}

TEST_F(ShutdownCountdownTest, AnInvalidDelayIsSaidOnceAndPollingGoesOn)
{
    for (const char* text : {"abc", "-5", ""}) {
        SCOPED_TRACE(text);
        monitor.setShutdown(true, text);
        polled("512");
        for (int i = 0; i < 20; ++i) monitor.runDueStages();
        EXPECT_FALSE(monitor.ShutdownTimer().Enabled());
        EXPECT_EQ(lines(QStringLiteral("Invalid shutdown delay: ") + text), 1);
        EXPECT_TRUE(view.errors.isEmpty());
        polled("0");
    }
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    monitor.pollFallsDue();
    monitor.runDueStages();
    EXPECT_EQ(polls.count(), 1);
}

TEST_F(ShutdownCountdownTest, AnEventLogThatCannotBeWrittenDoesNotHoldThePowerOffBack)
{
    polled("512");
    logFails = true;
    tick();
    tick();
    EXPECT_EQ(powerOffs, 1);
    EXPECT_EQ(view.errors.value(0), "event log full");
}

TEST_F(ShutdownCountdownTest, AStopThatArrivesDuringTheTicksDispatchIsHonoured)
{
    monitor.setShutdown(true, "0");
    polled("512");
    // The stop comes in while the tick lets pending messages through.
    line.setValue("vAa", "0");
    QTimer::singleShot(0, &monitor, [this] { polled("0"); });
    tick();
    EXPECT_FALSE(monitor.ShutdownTimer().Enabled());
    EXPECT_EQ(powerOffs, 0);
}

TEST_F(ShutdownCountdownTest, AnExitDuringTheEventStagesWaitStartsNoCountdown)
{
    QTimer::singleShot(100, &monitor, [this] { monitor.Stop(); }); // SIGTERM in the wait
    event("512");
    EXPECT_FALSE(monitor.ShutdownTimer().Enabled());
    EXPECT_TRUE(pane().isEmpty());
}

TEST_F(ShutdownCountdownTest, EventCharactersDuringTheEventStageAreHandledAfterItInOrder)
{
    // A peer that keeps sending event characters: each one arrives while the
    // stage waits, and the tick that delivers it must not start a stage
    // inside the running one.
    // Five characters in the first half second of the wait, so none lands in
    // front of the re-read's reply (that would read as no reply at all).
    QTimer flood;
    int sent = 0;
    QObject::connect(&flood, &QTimer::timeout, &monitor, [&] {
        if (++sent == 5) flood.stop();
        line.deliver({"!"}, 0);
    });
    QObject::connect(&line, &SerialLine::RxEventCharEvent, &monitor, [this] { monitor.runDueStages(); });
    flood.start(100);
    line.setValue("vAa", "512");
    monitor.Link().setEventPending(true);
    monitor.runDueStages(); // one stage, with characters arriving throughout its wait
    EXPECT_EQ(logged.filter("UPS Status changed").size(), 1);
    EXPECT_TRUE(monitor.Link().EventPending()); // left for the next stage

    line.setValue("vAa", "0");
    flood.stop();
    monitor.runDueStages();
    const QStringList changes = logged.filter("UPS Status changed");
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0], "UPS Status changed from \"Normal operation\" to \"Input ok, On Battery\" !");
    EXPECT_EQ(changes[1], "UPS Status changed from \"Input ok, On Battery\" to \"Normal operation\" !");
}

// A UPS that falls silent stops the count; one that answers again still on
// battery within the resume window (LostOnBatterySeconds) has it resume,
// with the silence counted as time on battery. The count alone, on a clock
// of the test's.
class CountdownAcrossSilence : public ::testing::Test {
protected:
    // One step of a case: a poll's event code and output status (-1 each
    // for silence), seconds of ticks, or seconds that pass without a tick.
    struct Step {
        enum { Poll, Ticks, Pass } what;
        int a = 0;
        int b = 3; // the output status of a poll: 3 on line, 5 on battery
    };
    static Step poll(int code, int status = 3) { return {Step::Poll, code, status}; }
    static Step ticks(int seconds) { return {Step::Ticks, seconds}; }
    static Step pass(int seconds) { return {Step::Pass, seconds}; }
    static Step silence() { return {Step::Poll, -1, -1}; }

    void run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            switch (step.what) {
            case Step::Poll: {
                // -1 stands for no reply here.
                const auto reading = [](int v) { return v == -1 ? Reading() : Reading(v); };
                TUpsReadings r;
                r.EventCode = reading(step.a);
                r.OutputStatus = reading(step.b);
                countdown.Control(r);
                break;
            }
            case Step::Ticks:
                for (int i = 0; i < step.a; ++i) {
                    nowMs += 1000;
                    countdown.Tick();
                }
                break;
            case Step::Pass: nowMs += step.a * 1000; break;
            }
        }
    }

    IntervalTimer shutdownTimer{1000};
    IntervalTimer delayTimer{3000};
    QStringList pane;
    int powerOffs = 0;
    qint64 nowMs = 1'000'000;
    ShutdownCountdown countdown{shutdownTimer,
                                delayTimer,
                                {[this](const QString& line) { pane << line; },
                                 [](const QString&) {},
                                 [](int, int) {},
                                 [] {},
                                 [] {},
                                 [this] { ++powerOffs; },
                                 [] { return 3000; },
                                 {}},
                                [this] { return nowMs; }};
};

TEST_F(CountdownAcrossSilence, ResumesOnlyOnBatteryWithinTheWindow)
{
    struct Case {
        const char* name;
        int windowSeconds;
        std::vector<Step> steps; // after a count of 20 s started on battery and ran 5 s
        QStringList pane;        // after "Starting ShutDownTimer: 20 seconds"
        int powerOffs;
    };
    const QString stop = "Stopping ShutDownTimer";
    const QString fresh = "Starting ShutDownTimer: 20 seconds";
    const Case cases[] = {
        {"back on battery within the window: the silence counts",
         60,
         {silence(), pass(4), poll(512), ticks(10)},
         {stop, "Resuming ShutDownTimer: 11 seconds left"},
         0},
        {"... and the count ends when it would have without the silence",
         60,
         {silence(), pass(4), poll(512), ticks(11)},
         {stop, "Resuming ShutDownTimer: 11 seconds left"},
         1},
        {"a silence longer than the time left: the power-off at once",
         60,
         {silence(), pass(50), poll(512)},
         {stop, "Resuming ShutDownTimer: 0 seconds left"},
         1},
        {"... asked again like any other after the bar's wrap",
         60,
         {silence(), pass(50), poll(512), ticks(21)},
         {stop, "Resuming ShutDownTimer: 0 seconds left"},
         2},
        {"on battery by the output status alone",
         60,
         {silence(), pass(4), poll(0x222, 5)},
         {stop, "Resuming ShutDownTimer: 11 seconds left"},
         0},
        {"a poll cut short by the loss (status read, no code) is silence too",
         60,
         {poll(-1, 3), pass(2), poll(512)},
         {stop, "Resuming ShutDownTimer: 13 seconds left"},
         0},
        {"back after the window: a new count", 60, {silence(), pass(60), poll(512)}, {stop, fresh}, 0},
        {"back on mains: nothing left to resume",
         60,
         {silence(), pass(2), poll(0), poll(512)},
         {stop, fresh},
         0},
        {"the window off (LostOnBatterySeconds=0): every stop is final",
         0,
         {silence(), pass(2), poll(512)},
         {stop, fresh},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run({poll(0)});
        countdown.setEnabled(true);
        countdown.setDelayText("20");
        countdown.setResumeWindow(std::chrono::seconds(c.windowSeconds));
        pane.clear();
        powerOffs = 0;
        run({poll(512), ticks(5)});
        ASSERT_EQ(pane, QStringList{fresh});
        pane.clear();
        run(c.steps);
        EXPECT_EQ(pane, c.pane);
        EXPECT_EQ(powerOffs, c.powerOffs);
        run({poll(0)});
    }
}

TEST_F(CountdownAcrossSilence, ACountThatBeganOnMainsStopsForGoodWhenTheUpsFallsSilent)
{
    countdown.setEnabled(true);
    countdown.setDelayText("20");
    countdown.setResumeWindow(std::chrono::seconds(60));
    run({poll(kEventTestRunning, 3), ticks(5), silence(), pass(1), poll(kEventTestRunning, 3)});
    EXPECT_EQ(pane, (QStringList{"Starting ShutDownTimer: 20 seconds", "Stopping ShutDownTimer",
                                 "Starting ShutDownTimer: 20 seconds"}));
}

} // namespace
