// Ports that do not open, with the lines the user reads: the real serial
// adapter against upssim's pseudo-terminal, real lock files in the system's
// lock folder and, where the cause needs one, a real unprivileged user.
#include "support/UpsSimProcess.h"
#include "upslink/PortLockFile.h"
#include "upslink/QtSerialLine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {

// Each case prepares a device and, where needed, a lock file, opens the port once, and compares
// the reported lines, the active state and the lock left behind with the expected ones. Cases for
// an unprivileged user do that one open in a child run of this same program: OpenAsNobody passes
// the device in this environment variable, the probe test prints the outcome, and the parent
// parses it back into an OpenOutcome. Expected texts and lock texts hold placeholders, filled in
// once the simulator's process and the lock path are known. The closing tests check the lock's
// path and the clearing of the stored problem.
constexpr const char* kProbeVariable = "KAVRIN_PORT_PROBE";
// Used as the child's gtest filter, so it must match the suite and test name of the probe below,
// DISABLED_ included. Otherwise the child runs no test, prints no end marker, and OpenAsNobody
// reports a failure.
constexpr const char* kProbeTest = "PortProbe.DISABLED_OpenOnce";

// What one open reported, and where it left the line.
struct OpenOutcome {
    QStringList reports;
    bool active = false;
    QString problem;
};

// The line stays as the open left it, so after a success the caller still holds the port and has
// to close it.
OpenOutcome OpenOnce(QtSerialLine& line, const QString& device)
{
    OpenOutcome outcome;
    const auto listening =
        QObject::connect(&line, &SerialLine::ProcessError,
                         [&](std::uint32_t, std::uint32_t, const QString& msg) { outcome.reports << msg; });
    line.setCommPort(device);
    line.setActive(true);
    // The lambda writes to the local outcome by reference. Were it still connected, a later
    // setActive(false) on the same line would report into an object that is gone.
    QObject::disconnect(listening);
    outcome.active = line.Active();
    outcome.problem = line.OpenProblem();
    return outcome;
}

// The child's side of OpenAsNobody: one open, told on standard output.
TEST(PortProbe, DISABLED_OpenOnce)
{
    const QString device = qEnvironmentVariable(kProbeVariable);
    // Without the variable there is no parent waiting for an answer, for instance when someone
    // runs the disabled tests by hand.
    if (device.isEmpty()) GTEST_SKIP() << "runs only as the child of the port error tests";
    QtSerialLine line;
    const OpenOutcome outcome = OpenOnce(line, device);
    // The prefix lets the parent pick these lines out of gtest's own output on the same stream.
    for (const QString& report : outcome.reports) std::printf("PROBE report %s\n", qPrintable(report));
    // The end marker comes last, so the parent can tell a complete answer from a child that
    // stopped halfway.
    std::printf("PROBE active %d\nPROBE problem %s\nPROBE end\n", outcome.active,
                qPrintable(outcome.problem));
    std::fflush(stdout);
}

// Opens the device as user nobody, in a child run of this test program: the
// causes that only a user without privileges meets. nullopt (with the reason)
// where that cannot be done here.
std::optional<OpenOutcome> OpenAsNobody(const QString& device, QString* whyNot, QString* failure)
{
    const passwd* nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Changing to another user id takes root, so an ordinary run returns a reason in whyNot and
    // the case is skipped, not failed.
    if (::geteuid() != 0 || !nobody || setpriv.isEmpty()) {
        *whyNot = QStringLiteral("needs root, user nobody and setpriv to run as an unprivileged user");
        return std::nullopt;
    }
    // Clearing the supplementary groups matters: groups inherited from root's session could
    // otherwise grant access to the device and hide the permission error.
    const QStringList asNobody{"--reuid", QString::number(nobody->pw_uid), "--regid",
                               QString::number(nobody->pw_gid), "--clear-groups"};
    const QString self = QCoreApplication::applicationFilePath();
    QProcess check;
    // A build folder may be closed to other users. Running "test -x" as nobody finds that out
    // first, so it counts as a reason to skip and not as a failed probe.
    check.start(setpriv, asNobody + QStringList{"test", "-x", self});
    if (!check.waitForFinished(10000) || check.exitStatus() != QProcess::NormalExit ||
        check.exitCode() != 0) {
        *whyNot = QStringLiteral("user nobody cannot run %1").arg(self);
        return std::nullopt;
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kProbeVariable), device);
    child.setProcessEnvironment(environment);
    // The filter keeps the child to the probe alone, so it does not start the parameterized cases
    // again. The second flag is needed because gtest leaves out DISABLED_ tests by default.
    child.start(setpriv, asNobody + QStringList{self, QStringLiteral("--gtest_filter=") + kProbeTest,
                                                "--gtest_also_run_disabled_tests"});
    // The result is not looked at here: a child that timed out or crashed is recognised below by
    // its lacking end marker.
    child.waitForFinished(30000);
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
    OpenOutcome outcome;
    bool ended = false;
    for (const QString& line : lines) {
        // The numbers are the prefix lengths: "PROBE report " and "PROBE active " have 13
        // characters, "PROBE problem " has 14. So "PROBE active 1" leaves "1", which means active.
        if (line.startsWith("PROBE report ")) outcome.reports << line.mid(13);
        if (line.startsWith("PROBE active ")) outcome.active = line.mid(13) == "1";
        if (line.startsWith("PROBE problem ")) outcome.problem = line.mid(14);
        ended = ended || line == "PROBE end";
    }
    if (!ended) {
        *failure = QStringLiteral("the child run as nobody told nothing: %1 %2")
                       .arg(lines.join('\n'), QString::fromLocal8Bit(child.readAllStandardError()));
        return std::nullopt;
    }
    return outcome;
}

// A process id that is certainly not running: a child that has ended and was
// reaped.
qint64 EndedPid()
{
    // The wait below is what makes the id unused: an ended child that has not been reaped still
    // occupies its process id. The child leaves through _exit so that it neither flushes copied
    // output buffers nor runs the test program's exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A lock file the test writes; whatever is at its path is gone afterwards.
class WrittenLock {
public:
    WrittenLock(const QString& path, const QByteArray& text, bool old) : m_path(path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        file.write(text);
        file.flush(); // or closing would write, and date the file, after us
        // 120 seconds is well past the 30 second limit, so the lock's age alone would make it
        // stale. The time is set after the flush, as a later write would renew it.
        if (old)
            file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime);
        m_written = true;
    }
    ~WrittenLock() { QFile::remove(m_path); }
    bool written() const { return m_written; }

private:
    QString m_path;
    bool m_written = false;
};

// The device as the case needs it, made on upssim's pseudo-terminal.
enum class Device { Missing, AsItIs, GroupDialout, OwnerOnly, OpenExclusively };
// Us opens in this process, Nobody in a child through OpenAsNobody.
enum class User { Us, Nobody };

struct PortErrorCase {
    const char* name;
    Device device;
    User user;
    // No value means no lock file at all, while an empty text means a lock file with nothing in
    // it, as in LockNamingNoProcess.
    std::optional<QByteArray> lockText; // written before the open; {live}, {ended}, {host} filled in
    bool oldLock;                       // last changed two minutes ago: Qt's 30 s rule applies
    // Also decides what OpenProblem must hold: nothing after a success, otherwise the last
    // expected line.
    bool opens;
    // After "Msg start reactivating Port"; {device}, {lock}, {live}, {ended} filled in.
    QStringList expected;
};

// gtest finds this by argument type and prints the case's name in messages instead of the struct's
// raw bytes.
void PrintTo(const PortErrorCase& row, std::ostream* out) { *out << row.name; }

// Process id, program name and host, one per line. The name agrees with the simulator that really
// runs under that id, which is what makes this lock a live one.
const char* const kQtLiveLock = "{live}\nupssim\n{host}\n";
// Holds only the padded process id, yet the expected message still says upssim, so the name has to
// come from the running process.
const char* const kUucpLiveLock = "{live10}\n";
const char* const kInUse = "Port {device} is in use: lock {lock} held by running process {live} (upssim)";
const char* const kRemoved = "Removed stale lock {lock} of ended process {ended}";

// Locks of the running simulator must be refused whatever their age, and those of an ended process
// removed. In LockWhosePidNowRunsAnotherProgram the id is alive but belongs to upssim while the
// lock says minicom, so it counts as stale too.
const PortErrorCase kPortErrorCases[] = {
    {"MissingDevice",
     Device::Missing,
     User::Us,
     std::nullopt,
     false,
     false,
     {"Error reopening Port", "Port {device} does not exist: check the cable and the port name"}},
    {"LockOfARunningQtProgram",
     Device::AsItIs,
     User::Us,
     kQtLiveLock,
     false,
     false,
     {"Error reopening Port", kInUse}},
    {"OldLockOfARunningProgram",
     Device::AsItIs,
     User::Us,
     kQtLiveLock,
     true,
     false,
     {"Error reopening Port", kInUse}},
    {"UucpLockOfARunningProgram",
     Device::AsItIs,
     User::Us,
     kUucpLiveLock,
     false,
     false,
     {"Error reopening Port", kInUse}},
    {"LockNamingNoProcess",
     Device::AsItIs,
     User::Us,
     QByteArray(),
     false,
     false,
     {"Error reopening Port", "Port {device} is locked by {lock}, which names no running process "
                              "(delete it if no program uses the port)"}},
    {"StaleQtLock", Device::AsItIs, User::Us, "{ended}\nkavrinups\n{host}\n", false, true, {kRemoved}},
    {"StaleUucpLock", Device::AsItIs, User::Us, "{ended10}\n", false, true, {kRemoved}},
    {"StaleLockWithProgramAndUser",
     Device::AsItIs,
     User::Us,
     "{ended10}   minicom root\n",
     false,
     true,
     {kRemoved}},
    {"LockWhosePidNowRunsAnotherProgram",
     Device::AsItIs,
     User::Us,
     "{live}\nminicom\n{host}\n",
     false,
     true,
     {"Removed stale lock {lock} of ended process {live}"}},
    {"NotInTheDevicesGroup",
     Device::GroupDialout,
     User::Nobody,
     std::nullopt,
     false,
     false,
     {"Error reopening Port",
      "Port {device}: permission denied, user nobody must be a member of group dialout (then log in again)"}},
    {"OnlyTheOwnerMayOpen",
     Device::OwnerOnly,
     User::Nobody,
     std::nullopt,
     false,
     false,
     {"Error reopening Port",
      "Port {device}: permission denied, only its owner root may open it (mode 0600)"}},
    {"OpenedExclusivelyByAnotherProgram",
     Device::OpenExclusively,
     User::Nobody,
     std::nullopt,
     false,
     false,
     {"Error reopening Port", "Port {device} is busy: another program has it open"}},
    {"StaleLockOfAnotherUser",
     Device::AsItIs,
     User::Nobody,
     "{ended}\nkavrinups\n{host}\n",
     false,
     false,
     {"Error reopening Port",
      "Port {device} is locked: stale lock {lock} of ended process {ended} belongs to "
      "user root and cannot be removed (delete it as root)"}},
};

class PortErrors : public ::testing::TestWithParam<PortErrorCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        device = GetParam().device == Device::Missing ? QStringLiteral("/dev/ttyKAVRIN_MISSING")
                                                      : sim.devicePath();
        lockPath = PortLockFile(device).path();
        ASSERT_FALSE(lockPath.isEmpty());
        // A leftover lock would change the outcome, and WrittenLock would overwrite and delete a
        // file that this test did not make.
        ASSERT_FALSE(QFileInfo::exists(lockPath)) << "left over: " << lockPath.toStdString();
    }
    void TearDown() override
    {
        if (m_exclusive >= 0) ::close(m_exclusive);
    }

    QString fill(QString text)
    {
        // The simulator doubles as the live lock owner, so its process id stands for {live}.
        const qint64 live = sim.process().processId();
        return text.replace("{device}", device)
            .replace("{lock}", lockPath)
            .replace("{live10}", QStringLiteral("%1").arg(live, 10))
            .replace("{ended10}", QStringLiteral("%1").arg(ended, 10))
            .replace("{live}", QString::number(live))
            .replace("{ended}", QString::number(ended))
            .replace("{host}", QSysInfo::machineHostName());
    }

    void arrangeDevice(Device how)
    {
        const QByteArray path = QFile::encodeName(device);
        const group* dialout = ::getgrnam("dialout");
        switch (how) {
        case Device::GroupDialout:
            // A skip or a failed assertion returns from this helper only, so the test body has to
            // check for both after the call.
            if (!dialout) GTEST_SKIP() << "this system has no group dialout";
            ASSERT_EQ(::chown(path.constData(), 0, dialout->gr_gid), 0);
            ASSERT_EQ(::chmod(path.constData(), 0660), 0);
            break;
        case Device::OwnerOnly:
            ASSERT_EQ(::chown(path.constData(), 0, 0), 0);
            ASSERT_EQ(::chmod(path.constData(), 0600), 0);
            break;
        case Device::OpenExclusively:
            // Everyone may read and write, so permissions cannot be the cause and only the
            // exclusive open can refuse the child.
            ASSERT_EQ(::chmod(path.constData(), 0666), 0);
            // O_CLOEXEC keeps this descriptor out of the child, and O_NOCTTY keeps the terminal
            // from becoming the test's controlling terminal.
            m_exclusive = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(m_exclusive, 0);
            // From here on further opens fail as busy, except for a privileged process, which is
            // why this case runs as nobody.
            ASSERT_EQ(::ioctl(m_exclusive, TIOCEXCL), 0);
            break;
        case Device::Missing:
        case Device::AsItIs:
            break;
        }
    }

    UpsSimProcess sim{{"--baud", "0"}};
    QString device;
    QString lockPath;
    const qint64 ended = EndedPid();

private:
    // Stays open until TearDown, since the exclusive mode must last through the child's attempt;
    // -1 means nothing to close.
    int m_exclusive = -1;
};

TEST_P(PortErrors, ReportsTheCauseInOneLine)
{
    const PortErrorCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(arrangeDevice(row.device));
    if (IsSkipped()) return;
    // Declared before the line, so it is destroyed after it: the line lets go of the port first,
    // then the file is removed.
    std::optional<WrittenLock> lock;
    const QByteArray lockText =
        row.lockText ? fill(QString::fromLatin1(*row.lockText)).toLatin1() : QByteArray();
    if (row.lockText) {
        // Built in place because the destructor deletes the file, so destroying a temporary copy
        // would remove the lock before the open.
        lock.emplace(lockPath, lockText, row.oldLock);
        ASSERT_TRUE(lock->written()) << lockPath.toStdString();
    }
    QStringList expected{"Msg start reactivating Port"};
    for (const QString& line : row.expected) expected << fill(line);

    std::optional<OpenOutcome> outcome;
    QtSerialLine line;
    if (row.user == User::Us) {
        outcome = OpenOnce(line, device);
    } else {
        QString whyNot;
        QString failure;
        outcome = OpenAsNobody(device, &whyNot, &failure);
        // Checked before the skip: both cases come back without an outcome, and a broken child
        // must not pass as a skipped test.
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        if (!outcome) GTEST_SKIP() << whyNot.toStdString();
    }

    EXPECT_EQ(outcome->reports.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(outcome->active, row.opens);
    // The stored problem has to be the same text as the last line reported, so both ways of
    // showing it agree.
    EXPECT_EQ(outcome->problem.toStdString(), row.opens ? std::string() : expected.last().toStdString());
    if (row.opens) {
        // The stale lock is gone: the lock there now is the line's own.
        QFile own(lockPath);
        ASSERT_TRUE(own.open(QIODevice::ReadOnly));
        // Qt writes the owner's process id on the first line, so this shows the lock was replaced
        // and not merely left in place.
        EXPECT_EQ(own.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
        line.setActive(false);
        EXPECT_FALSE(QFileInfo::exists(lockPath));
    } else if (row.lockText) {
        // A refused open leaves another program's lock as it found it.
        QFile kept(lockPath);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Compared byte for byte with the text written before the open, since mere existence would
        // not reveal a rewritten lock.
        EXPECT_EQ(kept.readAll(), lockText);
    } else {
        EXPECT_FALSE(QFileInfo::exists(lockPath)) << "a failed open left its lock behind";
    }
    // Qt guards the removal of a stale lock with a second lock of this suffix, which must not
    // remain after either outcome.
    EXPECT_FALSE(QFileInfo::exists(lockPath + ".rmlock"));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Causes, PortErrors, ::testing::ValuesIn(kPortErrorCases),
                         [](const ::testing::TestParamInfo<PortErrorCase>& info) { return info.param.name; });

// Every text above names the lock where Qt really takes it, also for a port
// reached through a symbolic link.
TEST(PortLock, IsWhereQtTakesIt)
{
    UpsSimProcess sim{{"--baud", "0"}};
    ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
    QTemporaryDir folder;
    const QString link = folder.filePath("ups");
    ASSERT_TRUE(QFile::link(sim.devicePath(), link));
    for (const QString& device : {sim.devicePath(), link}) {
        SCOPED_TRACE(device.toStdString());
        // Worked out before the open, so the file found there afterwards confirms the prediction.
        const QString lockPath = PortLockFile(device).path();
        QtSerialLine line;
        line.setCommPort(device);
        line.setActive(true);
        ASSERT_TRUE(line.Active());
        EXPECT_TRUE(line.OpenProblem().isEmpty());
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly)) << lockPath.toStdString();
        EXPECT_EQ(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
        // The second pass reaches the same terminal through the link, so the port has to be free
        // again.
        line.setActive(false);
        EXPECT_FALSE(QFileInfo::exists(lockPath));
    }
}

TEST(PortLock, OpenProblemIsClearedByASuccessfulOpen)
{
    UpsSimProcess sim{{"--baud", "0"}};
    ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
    QtSerialLine line;
    // The failure and the success use one line object, because the test is about text kept from
    // the earlier attempt.
    line.setCommPort("ttyKAVRIN_GONE");
    line.setActive(true);
    EXPECT_EQ(line.OpenProblem().toStdString(),
              "Port /dev/ttyKAVRIN_GONE does not exist: check the cable and the port name");
    line.setCommPort(sim.portName());
    line.setActive(true);
    ASSERT_TRUE(line.Active());
    EXPECT_EQ(line.OpenProblem().toStdString(), "");
}

} // namespace
