#pragma once

#include "upslink/PortLockFile.h"

#include <QSerialPort>
#include <QString>

// Why a port did not open, as one line for the log pane and the event log:
// the cause as the system sees it and what the user can do about it. Every
// line names the device path.
namespace PortProblem {

QString lockHeld(const QString& device, const QString& lockPath, const PortLockFile::Holder& holder);
QString staleLockStuck(const QString& device, const PortLockFile& lock, qint64 pid, int error);
// Not a problem: what the line did so that the port could open.
QString staleLockRemoved(const QString& lockPath, qint64 pid);

// After QSerialPort::open failed with this error and text.
QString openFailed(const QString& device, QSerialPort::SerialPortError error, const QString& errorText,
                   const PortLockFile& lock);

} // namespace PortProblem
