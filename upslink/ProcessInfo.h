#pragma once

#include <QString>

// What this program may learn about other processes on this machine, from
// kill(pid, 0) and /proc. Another user's process tells less to a normal user:
// the answers then fall back to "running" and empty names.
namespace ProcessInfo {

// True while the process exists, also when it belongs to another user.
bool isRunning(qint64 pid);

// The short name the process runs under ("minicom"), empty when unknown.
QString name(qint64 pid);

// The file name of the program the process runs ("minicom"), empty when the
// system does not tell us.
QString programFile(qint64 pid);

// Another process that has the file open, 0 when none is visible to us.
qint64 findUserOf(const QString& path);

} // namespace ProcessInfo
