#pragma once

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
// or one still running after the time limit (killed then, with whatever it
// started) is a refusal with the reason. A request made while the command
// still runs joins that run and gets its answer, so a countdown that
// repeats its request never stacks up copies of a slow command.
class CommandPowerOff : public QObject, public PowerOff {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeLimit{30'000};

    explicit CommandPowerOff(QString commandLine, std::chrono::milliseconds timeLimit = kTimeLimit,
                             QObject* parent = nullptr);
    // Kills a command still running, so none outlives the program.
    ~CommandPowerOff() override;

    const QString& commandLine() const { return m_commandLine; }

    void RequestPowerOff(std::function<void(const QString& error)> done) override;

private:
    void start();
    void onFinished();
    void onFailedToStart();
    void onTimeLimit();
    void collectErrorOutput();
    void killCommand();
    // Hands `reason` to every waiting request, from the event loop.
    void answer(const QString& reason);
    QString refusal(const QString& what) const;

    QString m_commandLine;
    std::chrono::milliseconds m_timeLimit;
    QProcess* m_process = nullptr; // the run in progress, if any
    QTimer m_deadline;
    bool m_timedOut = false;
    QByteArray m_errorTail; // the end of the run's standard error
    std::vector<std::function<void(const QString&)>> m_waiting;
};
