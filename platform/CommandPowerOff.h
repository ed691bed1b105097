#pragma once

#include "platform/CommandLine.h"
#include "platform/PowerOff.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <vector>

class QProcess;

// Powers the computer off with the user's own command line (the INI's
// PowerOffCommand), for systems without logind or users who need something
// else first. The line is split into words the way a POSIX shell quotes
// ('single', "double" with \" \\ \$ \`, a backslash outside quotes), but no
// shell ever runs it: $HOME, ;, |, * and the like stay literal characters,
// so nothing in the line is expanded or executed beyond the program it
// names. The program gets no input (the null device), its output is thrown
// away except the last line it writes to standard error, which a refusal
// quotes.
//
// Exit status 0 is acceptance; anything else, a program that cannot start,
// or one still running after the time limit is a refusal with the reason.
// At the time limit the command is killed with whatever it started: its
// process group, its descendants, the sessions any of them opened with
// setsid, and whoever carries the run's mark in its environment (a daemon
// that forked twice and left for init, too; see RunMark).
// A request made while the command still runs joins that run and gets its
// answer, so a countdown that repeats its request never stacks up copies of
// a slow command, nor copies of its refusal in the log.
//
// A command that cannot even be started (a missing program, no descriptors
// or memory left for the process) hands the request to the fallback, when
// one is set: a power-off that fails for the way it is asked for must not
// leave the computer running on a battery that runs down.
class CommandPowerOff : public QObject, public PowerOff {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeLimit{30'000};

    explicit CommandPowerOff(QString commandLine, std::chrono::milliseconds timeLimit = kTimeLimit,
                             QObject* parent = nullptr);
    // Kills a command still running, so none outlives the program.
    ~CommandPowerOff() override;

    const QString& commandLine() const { return m_commandLine; }
    // Asked when the command cannot be started; `name` says so in the log.
    // Not owned; nullptr for none.
    void setFallback(PowerOff* fallback, const QString& name);

    void RequestPowerOff(std::function<void(const PowerOffAnswer&)> done) override;

private:
    void start();
    void onFinished(QProcess* process);
    void onFailedToStart(QProcess* process);
    void notStarted(const QString& why);
    void onTimeLimit();
    void collectErrorOutput();
    void killCommand();
    // Hands the answer to every waiting request, from the event loop.
    void answer(const PowerOffAnswer& answer);
    QString refusal(const QString& what) const;

    QString m_commandLine;
    std::chrono::milliseconds m_timeLimit;
    PowerOff* m_fallback = nullptr;
    QString m_fallbackName;
    QProcess* m_process = nullptr; // the run in progress, if any
    RunMark m_runMark;             // its mark
    QTimer m_deadline;
    bool m_timedOut = false;
    QByteArray m_errorTail; // the end of the run's standard error
    std::vector<std::function<void(const PowerOffAnswer&)>> m_waiting;
};
