// Debian's own clients of the network UPS protocol (package nut-client)
// against kavrinupsd and upssim: upsc reads the simulated values, and upsmon
// as a follower shuts its machine down (a recorder here) before this
// program powers off, or on its own when the UPS falls silent on battery.
#include "support/Files.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Debian's upsmon wrapper reads /etc/nut/nut.conf and refuses to start in
// MODE=none; the program behind it takes NUT_CONFPATH.
const QString kUpsmon = QStringLiteral("/lib/nut/upsmon");
// Where upsmon keeps its process id, whatever NUT_CONFPATH says.
const QString kUpsmonPidFile = QStringLiteral("/run/nut/upsmon.pid");

// A zombie left to init counts as gone.
bool processAlive(qint64 pid)
{
    if (pid <= 0) return false;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) != "Z";
}

// With one PID file for the machine, two upsmon at once would stop each
// other: tests that run one take turns, each holding a lock on the upsmon
// program file meanwhile (a lock that creates no file, and that a test
// ending in any way gives back).
class UpsmonTurn {
public:
    UpsmonTurn() = default;
    UpsmonTurn(const UpsmonTurn&) = delete;
    UpsmonTurn& operator=(const UpsmonTurn&) = delete;
    ~UpsmonTurn()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool take(int timeoutMs)
    {
        m_fd = ::open(QFile::encodeName(kUpsmon).constData(), O_RDONLY | O_CLOEXEC);
        return m_fd >= 0 && WaitFor([&] { return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }, timeoutMs);
    }

private:
    int m_fd = -1;
};

// upsmon as a follower of the program, in a folder of its own: its
// configuration, a recorder for its SHUTDOWNCMD and one for its
// notifications. Started in a process group of its own, so that what it
// forks for its notifications ends with it; its PID file goes with it. A
// test killed from outside (a time-out) takes it along too.
class Upsmon {
public:
    explicit Upsmon(const QString& folder) : m_folder(folder) {}
    Upsmon(const Upsmon&) = delete;
    Upsmon& operator=(const Upsmon&) = delete;
    ~Upsmon() { stop(); }

    // A running upsmon of the machine itself is left alone.
    static bool machineHasOne() { return processAlive(readFile(kUpsmonPidFile).trimmed().toLongLong()); }

    // Empty when it runs, else why not.
    QString start(quint16 port, const QString& shutdownCommand)
    {
        if (QFile::exists(kUpsmonPidFile)) m_pidFileBefore = readFile(kUpsmonPidFile);
        QDir().mkpath(m_folder);
        const QString notify = m_folder + "/notify.sh";
        writeFile(notify, "#!/bin/sh\necho \"$NOTIFYTYPE\" >> \"$(dirname \"$0\")/notify.log\"\n");
        QFile::setPermissions(notify,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QByteArray conf =
            "MONITOR kavrin@127.0.0.1:" + QByteArray::number(port) +
            " 1 follower s3cret secondary\n"
            "SHUTDOWNCMD \"" +
            shutdownCommand.toLocal8Bit() + "\"\nNOTIFYCMD " + notify.toLocal8Bit() +
            "\n"
            "POLLFREQ 1\nPOLLFREQALERT 1\nDEADTIME 3\nHOSTSYNC 1\nFINALDELAY 0\nRUN_AS_USER root\n"
            "POWERDOWNFLAG " +
            m_folder.toLocal8Bit() + "/killpower\n";
        // Only the recorder hears of events: no wall to every terminal.
        for (const char* type :
             {"ONLINE", "ONBATT", "LOWBATT", "FSD", "COMMOK", "COMMBAD", "SHUTDOWN", "REPLBATT", "NOCOMM"})
            conf += QByteArray("NOTIFYFLAG ") + type + " EXEC\n";
        writeFile(m_folder + "/upsmon.conf", conf);
        QFile::setPermissions(m_folder + "/upsmon.conf", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUT_CONFPATH", m_folder);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_folder + "/upsmon.out");
        m_process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        // -F: in the foreground, as the test's child; -p: one process that
        // keeps root (the test's user), instead of a parent and a child.
        m_process.start(kUpsmon, {"-F", "-p"});
        if (!m_process.waitForStarted(5000)) return m_process.errorString();
        m_pid = m_process.processId();
        return {};
    }

    // Ends upsmon if it still runs (it ends by itself after its shutdown),
    // whatever it forked, and its PID file.
    void stop()
    {
        if (m_pid == 0) return;
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        ::kill(-static_cast<pid_t>(m_pid), SIGKILL); // its group, by its id: notifiers left over
        if (readFile(kUpsmonPidFile).trimmed() == QByteArray::number(m_pid)) {
            if (m_pidFileBefore.isNull())
                QFile::remove(kUpsmonPidFile);
            else
                writeFile(kUpsmonPidFile, m_pidFileBefore);
        }
        m_pid = 0;
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QStringList notifications() const
    {
        return QString::fromLatin1(readFile(m_folder + "/notify.log")).split('\n', Qt::SkipEmptyParts);
    }
    QByteArray output() const { return readFile(m_folder + "/upsmon.out"); }

private:
    QString m_folder;
    QProcess m_process;
    qint64 m_pid = 0;
    QByteArray m_pidFileBefore;
};

class NutClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(kUpsmon) || QStandardPaths::findExecutable("upsc").isEmpty())
            GTEST_SKIP() << "Debian's nut-client is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        recorder = writePowerOffRecorder(dir.path());
        QObject::connect(&program, &QProcess::readyReadStandardOutput, &program,
                         [this] { out += program.readAllStandardOutput(); });
    }

    void TearDown() override
    {
        upsmon.stop();
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
    }

    // kavrinupsd in its folder, serving on a free port of the loopback.
    void startProgram(const QByteArray& main, const QByteArray& network = "")
    {
        writeFile(dir.filePath("KavrinUPS.ini"),
                  "[COMM]\r\nPort=" + sim.portName().toLatin1() + "\r\nExtraDelay=20\r\n[Main]\r\n" + main +
                      "PowerOffCommand=" + recorder.toLocal8Bit() +
                      " program-poweroff\r\n[Network]\r\nEnabled=1\r\nListen=127.0.0.1\r\nPort=0\r\n"
                      "User=follower\r\nPassword=s3cret\r\n" +
                      network);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KAVRINUPSD_PATH), {"--folder", dir.path()});
        ASSERT_TRUE(program.waitForStarted(5000));
        const QRegularExpression serving("Network: serving UPS kavrin on 127\\.0\\.0\\.1:(\\d+)\n");
        ASSERT_TRUE(WaitFor([&] { return serving.match(QString::fromLocal8Bit(out)).hasMatch(); }, 10000))
            << out.toStdString();
        port = serving.match(QString::fromLocal8Bit(out)).captured(1).toUShort();
        ASSERT_TRUE(
            WaitFor([&] { return readFile(dir.filePath("statuslog.csv")).count("\r\n") == 23; }, 10000));
    }

    void startFollower()
    {
        const QString problem = upsmon.start(port, recorder + " follower-shutdown");
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        ASSERT_TRUE(WaitFor([&] { return out.contains("Network: follower 127.0.0.1 logged in\n"); }, 10000))
            << upsmon.output().toStdString();
    }

    // upsc's standard output; its standard error says "Init SSL ..." every time.
    QByteArray upsc(const QStringList& arguments)
    {
        QProcess process;
        process.start("upsc", arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
            return "<upsc did not end>";
        }
        return process.readAllStandardOutput();
    }
    QString ups() const { return QStringLiteral("kavrin@127.0.0.1:%1").arg(port); }

    QByteArray shutdowns() const { return readFile(dir.filePath("poweroff.log")); }
    QByteArray eventLog() const { return readFile(dir.filePath("eventlog.txt")); }

    UpsSimProcess sim{{"--baud", "0"}};
    QTemporaryDir dir;
    QString recorder; // one script for both sides: poweroff.log shows who went first
    QProcess program;
    QByteArray out;
    quint16 port = 0;
    Upsmon upsmon{dir.filePath("nut")};
};

// The tests with upsmon as a follower.
class NutFollowers : public NutClients {
protected:
    void SetUp() override
    {
        NutClients::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Another test's upsmon runs for 15 s at most.
        ASSERT_TRUE(turn.take(60000)) << "no turn to run upsmon";
        if (Upsmon::machineHasOne())
            GTEST_SKIP() << "an upsmon of this machine runs; its PID file is left alone";
    }

    UpsmonTurn turn; // destroyed after upsmon has stopped
};

TEST_F(NutClients, UpscReadsTheSimulatedUps)
{
    ASSERT_TRUE(sim.command("set vI0U 231"));
    ASSERT_TRUE(sim.command("set vBt 21"));
    ASSERT_TRUE(sim.command("set vI0f 500")); // the mains frequency wanders by a tenth
    ASSERT_NO_FATAL_FAILURE(startProgram(""));
    ASSERT_TRUE(WaitFor([&] { return upsc({ups(), "input.voltage"}) == "231\n"; }, 10000));

    const QByteArray all = upsc({ups()});
    for (const char* line :
         {"battery.charge: 100\n", "battery.runtime: 1260\n", "driver.name: kavrinups\n",
          "input.frequency: 50.0\n", "input.transfer.high: 276\n", "input.transfer.low: 176\n",
          "input.voltage: 231\n", "output.frequency: 50.0\n", "output.voltage: 230\n", "ups.firmware: 2.14\n",
          "ups.mfr: Kavrin\n", "ups.model: Kavrin Online 1000\n", "ups.serial: KO1K21070042\n",
          "ups.status: OL\n"})
        EXPECT_TRUE(all.contains(line)) << line << "\n" << all.toStdString();
    EXPECT_EQ(all.count('\n'), 28) << all.toStdString();
    EXPECT_EQ(upsc({"-l", QStringLiteral("127.0.0.1:%1").arg(port)}), "kavrin\n");
    EXPECT_EQ(upsc({"-L", QStringLiteral("127.0.0.1:%1").arg(port)}), "kavrin: Kavrin Online 1000\n");

    ASSERT_TRUE(sim.command("event 512"));
    EXPECT_TRUE(WaitFor([&] { return upsc({ups(), "ups.status"}) == "OB\n"; }, 10000));
    // An output that is off is a status too, never an empty one (which
    // upsmon takes for a lost UPS).
    ASSERT_TRUE(sim.command("set vOs 2"));
    ASSERT_TRUE(sim.command("event 0"));
    EXPECT_TRUE(WaitFor([&] { return upsc({ups(), "ups.status"}) == "OFF\n"; }, 10000));
}

TEST_F(NutFollowers, OnAMainsFailureTheFollowerShutsDownBeforeTheProgramPowersOff)
{
    ASSERT_NO_FATAL_FAILURE(
        startProgram("SystemShutDownEnabled=1\r\nSystemShutDownDelay=2\r\n", "HostSyncSeconds=20\r\n"));
    ASSERT_NO_FATAL_FAILURE(startFollower());
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return shutdowns().contains("program-poweroff"); }, 20000))
        << upsmon.output().toStdString() << eventLog().toStdString();

    EXPECT_TRUE(shutdowns().startsWith("follower-shutdown\nprogram-poweroff\n")) << shutdowns().toStdString();
    const QStringList seen = upsmon.notifications();
    ASSERT_TRUE(seen.contains("ONBATT") && seen.contains("FSD")) << seen.join(' ').toStdString();
    EXPECT_LT(seen.indexOf("ONBATT"), seen.indexOf("FSD"));
    EXPECT_TRUE(WaitFor([&] { return !upsmon.running(); })); // gone with its machine

    const QByteArray log = eventLog();
    const qsizetype told = log.indexOf(": Network: 1 follower told to shut down (FSD); waiting at most 20 s");
    const qsizetype left = log.indexOf(": Network: follower 127.0.0.1 left\r\n");
    const qsizetype done = log.indexOf(": Network: 1 of 1 follower had left; powering off\r\n");
    EXPECT_TRUE(told > 0 && told < left && left < done) << log.toStdString();
    EXPECT_GT(log.indexOf(": Initiating shutdown after 2 seconds...\r\n"), 0);
}

TEST_F(NutFollowers, AUpsFallingSilentOnBatteryIsDeadToTheFollower)
{
    ASSERT_NO_FATAL_FAILURE(startProgram("SystemShutDownEnabled=0\r\n"));
    ASSERT_NO_FATAL_FAILURE(startFollower());
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return upsmon.notifications().contains("ONBATT"); }, 10000));
    ASSERT_TRUE(sim.command("mute *"));
    ASSERT_TRUE(WaitFor([&] { return shutdowns().contains("follower-shutdown"); }, 20000))
        << upsmon.output().toStdString();
    EXPECT_FALSE(shutdowns().contains("program-poweroff"));
    EXPECT_FALSE(upsmon.notifications().contains("FSD"));
    EXPECT_FALSE(eventLog().contains("told to shut down"));
}

TEST_F(NutFollowers, MainsBackBeforeTheEndShutsNobodyDown)
{
    constexpr int kDelaySeconds = 3;
    ASSERT_NO_FATAL_FAILURE(startProgram("SystemShutDownEnabled=1\r\nSystemShutDownDelay=3\r\n"));
    ASSERT_NO_FATAL_FAILURE(startFollower());
    QElapsedTimer sinceFailure;
    ASSERT_TRUE(sim.command("event 512"));
    sinceFailure.start();
    ASSERT_TRUE(WaitFor([&] { return upsmon.notifications().contains("ONBATT"); }, 10000));
    ASSERT_TRUE(sim.command("event 0"));
    ASSERT_TRUE(WaitFor([&] { return upsmon.notifications().contains("ONLINE"); }, 10000));
    // Past the moment the countdown would have ended, with follower polls between.
    EXPECT_TRUE(WaitFor([&] { return sinceFailure.elapsed() > (kDelaySeconds + 1) * 1000; }, 10000));
    EXPECT_TRUE(out.contains("Stopping ShutDownTimer\n"));
    EXPECT_TRUE(shutdowns().isEmpty()) << shutdowns().toStdString();
    EXPECT_TRUE(upsmon.running());
    EXPECT_FALSE(upsmon.notifications().contains("FSD"));
}

} // namespace
