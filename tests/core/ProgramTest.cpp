// The program without any window: its start-up, cycle, files and exit
// against upssim, and the page events and handlers a front end relies on.
#include "core/Program.h"
#include "support/FakeSerialLine.h"
#include "support/Files.h"
#include "support/FullDescriptorTable.h"
#include "support/NoLoginManager.h"
#include "support/RecordingPowerOff.h"
#include "support/RecordingView.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"
#include "upslink/CommandLink.h"
#include "upslink/QtSerialLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The real serial adapter and upssim.
class ProgramOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        // The simulator's port name is known only at run time, so the INI is written here. It has
        // to be in place before start(), which makes the program read it.
        writeFile(dir.filePath("KavrinUPS.ini"),
                  "[COMM]\r\nPort=" + sim.portName().toLatin1() + "\r\nExtraDelay=20\r\n");
        view.watch(program);
        // The program was given no PowerOffCommand, so a request that came by mistake would land
        // in this recorder, where TearDown counts it.
        program.setPowerOff(&powerOff);
    }

    void TearDown() override { EXPECT_EQ(powerOff.requests, 0); } // no exit ever powers off

    void start()
    {
        program.Start();
        // Start() alone sends nothing to the UPS; connecting is left to the shutdown timer's first
        // tick, which is called here directly. After this a test can check Connected() at once.
        program.monitor().shutdownTick(); // the deferred start, without the wait
    }

    NoLoginManager noLogind;
    UpsSimProcess sim{{"--baud", "0", "--trace"}};
    QTemporaryDir dir;
    // Built from dir.path(), so dir must be declared above it. Members are destroyed in reverse,
    // which also keeps the folder in place until the program is gone.
    Program program{dir.path()};
    RecordingView view;
    RecordingPowerOff powerOff;
};

TEST_F(ProgramOverPty, EveryNoticeRunsTheEventCommandWithTheNoticeInItsEnvironment)
{
    // With the desktop's notices off: the command hears of every one anyway.
    const QString out = dir.filePath("notices.txt");
    // The file path follows the quoted script and so becomes its $0. Each notice appends its own
    // block of KAVRIN_ variables, so told() grows with the notices and a later wait can look for a
    // later one.
    writeFile(dir.filePath("KavrinUPS.ini"),
              "[COMM]\r\nPort=" + sim.portName().toLatin1() +
                  "\r\nExtraDelay=20\r\n[Policy]\r\nNotifications=0\r\n"
                  "[Main]\r\nEventCommand=sh -c 'env | grep ^KAVRIN_ | sort >> \"$0\"' " +
                  out.toUtf8() + "\r\n");
    const auto told = [&] { return QString::fromUtf8(readFile(out)); };
    start();
    ASSERT_TRUE(program.monitor().Connected());
    ASSERT_TRUE(sim.command("set vBC 82"));
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return told().contains("KAVRIN_NOTICE=power-event"); }, 10000))
        << told().toStdString();
    // The line end is part of what is searched for, so KAVRIN_EVENT_CODE=512 would not be
    // satisfied by a longer number such as 5120.
    for (const char* line : {"KAVRIN_TITLE=UPS status changed",
                             "KAVRIN_TEXT=From \"Normal operation\" to \"Input ok, On Battery\"",
                             "KAVRIN_UPS=Kavrin Online 1000", "KAVRIN_EVENT_CODE=512", "KAVRIN_ON_BATTERY=1"})
        EXPECT_TRUE(told().contains(QString::fromUtf8(line) + '\n')) << line << "\n" << told().toStdString();

    program.sendTestNotice();
    EXPECT_TRUE(WaitFor([&] { return told().contains("KAVRIN_NOTICE=test\n"); }, 10000));
    program.Exit();
}

TEST_F(ProgramOverPty, StartsPollsAndKeepsItsFilesInItsFolder)
{
    start();
    ASSERT_TRUE(program.monitor().Connected());
    EXPECT_TRUE(view.calls.contains("settings:" + sim.portName()));
    EXPECT_TRUE(view.calls.contains("identity:Kavrin Online 1000"));
    EXPECT_TRUE(view.calls.contains("pane:IMV Protocol Version: 4.06 3.00"));

    QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
    // Unlike pollOnce() further down, this lets the program's own timers bring the first poll
    // while WaitFor runs the event loop.
    ASSERT_TRUE(WaitFor([&] { return polls.count() == 1; }));
    const QByteArray status = readFile(dir.filePath("statuslog.csv"));
    // One poll makes a file of 23 lines. The count is checked again after several polls in the
    // recovery test, where a file that was appended to would show 46 or more.
    EXPECT_EQ(status.count("\r\n"), 23);
    EXPECT_TRUE(status.contains("2;;Model;Kavrin Online 1000\r\n"));
    EXPECT_EQ(view.count("polled"), 1);

    program.Exit();
    EXPECT_FALSE(program.line().Active());
    const QByteArray log = readFile(dir.filePath("eventlog.txt"));
    EXPECT_TRUE(log.contains(": Connecting " + sim.portName().toLatin1() + "\r\n"));
    EXPECT_TRUE(log.contains(": Program started\r\n"));
    EXPECT_TRUE(log.endsWith(": Program Exit\r\n"));
    // The pane got every event log line as well.
    EXPECT_TRUE(view.calls.last().endsWith(": Program Exit"));
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(ProgramOverPty, ExitDuringAReplyWaitEndsThePollWithoutShowingOrWritingIt)
{
    start();
    // The reply to vBU is held back so long that the Exit() below falls inside the wait for it.
    ASSERT_TRUE(sim.command("slow vBU 3000"));
    // The simulator's trace says vBU was asked; its reply is still on its way.
    QObject::connect(&sim.process(), &QProcess::readyReadStandardOutput, &program, [&] {
        // The handler runs on any output of the simulator, also for earlier commands, so it checks
        // that a poll is running, that the link is waiting and that vBU was asked. ExitRequested()
        // keeps it from calling Exit() a second time.
        if (program.monitor().PollRunning() && program.monitor().Link().isWaiting() &&
            !program.ExitRequested() && sim.receivedCommands().contains("vBU?"))
            program.Exit();
    });
    ASSERT_TRUE(WaitFor([&] { return program.ExitRequested(); }));
    // Exit() is called from within the poll's own wait and cannot finish the poll there. It sets
    // the request, and the poll ends once control is back in it, hence two waits.
    ASSERT_TRUE(WaitFor([&] { return !program.monitor().PollRunning(); }));
    EXPECT_EQ(view.count("polled"), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("statuslog.csv")));
    // Nothing is sent or logged after the exit.
    const QByteArray log = readFile(dir.filePath("eventlog.txt"));
    EXPECT_TRUE(log.endsWith(": Program Exit\r\n")) << log.toStdString();
    // indexOf gives -1 when nothing matches, and mid(-1 + 1) would then go through the calls from
    // the very first, so the position is asserted before it is used.
    const qsizetype exitAt = view.calls.indexOf(QRegularExpression(".*: Program Exit$"));
    ASSERT_GE(exitAt, 0);
    for (const QString& call : view.calls.mid(exitAt + 1))
        EXPECT_FALSE(call.startsWith("pane:")) << call.toStdString();
}

// A UPS pulled out and put back under the same name, as a USB serial adapter.
class RecoveryOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        writeFile(dir.filePath("KavrinUPS.ini"),
                  "[COMM]\r\nPort=" + link.toLatin1() + "\r\nExtraDelay=20\r\n");
        view.watch(program);
        // Short retries keep the tests quick. They are set before Start(), so no attempt runs on
        // the normal schedule. The deferred start is not triggered here: each test calls
        // shutdownTick() itself, after preparing the simulator or the INI.
        program.monitor().setRetrySchedule({std::chrono::milliseconds(200), std::chrono::milliseconds(500),
                                            std::chrono::milliseconds(2000)});
        program.Start();
    }
    // Reads the file anew at each call, so it can be polled inside WaitFor.
    QByteArray eventLog() const { return readFile(dir.filePath("eventlog.txt")); }

    // The port name holds at most 10 characters.
    QString link = QStringLiteral("/tmp/kr%1").arg(QCoreApplication::applicationPid() % 1000);
    NoLoginManager noLogind;
    // Takes link, so link has to be declared above it. The fixed part /tmp/kr has 7 characters and
    // the remainder adds at most 3: process 41234 gets /tmp/kr234, just 10.
    UpsSimProcess sim{{"--baud", "0", "--trace", "--link", link}};
    QTemporaryDir dir;
    Program program{dir.path()};
    RecordingView view;
};

TEST_F(RecoveryOverPty, APortPulledDuringAPollComesBackAndPollingResumes)
{
    program.monitor().shutdownTick();
    ASSERT_TRUE(program.monitor().Connected());
    QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
    // The delayed reply leaves a stretch of the poll in which the port can be pulled while the
    // program is waiting.
    ASSERT_TRUE(sim.command("slow vBU 500"));
    // Pulled while the poll waits for the battery voltage.
    bool pulled = false;
    QObject::connect(&sim.process(), &QProcess::readyReadStandardOutput, &program, [&] {
        // Output keeps coming after the pull, and receivedCommands() goes on containing vBU?, so
        // without the flag each further piece of output during a poll would pull the port again.
        if (!pulled && program.monitor().PollRunning() && sim.receivedCommands().contains("vBU?")) {
            pulled = true;
            sim.process().write("replug 300\n");
        }
    });
    ASSERT_TRUE(WaitFor([&] { return eventLog().contains(": COM: Port back\r\n"); }, 15000));
    // Checked after the wait, to make sure that the loss came from the pull in the middle of a
    // poll.
    ASSERT_TRUE(pulled);
    // Forgets what was asked before the loss, so that the vAa? looked for at the end must come
    // from after the port was back.
    sim.clearReceived();
    const int before = polls.count();
    // Two more polls, because the first to finish may be one that was already under way when the
    // count was taken; the second then shows that the cycle goes on.
    ASSERT_TRUE(WaitFor([&] { return polls.count() >= before + 2; }, 10000));
    EXPECT_EQ(eventLog().count(": COM: Port lost, retrying\r\n"), 1);
    EXPECT_EQ(eventLog().count(": COM: Port back\r\n"), 1);
    // Still the 23 lines of a single poll although several have run: each poll replaces the status
    // file.
    EXPECT_EQ(readFile(dir.filePath("statuslog.csv")).count("\r\n"), 23);
    EXPECT_TRUE(sim.receivedCommands().contains("vAa?"));
}

// A UPS on a USB adapter that keeps dropping off during a mains failure:
// each drop stops the count (no reply), and each return on battery resumes
// it with the time gone by, so the power-off comes when the count says, not
// never. A count that started over at each return would not reach its end
// between two drops.
TEST_F(RecoveryOverPty, ACountdownOnBatteryGoesOnAcrossLinkDrops)
{
    const QString recorder = writePowerOffRecorder(dir.path());
    // Rewritten after Start() but before the tick, which works because the deferred start reads
    // the file. The silence limit of 60 s lies far beyond the 15 s allowed for the power-off
    // below, so that limit cannot be what caused it.
    writeFile(dir.filePath("KavrinUPS.ini"),
              "[COMM]\r\nPort=" + link.toLatin1() +
                  "\r\nExtraDelay=20\r\n[Main]\r\nSystemShutDownEnabled=1\r\nSystemShutDownDelay=4\r\n"
                  "PowerOffCommand=" +
                  recorder.toLocal8Bit() + " now\r\n[Policy]\r\nLostOnBatterySeconds=60\r\n");
    program.monitor().shutdownTick();
    ASSERT_TRUE(program.monitor().Connected());
    ASSERT_TRUE(sim.command("event 512"));
    // The count must be running before the first drop, or there would be nothing to resume.
    ASSERT_TRUE(WaitFor([&] { return program.monitor().Countdown().Counting(); }, 10000));
    // The first drop at once, then one every 2 s: never 4 s in one stretch.
    QTimer drops;
    // Each drop takes the port away for a moment, and the next follows 2 s after the one before. A
    // count of 4 s that began again at each return would have less than 2 s to run and would never
    // end.
    QObject::connect(&drops, &QTimer::timeout, &program, [&] { sim.process().write("replug 300\n"); });
    sim.process().write("replug 300\n");
    drops.start(2000);
    // Compares just the start of the file, since the computer stays on and the command may have
    // run more than once by the time it is read.
    ASSERT_TRUE(WaitFor([&] { return readFile(dir.filePath("poweroff.log")).startsWith("now\n"); }, 15000))
        << view.calls.filter("pane:").join('\n').toStdString() << sim.lines().join('\n').toStdString();
    drops.stop();
    // A return on battery writes a Resuming line; a second Starting line would mean that the count
    // had begun afresh.
    EXPECT_EQ(view.calls.filter("pane:Starting ShutDownTimer").size(), 1)
        << view.calls.filter("pane:").join('\n').toStdString() << sim.lines().join('\n').toStdString();
    // The seconds left must lie between 0 and the configured 4, and at least one drop must have
    // ended in a resume.
    EXPECT_GE(
        view.calls.filter(QRegularExpression("^pane:Resuming ShutDownTimer: [0-4] seconds left$")).size(), 1)
        << view.calls.filter(QRegularExpression("ShutDownTimer|Port|shutdown")).join('\n').toStdString();
    EXPECT_GE(eventLog().count(": COM: Port lost, retrying\r\n"), 1);
    // The two places word a loss differently: the event log has "Port lost, retrying", and the
    // pane also gets the cause in brackets.
    EXPECT_FALSE(eventLog().contains("Port lost (")) << "the pane's loss line, not the event log's";
    EXPECT_TRUE(view.calls.contains("pane:COM: Error: Port lost (the device hung up)"))
        << view.calls.filter("Port lost").join('\n').toStdString();
}

TEST_F(RecoveryOverPty, AUpsSwitchedOnAfterTheComputerIsConnectedWhenItAnswers)
{
    // Muted before the deferred start, so the first handshake finds the port open but gets no
    // answer.
    ASSERT_TRUE(sim.command("mute *"));
    program.monitor().shutdownTick();
    ASSERT_FALSE(program.monitor().Connected());
    ASSERT_TRUE(sim.command("unmute *"));
    ASSERT_TRUE(WaitFor([&] { return program.monitor().Connected(); }, 15000));
    QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
    EXPECT_TRUE(WaitFor([&] { return polls.count() >= 1; }, 10000));
    // The retries that fail until the UPS answers add no further complaint. The return is logged
    // as Port back even though the port itself was there all along.
    EXPECT_EQ(eventLog().count(": Unknown protocol or no Kavrin UPS connected!\r\n"), 1);
    EXPECT_EQ(eventLog().count(": COM: Port back\r\n"), 1);
}

// The shutdown chain end to end: upssim's mains failure, the countdown, and
// PowerOffCommand set to a recorder script.
class ShutdownChain : public ProgramOverPty {
protected:
    // Replaces the base SetUp without calling it: no RecordingPowerOff is put in, so the program
    // runs the PowerOffCommand from its INI. The INI is left to configure(), as each test needs
    // its own.
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        // The script appends its arguments as one line to poweroff.log in its own folder, then
        // exits with KAVRIN_RECORDER_STATUS, or with 0 when that is unset.
        writeFile(dir.filePath("recorder.sh"), "#!/bin/sh\necho \"$@\" >> \"$(dirname "
                                               "\"$0\")/poweroff.log\"\nexit ${KAVRIN_RECORDER_STATUS:-0}\n");
        QFile::setPermissions(dir.filePath("recorder.sh"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        view.watch(program);
    }
    // Also replaces the base check for zero requests, as power-offs are expected here. Unsetting
    // the variable keeps one test's refusal from reaching the recorder of the next, which runs in
    // the same process.
    void TearDown() override { qunsetenv("KAVRIN_RECORDER_STATUS"); }

    // Writes the INI and then starts, in that order, because the start reads it. What the recorder
    // depends on in the environment must be set before the call or at least before the count ends.
    void configure(const QByteArray& delay, const QByteArray& command)
    {
        writeFile(dir.filePath("KavrinUPS.ini"),
                  "[COMM]\r\nPort=" + sim.portName().toLatin1() +
                      "\r\nExtraDelay=20\r\n[Main]\r\nSystemShutDownEnabled=1\r\n"
                      "SystemShutDownDelay=" +
                      delay + "\r\nPowerOffCommand=" + command + "\r\n");
        start();
        ASSERT_TRUE(program.monitor().Connected());
    }
    QString recorder() const { return dir.filePath("recorder.sh"); }
    // One line for each run of the recorder. The scripts are called with --now, and each line
    // "--now" contains "now" and a line end exactly once.
    int powerOffs() const { return readFile(dir.filePath("poweroff.log")).count("now\n"); }
    QByteArray eventLog() const { return readFile(dir.filePath("eventlog.txt")); }
};

TEST_F(ShutdownChain, MainsFailureEndsInTheRecordedPowerOffAndAgainAfterTheWrap)
{
    configure("1", recorder().toLatin1() + " --now");
    QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
    // Code 512 is the simulator's mains failure; the status text expected below shows how the
    // program reads it.
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return powerOffs() == 1; }, 10000));
    EXPECT_TRUE(eventLog().contains(
        ": UPS Status changed from \"Normal operation\" to \"Input ok, On Battery\" !\r\n"));
    EXPECT_TRUE(view.calls.contains("pane:Starting ShutDownTimer: 1 seconds"));
    EXPECT_TRUE(eventLog().contains(": Initiating shutdown after 1 seconds...\r\n"));
    // While the count runs the delay timer ticks at 500 ms; the next test sees it at 1000 ms again
    // once the count has stopped.
    EXPECT_EQ(program.monitor().DelayTimer().Interval(), 500);
    ASSERT_TRUE(WaitFor([&] { return powerOffs() == 2; }, 10000)); // still running: asked again
    EXPECT_GE(polls.count(), 3);                                   // polls every half second meanwhile
}

TEST_F(ShutdownChain, PowerBackBeforeTheEndStopsTheCount)
{
    // A count of 30 s outlasts the 10 s allowed for the stop below, so it cannot reach its end
    // first and pass for a stopped one.
    configure("30", recorder().toLatin1() + " --now");
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return program.monitor().Countdown().Counting(); }, 10000));
    ASSERT_TRUE(sim.command("event 0"));
    ASSERT_TRUE(WaitFor([&] { return !program.monitor().Countdown().Counting(); }, 10000));
    EXPECT_TRUE(view.calls.contains("pane:Stopping ShutDownTimer"));
    EXPECT_EQ(program.monitor().DelayTimer().Interval(), 1000);
    EXPECT_EQ(powerOffs(), 0);
}

TEST_F(ShutdownChain, ARefusedPowerOffIsLoggedAndTheCountGoesOn)
{
    // Set before the program starts the script, which inherits the environment of the test.
    qputenv("KAVRIN_RECORDER_STATUS", "3");
    configure("0", recorder().toLatin1() + " --now");
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return eventLog().contains("failed: exit status 3"); }, 10000));
    // A failed command must not end the count: the computer is still on battery, and the power-off
    // is asked for again when the count next ends.
    EXPECT_TRUE(program.monitor().Countdown().Counting());
    EXPECT_GE(powerOffs(), 1);
}

TEST_F(ShutdownChain, AnEventLogThatCannotBeWrittenDoesNotStopThePowerOff)
{
    // A folder under the log's name makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    ASSERT_TRUE(QDir(dir.path()).mkdir("eventlog.txt"));
    configure("0", recorder().toLatin1() + " --now");
    ASSERT_TRUE(sim.command("event 512"));
    EXPECT_TRUE(WaitFor([&] { return powerOffs() >= 1; }, 10000));
}

// The in-memory line: what the program does with the front end's calls.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        line.actAsAUps();
        view.watch(program);
        // Shown and hidden events go into one list, so their order can be checked too. The numbers
        // are those of the Page enum: the steps below use 0 for Status, 1 for Program Settings and
        // 2 for UPS Settings.
        QObject::connect(&program, &Program::pageShown,
                         [this](Page p) { pages << QStringLiteral("+%1").arg(int(p)); });
        QObject::connect(&program, &Program::pageHidden,
                         [this](Page p) { pages << QStringLiteral("-%1").arg(int(p)); });
    }

    void start()
    {
        program.Start();
        program.monitor().shutdownTick();
    }

    NoLoginManager noLogind;
    QTemporaryDir dir;
    std::unique_ptr<FakeSerialLine> ownedLine = std::make_unique<FakeSerialLine>();
    // Refers to the object, not to the pointer, and is bound before the pointer is moved away. It
    // stays usable for as long as the program owns the line, whereas ownedLine is empty once the
    // program has been built.
    FakeSerialLine& line = *ownedLine;
    Program program{dir.path(), std::move(ownedLine)};
    RecordingView view;
    QStringList pages;
};

TEST_F(ProgramTest, EveryPageHearsWhenItComesOnScreenAndLeavesIt)
{
    struct Step {
        const char* name;
        bool visible;
        Page page;
        QStringList events; // "+n" shown, "-n" hidden, in order
    };
    // Each step starts from where the one before ended, so their order matters. While the window
    // is hidden, Status counts as shown besides the chosen page: hiding on page 2 gives +0, and
    // choosing page 1 while going hidden gives -2, +0, +1. Leaving pages are told before arriving
    // ones.
    const Step steps[] = {
        {"window shown on Program Settings", true, Page::ProgramSettings, {"-0", "+1"}},
        {"same again: nothing", true, Page::ProgramSettings, {}},
        {"to UPS Settings", true, Page::UpsSettings, {"-1", "+2"}},
        {"hidden to the tray: the page stays", false, Page::UpsSettings, {"+0"}},
        {"back from the tray: no new showing", true, Page::UpsSettings, {"-0"}},
        {"hidden again, then another page", false, Page::ProgramSettings, {"-2", "+0", "+1"}},
        {"shown on Status", true, Page::Status, {"-1"}},
        {"to Program Settings", true, Page::ProgramSettings, {"-0", "+1"}},
        {"back to Status", true, Page::Status, {"-1", "+0"}},
    };
    start();
    ASSERT_TRUE(program.monitor().Connected());
    EXPECT_TRUE(program.PageOnScreen(Page::Status));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Leaves just the events of this step for the comparison.
        pages.clear();
        program.ViewChanged(s.visible, s.page);
        EXPECT_EQ(pages, s.events);
        EXPECT_TRUE(program.monitor().DelayTimer().Enabled()) << "the polls go on whatever is on screen";
    }
}

TEST_F(ProgramTest, SettingsEditsTakeEffectAtOnceAndReachTheFileOnSave)
{
    start();
    EXPECT_EQ(line.RTOExtraDelayTime(), 100); // the defaults, with no file
    EXPECT_EQ(line.WTOCharDelayTime(), 43);
    // The setter returns the value really taken, here 900 cut down to 500, so that a front end can
    // show it. The line gets it at once, for reading and for writing.
    EXPECT_EQ(program.setExtraDelay(900), 500);
    EXPECT_EQ(line.RTOExtraDelayTime(), 500);
    EXPECT_EQ(line.WTOExtraDelayTime(), 500);
    EXPECT_EQ(program.setCharDelay(20), 20);
    EXPECT_EQ(line.RTOCharDelayTime(), 20);
    program.setPort("pts/99");
    // A negative number is raised to 0, while text that is no number comes back unchanged with an
    // error and leaves the 0 in force, as PollDelay=0 in the saved file shows.
    EXPECT_EQ(program.setPollDelay("-4"), "0");
    EXPECT_EQ(program.setPollDelay("x"), "x"); // refused, and said so
    EXPECT_EQ(view.errors.value(0), "'x' is not a valid integer value");
    program.setShutdownDelay("90");
    program.setShutdownEnabled(true);

    // Cleared so that the first entry after the save belongs to the reconnect and not to the
    // handshake at the start.
    line.sent.clear();
    program.saveSettingsAndReconnect();
    const QByteArray ini = readFile(program.iniPath());
    for (const char* key : {"Port=pts/99", "ExtraDelay=500", "CharDelay=20", "PollDelay=0",
                            "SystemShutDownDelay=90", "SystemShutDownEnabled=1"})
        EXPECT_TRUE(ini.contains(key)) << key;
    EXPECT_EQ(line.CommPort(), "pts/99");
    EXPECT_EQ(line.sent.value(0), "?\r"); // reconnected
    // Still the one error from the refused poll delay; saving and reconnecting added none.
    EXPECT_EQ(view.errors.size(), 1);
}

// What the program cannot use of its file is said in the pane and the event
// log at every read; that others may read its secrets, once at start. A save
// keeps what the user wrote where a value was refused.
TEST_F(ProgramTest, SettingsItCannotUseAreToldAndKeptAsWritten)
{
    writeFile(program.iniPath(), "[Network]\r\nPort=0x3493\r\nPassword=s3cret\r\n");
    // The mode is set outright because the expected warning quotes 0644, and the mode of a new
    // file would depend on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(program.iniPath()).constData(), 0644), 0);
    start();
    program.Reconnect();
    const QByteArray log = readFile(dir.filePath("eventlog.txt"));
    // Two reads, one by the start and one by Reconnect(), and so two lines; the warning about the
    // file's mode below stays at one.
    EXPECT_EQ(
        log.count(": KavrinUPS.ini: [Network] Port=0x3493 is not a whole number; using 3493 instead\r\n"), 2)
        << log.toStdString();
    EXPECT_EQ(
        log.count("KavrinUPS.ini holds the followers' password and other users may read it (mode 0644): "
                  "run chmod 600 " +
                  QFile::encodeName(program.iniPath()) + "\r\n"),
        1)
        << log.toStdString();
    EXPECT_FALSE(log.contains("s3cret"));
    // Lines end in CR LF, so cutting at the first CR gives the first line whole and without its
    // end, as the pane got it.
    EXPECT_TRUE(view.calls.contains("pane:" + QString::fromLatin1(log.split('\r').first())));

    program.saveSettingsAndReconnect();
    const QByteArray ini = readFile(program.iniPath());
    // The program runs on 3493, but the save leaves the refused text in place instead of writing
    // the substitute over it. A key that was not in the file, MaxClients, is written with the
    // value in use.
    EXPECT_TRUE(ini.contains("Port=0x3493\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("MaxClients=64\r\n"));
}

// A file that is there but cannot be read is no file of defaults: the start
// refuses to run on them, and a re-read keeps the settings in use.
TEST_F(ProgramTest, ASettingsFileThatCannotBeReadIsNeverTakenForDefaults)
{
    writeFile(program.iniPath(), "[COMM]\r\nPort=pts/7\r\n[Main]\r\nSystemShutDownEnabled=1\r\n");
    // An empty result means that the settings were read; otherwise it holds the message to show,
    // as at the end of this test.
    ASSERT_EQ(program.ReadSettings(), std::nullopt);
    start();
    ASSERT_EQ(line.CommPort(), "pts/7");

    ASSERT_TRUE(QFile::remove(program.iniPath()));
    // A folder under the INI's name exists but cannot be read as a file, which differs from a
    // missing file: that one would rightly give the defaults.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("KavrinUPS.ini")));
    const QString unreadable = QStringLiteral("Unable to read %1 (it is a folder)").arg(program.iniPath());
    program.Reconnect(); // as SIGHUP does
    EXPECT_EQ(line.CommPort(), "pts/7");
    EXPECT_TRUE(program.Config().shutdownEnabled);
    EXPECT_TRUE(readFile(dir.filePath("eventlog.txt"))
                    .contains(unreadable.toUtf8() + "; the settings in use stay\r\n"));

    // A second program on the same folder has no earlier settings to fall back on, so the same
    // trouble is a reason not to start. The first one, already running, kept its port and its
    // shutdown setting.
    Program later{dir.path(), std::make_unique<FakeSerialLine>()};
    EXPECT_EQ(later.ReadSettings(), unreadable + QStringLiteral("; not starting on default settings"));
}

TEST_F(ProgramTest, ReconnectWaitsForARunningPoll)
{
    QFile ini(program.iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[COMM]\r\nPollDelay=1\r\n");
    ini.close();
    start();
    bool asked = false;
    QObject::connect(&line, &SerialLine::RxClusterEvent, &program, [&] {
        // The event comes for any answer on the line, so it is ignored outside a poll, and asked
        // limits the test to one Reconnect().
        if (!program.monitor().PollRunning() || asked) return;
        asked = true;
        program.Reconnect(); // as a SIGHUP in the middle of a poll
        EXPECT_TRUE(program.monitor().PollRunning());
    });
    program.monitor().pollFallsDue();
    // The spy can be set up after pollFallsDue(), because that call just makes the poll due; the
    // poll itself runs later, from the event loop.
    QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
    ASSERT_TRUE(WaitFor([&] { return polls.count() == 1; }));
    ASSERT_TRUE(asked);
    QStringList sent;
    // Drops the CR that ends each command, so the list can be searched for the bare names.
    for (const QByteArray& b : line.sent) sent << QString::fromLatin1(b.chopped(1));
    const qsizetype lastQuery = sent.lastIndexOf("vAa?");
    // vAa? is the poll's last query and vDm? the handshake's. Waiting for vDm? as the last command
    // sent means that the whole handshake has gone out, so the entry after lastQuery exists when
    // it is read.
    ASSERT_TRUE(WaitFor([&] { return line.sent.size() > lastQuery + 1 && line.sent.last() == "vDm?\r"; }));
    // The handshake came after the whole poll, not inside it.
    EXPECT_EQ(line.sent.at(lastQuery + 1), "?\r");
}

TEST_F(ProgramTest, ExitBeforeTheDeferredStartNeverStarts)
{
    program.Start();
    program.Exit();
    // Exit() has to cancel the deferred start, which hangs on this timer; if it kept running, its
    // tick would still connect after the exit.
    EXPECT_FALSE(program.monitor().ShutdownTimer().Enabled());
    EXPECT_TRUE(readFile(dir.filePath("eventlog.txt")).endsWith(": Program Exit\r\n"));
    EXPECT_TRUE(line.sent.isEmpty());
}

// Polls once, now, without waiting for the poll delay.
void pollOnce(Program& program)
{
    // Makes the poll due, then runs the stages that are due, which includes the poll. The
    // in-memory line answers within the call, so the results can be checked straight after it
    // without a wait.
    program.monitor().pollFallsDue();
    program.monitor().runDueStages();
}

TEST_F(ProgramTest, AnEventLogThatCannotBeWrittenStopsNothing)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("eventlog.txt")); // a folder in its place
    start();
    EXPECT_TRUE(program.monitor().Connected());
    pollOnce(program);
    EXPECT_EQ(view.count("polled"), 1);
    EXPECT_TRUE(QFile::exists(dir.filePath("statuslog.csv")));
    // Every line still reaches the pane; the trouble is told once, and never
    // blamed on the port.
    EXPECT_TRUE(view.calls.filter(QRegularExpression("^pane:.*: Connecting COM1$")).size() == 1);
    EXPECT_TRUE(view.calls.filter(QRegularExpression("^pane:.*: Program started$")).size() == 1);
    EXPECT_FALSE(view.calls.contains("pane:Error opening comm port..."));
    // Several log lines could not be written by now, but the user is told of the file just once.
    ASSERT_EQ(view.errors.size(), 1) << view.errors.join('\n').toStdString();
    EXPECT_TRUE(view.errors.first().contains(dir.filePath("eventlog.txt")));
}

TEST_F(ProgramTest, AStatusFileThatCannotBeWrittenIsToldOnceAndAgainWhenItWorks)
{
    start();
    ASSERT_TRUE(QDir(dir.path()).mkdir("statuslog.csv"));
    // Three failed writes in a row must give one log line and one error, not three of each.
    for (int i = 0; i < 3; ++i) pollOnce(program);
    EXPECT_EQ(view.count("polled"), 3);
    EXPECT_EQ(readFile(dir.filePath("eventlog.txt")).count(": ERR: Could not write to stats file\r\n"), 1);
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors.first().startsWith("Cannot write status file " + dir.filePath("statuslog.csv")));

    // The folder is empty, so rmdir can remove it, and the next poll can write its file there.
    ASSERT_TRUE(QDir(dir.path()).rmdir("statuslog.csv"));
    // The second poll shows that the line about the file being written again is logged at the
    // change and not at each good write.
    pollOnce(program);
    pollOnce(program);
    EXPECT_EQ(readFile(dir.filePath("statuslog.csv")).count("\r\n"), 23);
    EXPECT_EQ(readFile(dir.filePath("eventlog.txt"))
                  .count(": Status file " + dir.filePath("statuslog.csv").toLatin1() + " written again\r\n"),
              1);
}

// Installed where it cannot write, the program keeps its INI in the user's
// configuration folder and its records in the user's state folder.
TEST(ProgramInTwoFolders, TheIniInOneTheRecordsInTheOtherAndThePaneSaysWhere)
{
    QTemporaryDir config;
    QTemporaryDir state;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(config.isValid() && state.isValid() && elsewhere.isValid());
    struct Case {
        const char* name;
        QByteArray files; // the INI's [Files] section
        QString eventLog;
        QString statusFile;
    };
    const Case cases[] = {
        {"the default names", "", state.filePath("eventlog.txt"), state.filePath("statuslog.csv")},
        {"relative names", "EventFile=events.log\r\nStatusFile=status.csv\r\n", state.filePath("events.log"),
         state.filePath("status.csv")},
        {"absolute names stay as they are",
         "EventFile=" + elsewhere.filePath("e.log").toLocal8Bit() +
             "\r\nStatusFile=" + elsewhere.filePath("s.csv").toLocal8Bit() + "\r\n",
         elsewhere.filePath("e.log"), elsewhere.filePath("s.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(config.filePath("KavrinUPS.ini"), "[COMM]\r\nPort=pts/9\r\n[Files]\r\n" + c.files);
        auto ownedLine = std::make_unique<FakeSerialLine>();
        ownedLine->actAsAUps();
        // Bound before the move below, so the test can still look at the line that the program
        // then owns.
        const FakeSerialLine& line = *ownedLine;
        // A new program for each case, since the INI has just been rewritten. It is destroyed at
        // the end of the round, before the next one starts in the same folders.
        Program program{ProgramFolders{config.path(), state.path()}, std::move(ownedLine)};
        RecordingView view;
        view.watch(program);
        program.Start();
        program.monitor().shutdownTick();
        ASSERT_TRUE(program.monitor().Connected());
        EXPECT_EQ(line.CommPort(), "pts/9"); // the INI was read
        pollOnce(program);
        program.Exit();

        EXPECT_TRUE(readFile(c.eventLog).endsWith(": Program Exit\r\n"));
        EXPECT_EQ(readFile(c.statusFile).count("\r\n"), 23);
        // Hidden files are listed too, so a lock or temporary file left beside the INI would also
        // fail the check.
        EXPECT_EQ(QDir(config.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"KavrinUPS.ini"});
        // Right after the banner, before anything that could go wrong.
        ASSERT_GE(view.calls.size(), 2);
        EXPECT_EQ(view.calls.value(0), "pane:KavrinUPS/win32/v1.00");
        // value(0) gives an empty string if no such line was recorded, so the comparison fails
        // instead of reading past the end.
        EXPECT_EQ(view.calls.filter("pane:Settings in ").value(0),
                  "pane:Settings in " + config.filePath("KavrinUPS.ini") + "; event log and status file in " +
                      state.path());
        // Clears away this case's records, so that no later check can be met by a file from an
        // earlier round.
        for (const QString& file : {c.eventLog, c.statusFile}) QFile::remove(file);
    }
}

// The whole way from the countdown's end to the power-off command with not
// one descriptor free: the command starts on the reserve's, and the event
// log still gets its line.
TEST_F(ProgramTest, ThePowerOffHappensWithNoDescriptorLeft)
{
    const QString recorder = writePowerOffRecorder(dir.path());
    writeFile(program.iniPath(), "[COMM]\r\nPort=COM1\r\n[Main]\r\nSystemShutDownEnabled=1\r\n"
                                 "SystemShutDownDelay=0\r\nPowerOffCommand=" +
                                     recorder.toLocal8Bit() + " now\r\n");
    start();
    line.setValue("vAa", "512");
    // The poll sees the battery code, but the count does not start yet; that is left to the next
    // run of the due stages, inside the block below.
    pollOnce(program);
    {
        // Takes up the free descriptors for this block alone. Start, handshake and poll are done
        // before it, and the event log is read after it, when files can be opened normally again.
        const FullDescriptorTable full;
        ASSERT_TRUE(full.Full());
        program.monitor().runDueStages(); // the countdown starts
        ASSERT_TRUE(program.monitor().Countdown().Counting());
        // With a delay of 0 the first tick already ends the count and starts the command.
        program.monitor().shutdownTick(); // and ends at its first tick
        ASSERT_TRUE(WaitFor([&] { return readFile(dir.filePath("poweroff.log")) == "now\n"; }))
            << view.calls.join('\n').toStdString();
    }
    EXPECT_TRUE(
        readFile(dir.filePath("eventlog.txt")).contains(": Initiating shutdown after 0 seconds...\r\n"));
    // A start that had failed and then worked at a later attempt would have left this message
    // behind.
    EXPECT_FALSE(readFile(dir.filePath("eventlog.txt")).contains("could not be started"));
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
}

// LostOnBatterySeconds is on at 60 s in a configuration that does not name
// it, off at an explicit 0: the silence timer starts with the first poll on
// battery, or not at all.
TEST_F(ProgramTest, TheSilenceLimitIsOnAtSixtySecondsUnlessSetToZero)
{
    struct Case {
        const char* name;
        QByteArray policy;
        bool armed;
        std::chrono::seconds limit;
    };
    const Case cases[] = {
        {"not in the file", "", true, std::chrono::seconds(60)},
        {"explicit 0", "[Policy]\r\nLostOnBatterySeconds=0\r\n", false, std::chrono::seconds(0)},
        {"set", "[Policy]\r\nLostOnBatterySeconds=5\r\n", true, std::chrono::seconds(5)},
    };
    bool started = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(program.iniPath(),
                  "[COMM]\r\nPort=COM1\r\n[Main]\r\nSystemShutDownEnabled=1\r\n" + c.policy);
        // One program serves all cases: the first is read by the start, the later ones by
        // Reconnect(), so a limit must also change or go away when the file is read again.
        if (!started)
            start();
        else
            program.Reconnect();
        started = true;
        line.setValue("vAa", "512");
        pollOnce(program);
        // Limit and timer are checked apart: an explicit 0 must give a limit of 0 s and also keep
        // the timer from starting, where a timer armed with 0 would run out at once.
        EXPECT_EQ(program.monitor().Battery().SilenceLimit(), c.limit);
        EXPECT_EQ(program.monitor().Battery().SilenceTimerRunning(), c.armed);
        // Mains back stops the timer, so the next case starts without one and cannot pass on a
        // timer left running.
        line.setValue("vAa", "0");
        pollOnce(program);
        EXPECT_FALSE(program.monitor().Battery().SilenceTimerRunning());
    }
}

TEST_F(ProgramTest, InOneFolderThePaneSaysNothingAboutFolders)
{
    start();
    // With a single folder for the INI and the records there is nothing to tell apart; the line
    // belongs to a program given two folders, as in the test above.
    EXPECT_TRUE(view.calls.filter("Settings in").isEmpty()) << view.calls.join('\n').toStdString();
}

} // namespace
