// The lock that keeps one program per configuration folder: a later start
// hands over to the running one, a lock left by a killed one is taken over,
// and folders do not meet.
#include "core/InstanceLock.h"
#include "support/Files.h"
#include "support/WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Outcome = InstanceLock::Outcome;

struct Attempt {
    Outcome outcome;
    QString message;
};

// A later start from another thread, while this thread's event loop serves
// it as the running program's would.
Attempt AcquireElsewhere(const QString& folder)
{
    auto attempt = std::async(std::launch::async, [folder] {
        InstanceLock lock(folder);
        Attempt result{};
        result.outcome = lock.Acquire(&result.message);
        return result;
    });
    WaitFor([&] { return attempt.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            InstanceLock::kWaitMs + 5000);
    return attempt.get();
}

QString socketPath(const QString& folder)
{
    return QDir(QDir::tempPath()).filePath(InstanceLock::ServerName(folder));
}

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // A socket file of a failed test must not outlive it.
    void TearDown() override { QFile::remove(socketPath(dir.path())); }

    QString running() const
    {
        return QStringLiteral("already running for %1 (process %2)")
            .arg(dir.path())
            .arg(QCoreApplication::applicationPid());
    }

    QTemporaryDir dir;
};

TEST_F(InstanceLockTest, ALaterStartHandsOverToTheRunningOne)
{
    struct Case {
        const char* name;
        bool hasWindow;     // the running program shows a window on request
        bool agedLockFile;  // its lock file is far past QLockFile's stale time
        const char* answer; // what the later start reports
    };
    const Case cases[] = {
        {"the desktop program", true, false, "; brought its window to the front"},
        {"the daemon, with no window", false, false, ", without a window to show"},
        {"a lock file older than any stale time", true, true, "; brought its window to the front"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceLock first(dir.path());
        QString message;
        ASSERT_EQ(first.Acquire(&message), Outcome::Acquired);
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        int activations = 0;
        if (c.hasWindow) QObject::connect(&first, &InstanceLock::activationRequested, [&] { ++activations; });
        const QString lockFile = InstanceLock::LockFilePath(dir.path());
        if (c.agedLockFile) {
            QFile file(lockFile);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                         QFileDevice::FileModificationTime));
        }
        const QByteArray held = readFile(lockFile);

        const Attempt later = AcquireElsewhere(dir.path());
        EXPECT_EQ(later.outcome, Outcome::HandedOver);
        EXPECT_EQ(later.message, running() + c.answer);
        EXPECT_EQ(activations, c.hasWindow ? 1 : 0);
        EXPECT_EQ(readFile(lockFile), held); // still the running one's
    }
    // Each one ended without a trace.
    EXPECT_FALSE(QFile::exists(InstanceLock::LockFilePath(dir.path())));
    EXPECT_FALSE(QFile::exists(socketPath(dir.path())));
}

// What QLockFile writes for a process that has ended, as a program killed
// with SIGKILL leaves it.
QByteArray LockFileOfAnEndedProcess()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    if (!ended.waitForStarted(5000)) return {};
    const qint64 pid = ended.processId();
    ended.waitForFinished(5000);

    QTemporaryDir scratch;
    QLockFile real(scratch.filePath(QStringLiteral("lock")));
    if (!real.tryLock(0)) return {};
    QByteArray content = readFile(scratch.filePath(QStringLiteral("lock")));
    real.unlock();
    const qsizetype firstLineEnd = content.indexOf('\n');
    return QByteArray::number(pid) + content.mid(firstLineEnd);
}

// A socket file nobody listens on, as a killed program leaves it.
bool LeaveSocketFile(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

TEST_F(InstanceLockTest, WhatAKilledProgramLeftIsTakenOver)
{
    for (const bool socketLeft : {false, true}) {
        SCOPED_TRACE(socketLeft ? "lock and socket file" : "lock file");
        const QByteArray leftover = LockFileOfAnEndedProcess();
        ASSERT_FALSE(leftover.isEmpty());
        writeFile(InstanceLock::LockFilePath(dir.path()), leftover);
        if (socketLeft) {
            ASSERT_TRUE(LeaveSocketFile(socketPath(dir.path())));
        }

        InstanceLock lock(dir.path());
        QString message;
        ASSERT_EQ(lock.Acquire(&message), Outcome::Acquired);
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        EXPECT_TRUE(readFile(InstanceLock::LockFilePath(dir.path()))
                        .startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
        // It listens in place of the dead one.
        const Attempt later = AcquireElsewhere(dir.path());
        EXPECT_EQ(later.outcome, Outcome::HandedOver);
        EXPECT_TRUE(later.message.startsWith(running())) << later.message.toStdString();
    }
}

TEST_F(InstanceLockTest, FoldersDoNotMeet)
{
    InstanceLock first(dir.path());
    QString message;
    ASSERT_EQ(first.Acquire(&message), Outcome::Acquired);

    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("inner")));
    ASSERT_TRUE(QFile::link(dir.path(), other.filePath(QStringLiteral("link"))));
    struct Case {
        const char* name;
        QString folder;
        Outcome outcome;
    };
    const Case cases[] = {
        {"another folder", other.path(), Outcome::Acquired},
        {"a folder inside it", dir.filePath(QStringLiteral("inner")), Outcome::Acquired},
        {"the same folder by a symbolic link", other.filePath(QStringLiteral("link")), Outcome::HandedOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Attempt attempt = AcquireElsewhere(c.folder);
        EXPECT_EQ(attempt.outcome, c.outcome) << attempt.message.toStdString();
        // Short enough for any socket path.
        EXPECT_LE(QFileInfo(InstanceLock::ServerName(c.folder)).fileName().size(), 32);
    }
    EXPECT_NE(InstanceLock::ServerName(dir.path()), InstanceLock::ServerName(other.path()));
}

TEST_F(InstanceLockTest, AFolderThatCannotBeHadIsAFailureWithAReasonInBoundedTime)
{
    // A holder that does not listen: the lock alone, as a program that
    // cannot answer would keep it.
    QLockFile silentHolder(InstanceLock::LockFilePath(dir.path()));
    ASSERT_TRUE(silentHolder.tryLock(0));
    struct Case {
        const char* name;
        QString folder;
        QString message;
    };
    const Case cases[] = {
        {"a holder that does not answer", dir.path(), running() + ", which does not answer"},
        {"a missing folder", dir.filePath(QStringLiteral("missing")),
         "cannot create the lock file " + dir.filePath(QStringLiteral("missing/.KavrinUPS.lock"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        InstanceLock lock(c.folder);
        QString message;
        EXPECT_EQ(lock.Acquire(&message), Outcome::Failed);
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_LT(clock.elapsed(), InstanceLock::kWaitMs + 2000);
    }
    EXPECT_TRUE(QFile::exists(InstanceLock::LockFilePath(dir.path()))); // never taken from its holder
}

TEST_F(InstanceLockTest, CallersThatSayNothingOrNonsenseAreDropped)
{
    InstanceLock running(dir.path());
    QString message;
    ASSERT_EQ(running.Acquire(&message), Outcome::Acquired);
    int activations = 0;
    QObject::connect(&running, &InstanceLock::activationRequested, [&] { ++activations; });

    struct Case {
        const char* name;
        QByteArray sent;
    };
    const Case cases[] = {
        {"another request", "quit\n"},
        {"a line longer than any request", QByteArray(200, 'x')},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket caller;
        caller.connectToServer(InstanceLock::ServerName(dir.path()));
        ASSERT_TRUE(caller.waitForConnected(1000));
        caller.write(c.sent);
        caller.flush();
        EXPECT_TRUE(WaitFor([&] { return caller.state() == QLocalSocket::UnconnectedState; },
                            InstanceLock::kWaitMs + 2000));
        EXPECT_EQ(activations, 0);
    }
    // And it still serves a real start.
    EXPECT_EQ(AcquireElsewhere(dir.path()).outcome, Outcome::HandedOver);
    EXPECT_EQ(activations, 1);
}

// In a shared /tmp another user can take the socket's name before the
// program does; a later start must not believe whoever answers there.
TEST_F(InstanceLockTest, OnlyAProgramOfTheSameUserIsBelieved)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
    });

    // With a runtime folder, the name lives there, the user's alone.
    QTemporaryDir runtimeDir;
    ASSERT_TRUE(runtimeDir.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    {
        InstanceLock lock(dir.path());
        QString message;
        ASSERT_EQ(lock.Acquire(&message), Outcome::Acquired);
        EXPECT_TRUE(InstanceLock::ServerName(dir.path()).startsWith(runtimeDir.path() + '/'));
        EXPECT_TRUE(QFileInfo::exists(InstanceLock::ServerName(dir.path())));
        EXPECT_EQ(AcquireElsewhere(dir.path()).outcome, Outcome::HandedOver);
    }

    // Without one, a squatter of another user answers in /tmp as a running
    // program would.
    qunsetenv("XDG_RUNTIME_DIR");
    if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    const QByteArray path = QFile::encodeName(socketPath(dir.path()));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        // Only async-signal-safe calls between fork and _exit.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(),
                    std::min<size_t>(path.size(), sizeof address.sun_path - 1));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            const int caller = ::accept(fd, nullptr, nullptr);
            char buffer[64];
            (void)!::read(caller, buffer, sizeof buffer);
            (void)!::write(caller, "shown\n", 6);
            ::close(caller);
        }
    }
    ::close(ready[1]);
    const auto stopSquatter = qScopeGuard([&] {
        ::kill(squatter, SIGKILL);
        ::waitpid(squatter, nullptr, 0);
        ::unlink(path.constData());
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    QLockFile holder(InstanceLock::LockFilePath(dir.path())); // the real program, which could not listen
    ASSERT_TRUE(holder.tryLock(0));
    InstanceLock later(dir.path());
    QString message;
    EXPECT_EQ(later.Acquire(&message), Outcome::Failed);
    EXPECT_TRUE(message.startsWith(running() + "; not asked to show its window")) << message.toStdString();
    EXPECT_TRUE(message.endsWith("belongs to user id 65534")) << message.toStdString();
}

} // namespace
