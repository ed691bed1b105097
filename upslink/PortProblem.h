#pragma once

#include "upslink/PortLockFile.h"

#include <QSerialPort>
#include <QString>

#include <optional>

// Why a port did not open, as one line for the log pane and the event log:
// the cause as the system sees it and what the user can do about it. Every
// line names the device path.
namespace PortProblem {

// What keeps this process from opening a device that exists, read from the
// device's owner, group and mode and from the groups the process has.
struct Access {
    enum class Block {
        NotInGroup,            // the device's group may use it; the user is no member
        LoggedInBeforeJoining, // a member by the user database, not yet in this login
        OwnerOnly,             // only the owner may use it
        Mode,                  // none of the above: owner, group and mode tell the rest
    };
    Block block = Block::Mode;
    QString user; // this process's user
    QString group;
    QString owner;
    QString mode; // four octal digits
};
// nullopt when the device cannot be looked at.
std::optional<Access> accessOf(const QString& device);

QString lockHeld(const QString& device, const QString& lockPath, const PortLockFile::Holder& holder);
QString staleLockStuck(const QString& device, const PortLockFile& lock, qint64 pid, int error);
// Not a problem: what the line did so that the port could open.
QString staleLockRemoved(const QString& lockPath, qint64 pid);

// After QSerialPort::open failed with this error and text.
QString openFailed(const QString& device, QSerialPort::SerialPortError error, const QString& errorText,
                   const PortLockFile& lock);

} // namespace PortProblem
