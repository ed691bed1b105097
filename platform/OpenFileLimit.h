#pragma once

#include <QString>

#include <optional>

// Raises this process's soft limit of open files to its hard limit. Each
// follower on the network holds a descriptor, and the usual soft limit
// (1024) is far below what the system grants on request. A limit that cannot
// be raised (a service whose unit sets it, and forbids the call) stays as it
// is: the network server fits its clients to whatever limit holds.
void RaiseOpenFileLimit();

// The soft limit of open files as it stands; nothing without a limit.
std::optional<long> OpenFileLimit();

// Below `needed` open files a program cannot promise its power-off: Qt and
// GLib abort or trap when they cannot make their wake-up descriptors, and
// what is left would not hold the reserve the power-off starts from. The
// line that says so ("needs at least N open files; the limit is M"), or
// nothing when the limit is high enough. Call after RaiseOpenFileLimit.
std::optional<QString> OpenFileLimitTooLow(long needed);
