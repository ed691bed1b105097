#include "core/InstanceLock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a later start says, and what the running one answers: whether a
// window came to the front (the daemon has none to show).
constexpr char kRequest[] = "show\n";
constexpr char kShown[] = "shown";
constexpr char kNoWindow[] = "no window";
// Longer lines are no request of ours.
constexpr qint64 kMaxLine = 64;
// While the running one is between taking the lock and listening, or just
// ending, a later start looks again this often until its wait is over.
constexpr int kRetryMs = 50;

} // namespace

InstanceLock::InstanceLock(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_lock(LockFilePath(folder))
{
    // A lock whose process is gone is stale at once. Past QLockFile's stale
    // time it is also suspect when its process number has been reused; it is
    // removed only when its flock can be had, which a running holder keeps.
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) serve(socket);
    });
}

InstanceLock::~InstanceLock()
{
    m_server.close();
    m_lock.unlock();
}

QString InstanceLock::LockFilePath(const QString& folder)
{
    return QDir(folder).filePath(QLatin1String(kLockFileName));
}

QString InstanceLock::ServerName(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    const QString name = QStringLiteral("kavrinups-") + QString::fromLatin1(hash.toHex().left(16));
    // In /tmp another user could take the name first; the user's runtime
    // folder is the user's alone. The service has none and a private /tmp.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(name);
    return name;
}

std::optional<uid_t> InstanceLock::PeerUser(qintptr socketDescriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::nullopt;
    return peer.uid;
}

InstanceLock::Outcome InstanceLock::Acquire(QString* message)
{
    message->clear();
    const QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        if (m_lock.tryLock(0)) {
            listen(message);
            return Outcome::Acquired;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            *message =
                QStringLiteral("cannot create the lock file %1: %2")
                    .arg(LockFilePath(m_folder), m_lock.error() == QLockFile::PermissionError
                                                     ? QStringLiteral("permission denied")
                                                     : QStringLiteral("the folder is missing or refuses it"));
            return Outcome::Failed;
        }
        QLocalSocket socket;
        socket.connectToServer(ServerName(m_folder));
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            // Only a program of this user speaks for the folder; anyone else
            // listening under the name is not asked, and not believed.
            const std::optional<uid_t> peer = PeerUser(socket.socketDescriptor());
            if (peer == ::geteuid())
                return handOver(socket, static_cast<int>(deadline.remainingTime()), message);
            *message =
                QStringLiteral("already running %1; not asked to show its window: %2 belongs to %3")
                    .arg(holder(), socket.fullServerName(),
                         peer ? QStringLiteral("user id %1").arg(*peer) : QStringLiteral("an unknown user"));
            return Outcome::Failed;
        }
        if (deadline.hasExpired()) {
            *message = QStringLiteral("already running %1, which does not answer (%2)")
                           .arg(holder(), socket.errorString());
            return Outcome::Failed;
        }
        QThread::msleep(kRetryMs);
    }
}

InstanceLock::Outcome InstanceLock::handOver(QLocalSocket& socket, int remainingMs, QString* message)
{
    const QDeadlineTimer deadline(remainingMs);
    socket.write(kRequest);
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    while (!socket.canReadLine() && !deadline.hasExpired() &&
           socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    const QByteArray answer = socket.canReadLine() ? socket.readLine(kMaxLine).trimmed() : QByteArray();
    if (answer == kShown)
        *message = QStringLiteral("already running %1; brought its window to the front").arg(holder());
    else if (answer == kNoWindow)
        *message = QStringLiteral("already running %1, without a window to show").arg(holder());
    else
        *message = QStringLiteral("already running %1; asked it to show its window").arg(holder());
    return Outcome::HandedOver;
}

QString InstanceLock::holder()
{
    qint64 pid = 0;
    QString host;
    QString application;
    QString text = QStringLiteral("for %1").arg(m_folder);
    if (!m_lock.getLockInfo(&pid, &host, &application)) return text;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return text + QStringLiteral(" (process %1 on %2)").arg(pid).arg(host);
    return text + QStringLiteral(" (process %1)").arg(pid);
}

// Qt's own text for a socket file it may not replace is "Unknown error 1":
// the likely cause is another user's file in the shared temporary folder.
QString InstanceLock::listenFailure(const QString& name) const
{
    const QString path = QDir(QDir::tempPath()).filePath(name);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid != ::geteuid())
        return QStringLiteral("its socket %1 belongs to user id %2 and cannot be replaced; "
                              "remove it, or set XDG_RUNTIME_DIR")
            .arg(path)
            .arg(info.st_uid);
    return m_server.errorString();
}

void InstanceLock::listen(QString* message)
{
    const QString name = ServerName(m_folder);
    // A program that was killed left its socket file behind; holding the lock
    // says that no one listens there any more.
    QLocalServer::removeServer(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(name))
        *message = QStringLiteral("a later start for %1 cannot reach this one: %2")
                       .arg(m_folder, listenFailure(name));
}

void InstanceLock::serve(QLocalSocket* socket)
{
    if (PeerUser(socket->socketDescriptor()) != ::geteuid()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Deleted with the server at the latest; a caller that says nothing is
    // dropped after the time a later start waits at most.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kWaitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    const auto answered = std::make_shared<bool>(false);
    const auto answer = [this, socket, answered] {
        if (*answered) return;
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLine) socket->abort();
            return;
        }
        *answered = true;
        if (socket->readLine(kMaxLine) != kRequest) {
            socket->abort();
            return;
        }
        const bool shown = isSignalConnected(QMetaMethod::fromSignal(&InstanceLock::activationRequested));
        emit activationRequested();
        socket->write(shown ? kShown : kNoWindow);
        socket->write("\n");
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, socket, answer);
    // The request may have come with the connection.
    answer();
}
