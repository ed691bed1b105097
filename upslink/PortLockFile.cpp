#include "upslink/PortLockFile.h"

#include "upslink/ProcessInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <unistd.h>

namespace {

// The folders Qt 6.4's QSerialPort tries, in its order, and the rule it picks
// one by: readable, and either holding the lock already or writable.
QStringList LockFolders()
{
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock"),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

QString LockFileName(const QString& devicePath)
{
    QString name = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QLatin1String("/LCK..") + name;
}

QString LockPathFor(const QString& devicePath)
{
    const QString fileName = LockFileName(devicePath);
    for (const QString& folder : LockFolders()) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFileInfo::exists(folder + fileName) || info.isWritable()))
            return folder + fileName;
    }
    return {};
}

// Lock files are a line or a few; anything longer is not one we can read.
constexpr qint64 kMaxLockText = 512;

} // namespace

PortLockFile::PortLockFile(const QString& devicePath) : m_path(LockPathFor(devicePath)) {}

PortLockFile::PortLockFile(const QString& devicePath, const QString& folder)
    : m_path(folder + LockFileName(devicePath))
{
}

std::optional<PortLockFile::Holder> PortLockFile::holder() const
{
    if (m_path.isEmpty() || !QFileInfo::exists(m_path)) return std::nullopt;
    Holder holder;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return holder;
    // Qt writes pid, program, host, machine id and boot id on lines of their
    // own; UUCP locks hold the pid in ten columns, some programs add their
    // name and user on the same line.
    const QList<QByteArray> lines = file.read(kMaxLockText).split('\n');
    const QList<QByteArray> words = lines.first().simplified().split(' ');
    bool numeric = false;
    const qint64 pid = words.first().toLongLong(&numeric);
    if (!numeric || pid <= 0) return holder;
    holder.pid = pid;
    holder.running = ProcessInfo::isRunning(pid);
    const QByteArray program = lines.value(1).trimmed();
    const QByteArray bootId = lines.value(4).trimmed();
    if (words.size() == 1 && !bootId.isEmpty() && bootId != QSysInfo::bootUniqueId())
        holder.running = false; // written before the machine last started
    if (holder.running && words.size() == 1 && !program.isEmpty()) {
        // The pid may since have gone to another program.
        const QString running = ProcessInfo::programFile(pid);
        if (!running.isEmpty() && running != QString::fromLocal8Bit(program)) holder.running = false;
    }
    if (holder.running) holder.program = ProcessInfo::name(pid);
    return holder;
}

QString PortLockFile::ownerName() const
{
    const QFileInfo info(m_path);
    const QString name = info.owner();
    return name.isEmpty() ? QString::number(info.ownerId()) : name;
}

bool PortLockFile::removeStale(qint64 pid, int* error) const
{
    // The guard Qt's own clean-up takes, so that two programs clearing the
    // same stale lock never remove the fresh one the first has made since.
    QLockFile guard(m_path + QLatin1String(".rmlock"));
    if (!guard.tryLock(0)) {
        *error = guard.error() == QLockFile::PermissionError ? EACCES : EAGAIN;
        return false;
    }
    const auto now = holder();
    if (!now) return true;
    if (now->pid != pid || now->running) {
        *error = EAGAIN;
        return false;
    }
    if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT) {
        *error = errno;
        return false;
    }
    return true;
}
