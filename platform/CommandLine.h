#pragma once

#include <QByteArray>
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

// A mark a command's run carries in its environment (KAVRIN_RUN=<pid>.<n>),
// which every process it starts inherits. A daemon that forked twice has
// neither a parent nor a session leader left among the run's processes;
// the mark still tells it.
struct RunMark {
    static constexpr const char* kName = "KAVRIN_RUN";
    static constexpr int kMaxLength = 64;
    QString value;

    // A mark no other run of this program has had.
    static RunMark Next();
    // "\0KAVRIN_RUN=value\0", as it stands in /proc/<pid>/environ.
    QByteArray searched() const;
};

// Kills a command with whatever it started: its process group, its
// descendants, the sessions any of them opened with setsid, and every process
// that carries the run's mark (only one that cleared its environment stays
// out of reach). The command must not have been reaped yet.
void KillAllStartedBy(pid_t command, const RunMark& mark);
