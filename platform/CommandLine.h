#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// The words of a command line the user wrote (PowerOffCommand,
// EventCommand), split the way a POSIX shell quotes ('single', "double" with
// \" \\ \$ \`, a backslash outside quotes), but nothing else a shell does:
// $HOME, ;, |, * and the like stay literal characters. `error` says why the
// line cannot be read (an unterminated quote).
struct CommandWords {
    QStringList words;
    QString error;
};
CommandWords SplitCommandLine(const QString& line);

// Kills a command with whatever it started: its process group, its
// descendants, and the sessions any of them opened with setsid (a daemon that
// forked twice and left for init stays out of reach). The command must not
// have been reaped yet.
void KillAllStartedBy(pid_t command);
