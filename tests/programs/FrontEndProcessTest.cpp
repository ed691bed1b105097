// Both programs as processes in a folder of their own against upssim: the
// headless one with no display at all, the desktop one offscreen. What their
// users see of them: the command line, the log lines, the files, and a clean
// end on the service manager's signals, one program per folder, and the
// user's folders when installed where it cannot write.
#include "core/InstanceLock.h"
#include "support/Files.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Serial lock files of the simulator's pseudo-terminal.
QStringList lockFilesFor(const QString& portName)
{
    // Keeps the part after the last slash, since that is how a lock name is matched: a port
    // "pts/7" is looked for as "7", and a name without a slash is used whole.
    const QString device = portName.section(QLatin1Char('/'), -1);
    QStringList found;
    // A folder that does not exist simply lists nothing. Where /var/lock is a link to /run/lock
    // one file is found twice, which does no harm: callers ask whether the list is empty and print
    // it when it is not.
    for (const QString& folder :
         {QStringLiteral("/run/lock"), QStringLiteral("/var/lock"), QStringLiteral("/tmp")})
        for (const QString& name : QDir(folder).entryList({QStringLiteral("LCK..*")}, QDir::Files))
            if (name.endsWith(device)) found << QDir(folder).filePath(name);
    return found;
}

// The parameter of the suites below. The name serves both as the suffix of the test's name and as
// the prefix expected on the program's messages; desktop selects the offscreen platform and the
// answer a later start gets.
struct FrontEnd {
    const char* name;
    const char* path;
    bool desktop;
};

// Found by GoogleTest through the argument's namespace, so a failure shows the program's name
// instead of the bytes of the struct.
void PrintTo(const FrontEnd& f, std::ostream* os) { *os << f.name; }

const FrontEnd kHeadless{"kavrinupsd", KAVRINUPSD_PATH, false};
const FrontEnd kDesktop{"kavrinups", KAVRINUPS_PATH, true};

// No display for either: the desktop program runs offscreen. Nor logind, also
// outside ctest: a power-off command that cannot start falls back to it.
QProcessEnvironment environmentFor(const FrontEnd& frontEnd)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, so that a value set for the test run does not reach the
    // headless program; the desktop one gets its own below.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    for (const char* name : {"KAVRIN_TEST_LOGIN1_BUS", "DBUS_SYSTEM_BUS_ADDRESS"})
        env.insert(name, "unix:path=/nonexistent/kavrin-test-bus");
    if (frontEnd.desktop) env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// The socket a program listens on for later starts in `folder`.
QString socketFileFor(const QString& folder, const QString& tempFolder = QDir::tempPath())
{
    // The default folder is the test's own temporary folder, which the started program shares
    // through the inherited environment. A test that gives the program another TMPDIR has to pass
    // that folder here.
    return QDir(tempFolder).filePath(InstanceLock::ServerName(folder));
}

// One simulator, one folder and one process object for each test. A test writes the INI, starts
// the program, waits for what appears in its files or output, and then ends it and checks what is
// left.
class FrontEndProcess : public ::testing::TestWithParam<FrontEnd> {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can count on a live
        // simulator and a usable folder.
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        writeIni("");
        // Output is gathered as it arrives, while the process still runs. What has not been
        // delivered by the end is added by the tests that compare the whole of it.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this] { out += process.readAllStandardOutput(); });
    }

    void TearDown() override
    {
        // A failed ASSERT leaves the test body with the program still running. It has to end here,
        // before the members go: the handler above writes to out, which is destroyed ahead of
        // process.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void writeIni(const QByteArray& extra)
    {
        // Opening for writing truncates, so each call replaces the whole INI. The extra text
        // follows directly on the [COMM] lines: "PollDelay=3" therefore belongs to [COMM], while
        // settings for another section must bring their own header.
        QFile ini(dir.filePath("KavrinUPS.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[COMM]\r\nPort=" + sim.portName().toLatin1() + "\r\nExtraDelay=20\r\n" + extra);
    }

    void run(const QStringList& arguments)
    {
        // Settings made on process beforehand, such as a child process modifier, still apply to
        // this start.
        launch(QString::fromLocal8Bit(GetParam().path), arguments, environmentFor(GetParam()));
    }

    void launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        process.setProcessEnvironment(env);
        // Dropped before the start, so that a test that starts the program several times does not
        // find the text of an earlier run.
        out.clear();
        process.start(program, arguments);
        // An ASSERT in a helper returns from the helper, not from the test that called it.
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    struct Ended {
        int status; // -1: no normal end in time
        QByteArray out;
        QByteArray err;
    };
    // Another start beside the running one, waited for to its end.
    static Ended runToEnd(const FrontEnd& frontEnd, const QStringList& arguments)
    {
        // A process object of its own leaves the fixture's program running beside it, and the
        // front end is an argument because the later program need not be the one under test.
        QProcess later;
        later.setProcessEnvironment(environmentFor(frontEnd));
        later.start(QString::fromLocal8Bit(frontEnd.path), arguments);
        // The exit status means something only after the end, hence the order. A timeout and a
        // crash both count as no normal end and give -1.
        const bool ended = later.waitForFinished(15000) && later.exitStatus() == QProcess::NormalExit;
        if (!ended) {
            later.kill();
            later.waitForFinished(5000);
        }
        return {ended ? later.exitCode() : -1, later.readAllStandardOutput(), later.readAllStandardError()};
    }

    void start() { run({"--folder", dir.path()}); }

    // Waits for the program's end; its exit status, or -1.
    int finished()
    {
        // A program ended by a signal it does not handle is a crash exit to Qt and gives -1 like a
        // timeout; the test that kills with SIGKILL relies on this.
        if (!process.waitForFinished(15000)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Read from disk at each call, so a WaitFor condition built on it sees the program's progress.
    QByteArray eventLog() const { return readFile(dir.filePath("eventlog.txt")); }
    QByteArray statusFile() const { return readFile(dir.filePath("statuslog.csv")); }
    // The log outlives the program that wrote it. After a second start in the same folder this is
    // already true from the first, so such a test removes the log or counts the lines.
    bool started() const { return eventLog().contains(": Program started\r\n"); }

    void expectCleanEnd()
    {
        // Comes first: the files checked below have their final content only after the process is
        // gone.
        EXPECT_EQ(finished(), 0);
        EXPECT_TRUE(eventLog().endsWith(": Program Exit\r\n")) << eventLog().toStdString();
        // The last whole snapshot, not one cut short by the exit.
        EXPECT_EQ(statusFile().count("\r\n"), 23);
        EXPECT_TRUE(statusFile().startsWith("1;;Manufacturer;Kavrin\r\n"));
        EXPECT_FALSE(statusFile().contains(";-1\r\n"));
        // The serial port's lock, the folder's lock file and the listening socket must all be
        // gone, since the program removes them itself on a clean end.
        EXPECT_TRUE(lockFilesFor(sim.portName()).isEmpty())
            << lockFilesFor(sim.portName()).join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(InstanceLock::LockFilePath(dir.path())));
        EXPECT_FALSE(QFile::exists(socketFileFor(dir.path())));
    }

    UpsSimProcess sim{{"--baud", "0", "--trace"}};
    QTemporaryDir dir;
    // Declared after sim and dir, so it is destroyed before the port and the folder it works with.
    QProcess process;
    QByteArray out; // standard output so far
};

TEST_P(FrontEndProcess, SigtermBetweenPollsEndsCleanly)
{
    writeIni("PollDelay=3\r\n");
    start();
    // 23 lines are one whole snapshot, so the first poll is complete and the longer PollDelay
    // leaves the program idle when the signal comes.
    ASSERT_TRUE(WaitFor([&] { return statusFile().count("\r\n") == 23; }, 10000));
    process.terminate();
    expectCleanEnd();
}

TEST_P(FrontEndProcess, SigtermDuringAReplyWaitEndsCleanly)
{
    start();
    ASSERT_TRUE(WaitFor([&] { return statusFile().count("\r\n") == 23; }, 10000));
    ASSERT_TRUE(sim.command("slow vBU 5000"));
    // Forgets the commands of the earlier polls. Their vBT? would otherwise still be in the list
    // that is checked at the end.
    sim.clearReceived();
    // The simulator has now received the request and holds back the answer, so the signal meets
    // the program in the middle of its wait.
    ASSERT_TRUE(sim.waitForLine("RX vBU?", std::chrono::milliseconds(10000)));
    process.terminate();
    expectCleanEnd();
    EXPECT_FALSE(sim.receivedCommands().contains("vBT?")); // the poll went no further
}

TEST_P(FrontEndProcess, CommandLineHelpVersionAndErrors)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        const char* stdoutHas;
        const char* stderrHas;
    };
    // Requests that succeed answer on stdout with status 0; each refused start gives status 1 and
    // its reason on stderr.
    const Case cases[] = {
        {"help", {"--help"}, 0, "--folder <dir>", ""},
        {"version", {"--version"}, 0, " 1.0", ""},
        {"unknown option: usage on stderr", {"--colour"}, 1, "", "--folder <dir>"},
        {"missing folder",
         {"--folder", "/nonexistent/kavrin"},
         1,
         "",
         "folder /nonexistent/kavrin does not exist"},
        {"a file for a folder", {"--folder", "/etc/hostname"}, 1, "", "is not a folder"},
        {"folder that cannot be written", {"--folder", "/proc"}, 1, "", "cannot write to folder /proc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.arguments);
        EXPECT_EQ(finished(), c.status);
        // Adds what the ready-read handler had not taken yet; without this a late piece of the
        // text would be missed.
        out += process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(out.contains(c.stdoutHas)) << out.toStdString();
        EXPECT_TRUE(err.contains(c.stderrHas)) << err.toStdString();
        // A script reading stdout must not take an error text for output.
        if (c.status != 0) {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("eventlog.txt")));
}

TEST_P(FrontEndProcess, ALaterStartForTheSameFolderHandsOverAndEnds)
{
    start();
    // The first program has to be fully up, with its log begun and a snapshot written, before
    // another one tries the folder.
    ASSERT_TRUE(WaitFor([&] { return started() && statusFile().count("\r\n") == 23; }, 10000));
    const QString running =
        QStringLiteral("already running for %1 (process %2)").arg(dir.path()).arg(process.processId());
    // The answer depends on the running program, not on the later one. With kavrinups running, a
    // later kavrinupsd prints its own name in front and still reports that the window was brought
    // to the front.
    const char* answer =
        GetParam().desktop ? "; brought its window to the front\n" : ", without a window to show\n";
    // The two programs share the folder's files and its port: each keeps the other out too.
    for (const FrontEnd& later : {kHeadless, kDesktop}) {
        SCOPED_TRACE(later.name);
        // The added "/." spells the same folder differently, while the expected message names it
        // without: the two starts must meet although the text of their arguments differs.
        const Ended ended = runToEnd(later, {"--folder", dir.path() + "/."});
        EXPECT_EQ(ended.status, 0);
        EXPECT_TRUE(
            ended.err.contains(QStringLiteral("%1: %2%3").arg(later.name, running, answer).toLocal8Bit()))
            << ended.err.toStdString();
        EXPECT_TRUE(ended.out.isEmpty()) << ended.out.toStdString();
    }
    // A later start must not write to the shared log, nor take the running program's socket with
    // it when it ends.
    EXPECT_EQ(eventLog().count(": Program started\r\n"), 1);
    EXPECT_TRUE(QFile::exists(socketFileFor(dir.path())));
    process.terminate();
    expectCleanEnd();
}

// Run as `nobody`, the INI root's own (mode 0600) is there but cannot be read:
// the program must not watch the UPS on defaults (another port, shutdown off).
TEST_P(FrontEndProcess, ASettingsFileItCannotReadEndsTheStartWithTheReason)
{
    if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    // QTemporaryDir makes the folder for its owner alone. Others get full access here, so the
    // unreadable INI is the one obstacle and not the folder around it.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::WriteOther | QFileDevice::ExeOther));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("KavrinUPS.ini")).constData(), 0600), 0);
    // Runs in the child between fork and exec. The group changes first, because after setuid the
    // process no longer has the right to do it; 99 sets a failure here apart from the expected
    // status 1.
    process.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    });
    QProcessEnvironment env = environmentFor(GetParam());
    env.remove("XDG_RUNTIME_DIR"); // root's
    launch(QString::fromLocal8Bit(GetParam().path), {"--folder", dir.path()}, env);
    const QByteArray line =
        QStringLiteral("%1: Unable to read %2 (Permission denied); not starting on default "
                       "settings\n")
            .arg(GetParam().name, dir.filePath("KavrinUPS.ini"))
            .toLocal8Bit();
    // Each read empties the buffer and the message may come in pieces, so the pieces are collected
    // until the whole line is there.
    QByteArray err;
    ASSERT_TRUE(WaitFor(
        [&] {
            err += process.readAllStandardError();
            return err.contains(line);
        },
        10000))
        << err.toStdString();
    if (GetParam().desktop) process.terminate(); // the error box waits for its OK; SIGTERM closes it
    EXPECT_EQ(finished(), 1);
    // The start ended before it opened the log, and neither the port nor the folder stays locked.
    EXPECT_FALSE(QFile::exists(dir.filePath("eventlog.txt")));
    EXPECT_TRUE(lockFilesFor(sim.portName()).isEmpty());
    EXPECT_FALSE(QFile::exists(InstanceLock::LockFilePath(dir.path())));
}

// Below the floor of open files, GLib traps, Qt aborts, or the program runs
// unable to power off; at the floor it powers off.
TEST_P(FrontEndProcess, BelowItsFloorOfOpenFilesItSaysSoAndAtTheFloorItPowersOff)
{
    // The limit is captured by value because the inner function runs later, at the next start.
    // Soft and hard limit are set alike, so the program cannot raise its own.
    const auto limitTo = [this](long limit) {
        process.setChildProcessModifier([limit] {
            const rlimit fixed{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            ::setrlimit(RLIMIT_NOFILE, &fixed);
        });
    };
    // Anchored at both ends: the message must be all there is on stderr. The first number is the
    // floor the program states, the second the limit it found.
    const QRegularExpression said(
        QStringLiteral("^%1: needs at least (\\d+) open files; the limit is (\\d+)\n$").arg(GetParam().name));
    long floor = 0;
    // -1 stands for one below the floor, which the program itself has told in the rounds before;
    // it must therefore come last. Were the floor 40, the last round would run with 39 and expect
    // 39 in the message.
    for (const long limit : {10L, 20L, 22L, -1L}) {
        SCOPED_TRACE(limit);
        limitTo(limit < 0 ? floor - 1 : limit);
        start();
        EXPECT_EQ(finished(), 1);
        const QRegularExpressionMatch match =
            said.match(QString::fromLocal8Bit(process.readAllStandardError()));
        ASSERT_TRUE(match.hasMatch());
        EXPECT_EQ(match.captured(2).toLong(), limit < 0 ? floor - 1 : limit);
        floor = match.captured(1).toLong();
    }
    EXPECT_GT(floor, 22);
    EXPECT_FALSE(QFile::exists(dir.filePath("eventlog.txt")));

    // Leaves poweroff.log in place of a real power-off. The log starts with the argument given in
    // the INI, so "now" also shows that the command line was split correctly.
    const QString recorder = writePowerOffRecorder(dir.path());
    writeIni("[Main]\r\nSystemShutDownEnabled=1\r\nSystemShutDownDelay=1\r\nPowerOffCommand=" +
             recorder.toLocal8Bit() + " now\r\n");
    // Exactly the stated floor, with nothing to spare: the number is right only if the power-off
    // command can still be started with it.
    limitTo(floor);
    start();
    ASSERT_TRUE(WaitFor([&] { return started() && statusFile().count("\r\n") == 23; }, 10000));
    ASSERT_TRUE(sim.command("event 512"));
    // An EXPECT, so that the program is still ended and its exit status checked when the power-off
    // does not come.
    EXPECT_TRUE(WaitFor([&] { return readFile(dir.filePath("poweroff.log")).startsWith("now\n"); }, 10000))
        << eventLog().toStdString();
    process.terminate();
    EXPECT_EQ(finished(), 0);
}

// The name becomes the last part of the test's name, as in
// SigtermBetweenPollsEndsCleanly/kavrinupsd. GoogleTest accepts letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Programs, FrontEndProcess, ::testing::Values(kHeadless, kDesktop),
                         [](const auto& info) { return std::string(info.param.name); });

// The headless program on its own: no display, no GUI library, its log on stdout.
class Headless : public FrontEndProcess {};

TEST_P(Headless, RunsTheWholeChainWithoutADisplayAndLogsToStandardOutput)
{
    // Started with the usual low soft limit of open files, it takes what the
    // hard limit allows: each network follower costs a descriptor.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Lowers the soft limit alone, and never above the hard one: a hard limit of 4096 gives 256,
    // one of 100 gives 100. The hard limit stays, so the program has room to raise its own.
    process.setChildProcessModifier([] {
        rlimit low{};
        ::getrlimit(RLIMIT_NOFILE, &low);
        low.rlim_cur = std::min<rlim_t>(low.rlim_max, 256);
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    start();
    ASSERT_TRUE(WaitFor([&] { return started() && statusFile().count("\r\n") == 23; }, 10000));
    // The kernel lists the files mapped into the process here. Finding the serial port library
    // first proves that libraries do show up by name, which gives the absence of the GUI ones its
    // meaning.
    const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    ASSERT_FALSE(maps.isEmpty());
    EXPECT_TRUE(maps.contains("libQt6SerialPort"));
    EXPECT_FALSE(maps.contains("libQt6Gui"));
    EXPECT_FALSE(maps.contains("libQt6Widgets"));
    // Captures the soft and the hard limit as text, so "unlimited" compares as well as a number
    // does.
    const QRegularExpression openFiles(R"(Max open files\s+(\S+)\s+(\S+))");
    const QRegularExpressionMatch limits = openFiles.match(
        QString::fromLatin1(readFile(QStringLiteral("/proc/%1/limits").arg(process.processId()))));
    ASSERT_TRUE(limits.hasMatch());
    EXPECT_EQ(limits.captured(1), limits.captured(2));

    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return eventLog().contains("to \"Input ok, On Battery\" !\r\n"); }, 10000));

    ::kill(static_cast<pid_t>(process.processId()), SIGHUP);
    // On SIGHUP the program connects again instead of ending: the protocol line appears a second
    // time, and the log has a second "Connecting".
    ASSERT_TRUE(WaitFor([&] { return out.count("IMV Protocol Version: 4.06 3.00\n") == 2; }, 10000));
    EXPECT_EQ(eventLog().count(": Connecting "), 2);

    process.terminate();
    expectCleanEnd();

    // stdout holds the log pane's lines in order: the banner, the port's and
    // the protocol's diagnostics, and every event log line.
    out += process.readAllStandardOutput();
    const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    QStringList logged;
    // Splitting at the line feed leaves the carriage return, which trimming removes; the empty
    // piece after the last line is dropped.
    for (const QByteArray& line : eventLog().split('\n'))
        if (!line.trimmed().isEmpty()) logged << QString::fromLatin1(line.trimmed());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "KavrinUPS/win32/v1.00");
    // Keeps order and repeats. With A and B in the log, a stdout of banner, A, diagnostic, B
    // leaves A, B and passes; A printed twice, or B before A, does not.
    QStringList loggedOnStdout;
    for (const QString& line : lines)
        if (logged.contains(line)) loggedOnStdout << line;
    EXPECT_EQ(loggedOnStdout, logged);
    // Index of the first line that matches, or -1. The text is escaped because the dots in the
    // version numbers would otherwise match any character.
    const auto at = [&](const QString& text) {
        return lines.indexOf(QRegularExpression(QRegularExpression::escape(text)));
    };
    EXPECT_LT(lines.indexOf(QRegularExpression(".*: Connecting .*")), at("IMV Protocol Version: 4.06 3.00"));
    EXPECT_TRUE(process.readAllStandardError().isEmpty());
}

TEST_P(Headless, TestNoticeRunsTheEventCommandAndSaysHowItWent)
{
    // A local path that hides the fixture's captured output of the same name.
    const QString out = dir.filePath("told.txt");
    // Written whole, without a [COMM] section, as no port is needed. The path after the quoted
    // script reaches sh as $0, so the script writes its two variables there, and its echo goes to
    // the program that started it.
    writeFile(dir.filePath("KavrinUPS.ini"), "[Main]\r\nEventCommand=sh -c 'printf \"%s %s\\n\" "
                                             "\"$KAVRIN_NOTICE\" \"$KAVRIN_ON_BATTERY\" > \"$0\"; "
                                             "echo hook ran' " +
                                                 out.toUtf8() + "\r\n");
    const Ended sent = runToEnd(GetParam(), {"--folder", dir.path(), "--test-notice"});
    EXPECT_EQ(sent.status, 0) << sent.err.toStdString();
    EXPECT_TRUE(sent.out.contains("Notice: KavrinUPS test notice:")) << sent.out.toStdString();
    EXPECT_TRUE(sent.out.contains("EventCommand: hook ran")) << sent.out.toStdString();
    // KAVRIN_NOTICE was "test" and KAVRIN_ON_BATTERY was "0", joined by the script's own format.
    EXPECT_EQ(readFile(out), "test 0\n");

    writeFile(dir.filePath("KavrinUPS.ini"), "[Main]\r\nEventCommand=false\r\n");
    const Ended failed = runToEnd(GetParam(), {"--folder", dir.path(), "--test-notice"});
    // The command's failure becomes the program's exit status, so a caller can tell without
    // reading the text.
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.contains("EventCommand 'false' failed: exit status 1"))
        << failed.err.toStdString();
    // Nothing of a start: no event log, no port.
    EXPECT_FALSE(QFile::exists(dir.filePath("eventlog.txt")));
}

TEST_P(Headless, AMainsFailureEndsInThePowerOffCommand)
{
    const QString recorder = writePowerOffRecorder(dir.path());
    writeIni("[Main]\r\nSystemShutDownEnabled=1\r\nSystemShutDownDelay=1\r\nPowerOffCommand=" +
             recorder.toLocal8Bit() + " now\r\n");
    start();
    ASSERT_TRUE(WaitFor([&] { return started(); }, 10000));
    // Puts the simulated UPS on battery, which starts the one-second countdown.
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return readFile(dir.filePath("poweroff.log")).startsWith("now\n"); }, 10000));
    EXPECT_TRUE(out.contains("Starting ShutDownTimer: 1 seconds\n"));
    EXPECT_TRUE(out.contains("Shutdown countdown: 1 of 1 seconds\n"));
    EXPECT_TRUE(eventLog().contains(": Initiating shutdown after 1 seconds...\r\n"));
    // The recorder does not bring the computer down, so the program is still running and must end
    // cleanly on the signal.
    process.terminate();
    EXPECT_EQ(finished(), 0);
}

TEST_P(Headless, ShutdownLimitsPowerOffBeforeALongCountdownEnds)
{
    struct Case {
        const char* name;
        const char* policy;
        const char* simCommand; // once the countdown runs
        const char* logLine;
        const char* notice;
    };
    // The first case drops the charge to 18 against a limit of 20; the second stops all replies
    // for longer than the allowed 2 seconds.
    const Case cases[] = {
        {"the charge falls below its limit", "MinBatteryCharge=20", "set vBC 18",
         ": Battery charge 18 % below 20 %: initiating shutdown\r\n",
         "Notice: Shutting down: Battery charge 18 % below 20 %: initiating shutdown\n"},
        {"the UPS falls silent on battery", "LostOnBatterySeconds=2", "mute *",
         ": No reply from the UPS for 2 s while on battery: initiating shutdown\r\n",
         "Notice: Shutting down: No reply from the UPS for 2 s while on battery: initiating shutdown\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files would answer for the case before: the old event log makes started() true at
        // once, and the old poweroff.log ends the wait for the power-off.
        QFile::remove(dir.filePath("eventlog.txt"));
        QFile::remove(dir.filePath("poweroff.log"));
        // Undoes what the previous case did to the simulator, before the program starts and polls
        // it.
        ASSERT_TRUE(sim.command("unmute *"));
        ASSERT_TRUE(sim.command("event 0"));
        ASSERT_TRUE(sim.command("set vBC 100"));
        const QString recorder = writePowerOffRecorder(dir.path());
        // 600 seconds is far beyond the 10 seconds waited below, so a power-off within that time
        // comes from the limit and not from the countdown.
        writeIni("[Main]\r\nSystemShutDownEnabled=1\r\nSystemShutDownDelay=600\r\nPowerOffCommand=" +
                 recorder.toLocal8Bit() + " now\r\n[Policy]\r\n" + c.policy + "\r\n");
        start();
        ASSERT_TRUE(WaitFor([&] { return started(); }, 10000));
        ASSERT_TRUE(sim.command("event 512"));
        // The limit is to cut short a countdown that already runs, so the simulator changes only
        // after the program has announced it.
        ASSERT_TRUE(WaitFor([&] { return out.contains("Starting ShutDownTimer: 600 seconds\n"); }, 10000));
        ASSERT_TRUE(sim.command(c.simCommand));
        ASSERT_TRUE(
            WaitFor([&] { return readFile(dir.filePath("poweroff.log")).startsWith("now\n"); }, 10000))
            << out.toStdString();
        EXPECT_TRUE(eventLog().contains(c.logLine)) << eventLog().toStdString();
        EXPECT_FALSE(eventLog().contains("Initiating shutdown after")) << "the countdown had not ended";
        EXPECT_TRUE(out.contains(c.notice)) << out.toStdString();
        // The next case uses the same process object and folder, so this program has to be gone
        // first.
        process.terminate();
        EXPECT_EQ(finished(), 0);
    }
}

TEST_P(Headless, WhatAKilledProgramLeftDoesNotStopTheNextStart)
{
    start();
    ASSERT_TRUE(WaitFor([&] { return started(); }, 10000));
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    ASSERT_EQ(finished(), -1);
    // Confirms the starting point of the test: SIGKILL left no chance to clean up, so the lock
    // file and the socket are still there.
    ASSERT_TRUE(QFile::exists(InstanceLock::LockFilePath(dir.path())));
    ASSERT_TRUE(QFile::exists(socketFileFor(dir.path())));

    start();
    // The log goes on from the killed run, so the second start shows as a second "Program
    // started".
    ASSERT_TRUE(WaitFor(
        [&] { return eventLog().count(": Program started\r\n") == 2 && statusFile().count("\r\n") == 23; },
        15000))
        << process.readAllStandardError().toStdString();
    // It took the folder over: a later start reaches it.
    const Ended later = runToEnd(kHeadless, {"--folder", dir.path()});
    EXPECT_EQ(later.status, 0);
    EXPECT_TRUE(later.err.contains(QStringLiteral("(process %1)").arg(process.processId()).toLocal8Bit()))
        << later.err.toStdString();
    process.terminate();
    expectCleanEnd();
}

// Installed as root, run by a user: the program's folder cannot be written,
// so the INI lives in ~/.config/KavrinUPS and the records in
// ~/.local/state/KavrinUPS.
TEST_P(Headless, InstalledWhereItCannotWriteItKeepsItsFilesInTheUsersFolders)
{
    const passwd* user = ::getpwnam("nobody");
    if (::geteuid() != 0 || !user) GTEST_SKIP() << "takes root, and a user nobody to run the program as";
    // Copied out because getpwnam returns a pointer to static storage that a later call may
    // overwrite.
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;

    // The folder tree: prefix/bin/kavrinupsd as installed, and the user's home.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
    const QString bin = dir.filePath("prefix/bin");
    const QString home = dir.filePath("home");
    const QString config = home + "/.config/KavrinUPS";
    const QString state = home + "/.local/state/KavrinUPS";
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(config) && QDir().mkpath(home + "/tmp"));
    // The program runs from a copy whose folder belongs to root, so the user nobody can execute it
    // but not write beside it.
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(KAVRINUPSD_PATH), bin + "/kavrinupsd"));
    writeFile(config + "/KavrinUPS.ini",
              "[COMM]\r\nPort=" + sim.portName().toLatin1() + "\r\nExtraDelay=20\r\n");
    // The user owns the home and the config folder. ~/.local is not created here: the program has
    // to make the state folder itself.
    for (const QString& path : {home, home + "/.config", config, config + "/KavrinUPS.ini", home + "/tmp"})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
    const QString port = "/dev/" + sim.portName();
    // The pseudo-terminal belongs to root, who started the simulator; without this the program
    // could not open its port.
    ASSERT_EQ(::chmod(QFile::encodeName(port).constData(), 0666), 0);

    QProcessEnvironment env = environmentFor(kHeadless);
    // With these gone, the standard places below HOME apply, not folders taken from the
    // environment of the test run.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) env.remove(name);
    env.insert("HOME", home);
    env.insert("TMPDIR", home + "/tmp");
    // Supplementary groups and group go before the user, because after setuid the process may no
    // longer change them. Without setgroups it would keep root's groups.
    process.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
    });
    // No --folder: the program has to choose its folders itself.
    launch(bin + "/kavrinupsd", {}, env);

    ASSERT_TRUE(WaitFor(
        [&] {
            return readFile(state + "/eventlog.txt").contains(": Program started\r\n") &&
                   readFile(state + "/statuslog.csv").count("\r\n") == 23;
        },
        10000))
        << process.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Settings in %1/KavrinUPS.ini; event log and status file in %2\n")
                                 .arg(config, state)
                                 .toLocal8Bit()))
        << out.toStdString();
    // The lock stands beside the settings, not beside the records in the state folder.
    EXPECT_TRUE(QFile::exists(InstanceLock::LockFilePath(config)));
    // Hidden files are listed too, so a dot file left beside the program would be noticed.
    EXPECT_EQ(QDir(bin).entryList(QDir::Files | QDir::Hidden), QStringList{"kavrinupsd"});

    process.terminate();
    EXPECT_EQ(finished(), 0);
    EXPECT_TRUE(readFile(state + "/eventlog.txt").endsWith(": Program Exit\r\n"));
    EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden), QStringList{"KavrinUPS.ini"});
    // TMPDIR pointed into the home, so the socket is looked for there and not in the test's own
    // temporary folder.
    EXPECT_FALSE(QFile::exists(socketFileFor(config, home + "/tmp")));
    EXPECT_TRUE(lockFilesFor(sim.portName()).isEmpty())
        << lockFilesFor(sim.portName()).join(' ').toStdString();
}

// A derived suite needs its own instantiation; the tests of FrontEndProcess are not run again by
// it.
INSTANTIATE_TEST_SUITE_P(Programs, Headless, ::testing::Values(kHeadless),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
