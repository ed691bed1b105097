/*
 * Turns what is known about a failed port open into one line of text for the user. openFailed()
 * first sorts Qt's error code and text into a Cause, then the helper for that cause looks at the
 * system again: the device's owner and mode, the processes that have it open, or the lock file.
 * The lock messages can also be built directly, without an open having been tried. No state is
 * kept between calls, so each message describes the system at the moment it is built, which may be
 * slightly later than the failure itself.
 */
#include "upslink/PortProblem.h"

#include "upslink/ProcessInfo.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Locked and NoLockFolder are recognised by Qt's own texts, the rest by errno texts; Missing also
// has an error code of its own. Other is the fallback that passes Qt's text on unchanged.
enum class Cause { Missing, NoAccess, Busy, Locked, NoLockFolder, NoHardware, Other };

// QSerialPort reports system errors with qt_error_string(errno), so the text
// gives the errno back exactly, in whatever language the system speaks.
struct SystemCause {
    int error;
    Cause cause;
};
constexpr std::array kSystemCauses{
    SystemCause{ENOENT, Cause::Missing}, SystemCause{ENODEV, Cause::Missing},
    SystemCause{ENXIO, Cause::Missing},  SystemCause{EACCES, Cause::NoAccess},
    SystemCause{EPERM, Cause::NoAccess}, SystemCause{EBUSY, Cause::Busy},
    SystemCause{EIO, Cause::NoHardware},
};

// QSerialPort's own texts (untranslated form) for the failures of its lock.
struct QtCause {
    const char* text;
    Cause cause;
};
// Each text is both the key for the translation lookup and, untranslated, the text compared, so it
// must match Qt's source string to the letter; otherwise that failure ends up as Cause::Other.
constexpr std::array kQtCauses{
    QtCause{"Permission error while locking the device", Cause::Locked},
    QtCause{"Permission error while creating lock file", Cause::NoLockFolder},
};

Cause CauseOf(QSerialPort::SerialPortError error, const QString& errorText)
{
    if (error == QSerialPort::DeviceNotFoundError) return Cause::Missing;
    // The error code cannot decide here: a refused lock and a refused device both come as
    // PermissionError, and only the text tells them apart.
    for (const QtCause& known : kQtCauses)
        if (errorText == QCoreApplication::translate("QSerialPort", known.text)) return known.cause;
    for (const SystemCause& known : kSystemCauses)
        if (errorText == qt_error_string(known.error)) return known.cause;
    return Cause::Other;
}

QString UserName(uid_t uid)
{
    // getpwuid() returns storage that a later call may overwrite, so the name is copied into a
    // QString at once. An id without an entry is shown as its number.
    const passwd* user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

QString GroupName(gid_t gid)
{
    const group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

bool ProcessHasGroup(gid_t gid)
{
    // Whether getgroups() includes the effective group is left open by POSIX, so that group is
    // tested by itself.
    if (::getegid() == gid) return true;
    // A size of 0 only asks for the number of groups; the second call fills the list.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? count : 0);
    if (count > 0 && ::getgroups(count, groups.data()) < 0) return false;
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Member by the user database: what a new login would give.
bool UserIsListedIn(uid_t uid, gid_t gid)
{
    const passwd* user = ::getpwuid(uid);
    if (!user) return false;
    // A user's primary group comes from the passwd entry and usually does not list the user in
    // gr_mem, so the member list alone would miss it.
    if (user->pw_gid == gid) return true;
    const group* entry = ::getgrgid(gid);
    if (!entry) return false;
    for (char** member = entry->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user->pw_name) == 0) return true;
    return false;
}

// The mask drops the file type bits: a character device with st_mode 020660 gives "0660".
QString Mode(mode_t mode) { return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0')); }

QString NoAccess(const QString& device)
{
    const QString head = QStringLiteral("Port %1: permission denied, ").arg(device);
    const std::optional<PortProblem::Access> access = PortProblem::accessOf(device);
    if (!access) return QStringLiteral("Port %1: permission denied").arg(device);
    switch (access->block) {
    case PortProblem::Access::Block::LoggedInBeforeJoining:
        return head + QStringLiteral("user %1 joined group %2 after logging in (log in again)")
                          .arg(access->user, access->group);
    case PortProblem::Access::Block::NotInGroup:
        return head + QStringLiteral("user %1 must be a member of group %2 (then log in again)")
                          .arg(access->user, access->group);
    case PortProblem::Access::Block::OwnerOnly:
        return head +
               QStringLiteral("only its owner %1 may open it (mode %2)").arg(access->owner, access->mode);
    case PortProblem::Access::Block::Mode:
        break;
    }
    return head +
           QStringLiteral("mode %1, owner %2, group %3").arg(access->mode, access->owner, access->group);
}

QString Busy(const QString& device)
{
    // 0 also covers a process whose descriptors this user may not read, so the message then claims
    // no more than "another program".
    const qint64 pid = ProcessInfo::findUserOf(device);
    if (pid == 0) return QStringLiteral("Port %1 is busy: another program has it open").arg(device);
    const QString name = ProcessInfo::name(pid);
    const QString process =
        name.isEmpty() ? QString::number(pid) : QStringLiteral("%1 (%2)").arg(pid).arg(name);
    return QStringLiteral("Port %1 is busy: process %2 has it open").arg(device, process);
}

QString Locked(const QString& device, const PortLockFile& lock)
{
    // The lock is read afresh, because a program may have taken it between the caller's check and
    // the failed open.
    const auto holder = lock.holder();
    if (holder && holder->running) return PortProblem::lockHeld(device, lock.path(), *holder);
    return QStringLiteral("Port %1 is locked by %2, which names no running process "
                          "(delete it if no program uses the port)")
        .arg(device, lock.path());
}

} // namespace

namespace PortProblem {

std::optional<Access> accessOf(const QString& device)
{
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0) return std::nullopt;
    // The effective ids are used because the kernel checks an open against them, not against the
    // real ones.
    const uid_t uid = ::geteuid();
    Access access;
    access.user = UserName(uid);
    access.group = GroupName(info.st_gid);
    access.owner = UserName(info.st_uid);
    access.mode = Mode(info.st_mode);
    // Both bits are needed as the port is opened for reading and writing: 0660 passes, while 0640
    // leaves only the read bit and counts as closed to the group.
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // With 0660, a process lacking the group is told to log in again if the database lists its
    // user, otherwise to join. With 0600, anyone but the owner gets OwnerOnly. Whatever matches
    // neither branch keeps the default Block::Mode.
    if (groupMayUse && !ProcessHasGroup(info.st_gid))
        access.block = UserIsListedIn(uid, info.st_gid) ? Access::Block::LoggedInBeforeJoining
                                                        : Access::Block::NotInGroup;
    else if (!groupMayUse && info.st_uid != uid)
        access.block = Access::Block::OwnerOnly;
    return access;
}

QString lockHeld(const QString& device, const QString& lockPath, const PortLockFile::Holder& holder)
{
    const QString process = holder.program.isEmpty()
                                ? QString::number(holder.pid)
                                : QStringLiteral("%1 (%2)").arg(holder.pid).arg(holder.program);
    return QStringLiteral("Port %1 is in use: lock %2 held by running process %3")
        .arg(device, lockPath, process);
}

QString staleLockStuck(const QString& device, const PortLockFile& lock, qint64 pid, int error)
{
    const QString head = QStringLiteral("Port %1 is locked: stale lock %2 of ended process %3 ")
                             .arg(device, lock.path())
                             .arg(pid);
    // Only a permission error makes the file's owner worth naming; others, such as EAGAIN when the
    // lock changed hands meanwhile, are given in the system's words.
    if (error != EACCES && error != EPERM)
        return head + QStringLiteral("cannot be removed (%1)").arg(qt_error_string(error));
    const QString owner = lock.ownerName();
    // Avoids "root or root"; a lock owned by uucp gives "uucp or root".
    const QString who = owner == QLatin1String("root") ? owner : owner + QLatin1String(" or root");
    return head +
           QStringLiteral("belongs to user %1 and cannot be removed (delete it as %2)").arg(owner, who);
}

QString staleLockRemoved(const QString& lockPath, qint64 pid)
{
    return QStringLiteral("Removed stale lock %1 of ended process %2").arg(lockPath).arg(pid);
}

// The error and its text must be taken from the port before its clearError(), since the cause is
// found by comparing that text.
QString openFailed(const QString& device, QSerialPort::SerialPortError error, const QString& errorText,
                   const PortLockFile& lock)
{
    switch (CauseOf(error, errorText)) {
    case Cause::Missing:
        return QStringLiteral("Port %1 does not exist: check the cable and the port name").arg(device);
    case Cause::NoAccess:
        return NoAccess(device);
    case Cause::Busy:
        return Busy(device);
    case Cause::Locked:
        return Locked(device, lock);
    case Cause::NoLockFolder:
        return QStringLiteral(
                   "Port %1 cannot be locked: no lock folder such as /var/lock is writable for user %2")
            .arg(device, UserName(::geteuid()));
    case Cause::NoHardware:
        return QStringLiteral("Port %1 does not respond (%2): check the port name and the adapter")
            .arg(device, errorText);
    case Cause::Other:
        break;
    }
    return QStringLiteral("Port %1 cannot be opened: %2").arg(device, errorText);
}

} // namespace PortProblem
