#pragma once

#include "platform/CommandLine.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

class QProcess;

// Runs the user's command for every notice the program gives (the INI's
// [Main] EventCommand): mail, chat or home automation hear of a mains
// failure without anyone at the screen. The line is split into words as
// PowerOffCommand's is, and no shell ever runs it. The notice reaches the
// command only as environment variables, never in its words, so nothing in
// a notice can change what runs.
//
// One command runs at a time, in the order of the notices; the program never
// waits for it. It gets no input, a process group of its own, and 30 s; then
// it is killed with whatever it started. The first lines it writes go to the
// log pane. More than kMaxWaiting notices waiting drops the oldest. A failure
// (one that cannot start, an exit status other than 0, the time limit) goes
// to the event log once for each distinct reason.
class EventCommandRunner : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeLimit{30'000};
    static constexpr int kMaxWaiting = 32;
    static constexpr int kShownLines = 3;
    using Variables = QList<QPair<QString, QString>>;

    struct Effects {
        std::function<void(const QString&)> paneLine;
        std::function<void(const QString&)> logEvent;
    };

    explicit EventCommandRunner(Effects effects, std::chrono::milliseconds timeLimit = kTimeLimit,
                                QObject* parent = nullptr);
    // Kills a command still running, so none outlives the program.
    ~EventCommandRunner() override;

    // Empty: no command; notices are then not queued at all.
    void setCommandLine(const QString& line);
    const QString& commandLine() const { return m_commandLine; }

    // Runs the command for one notice, with these variables added to the
    // program's environment.
    void run(const Variables& variables);
    bool Idle() const { return !m_process && m_waiting.empty(); }

signals:
    // A run has ended, however it ended (for tests).
    void runEnded();

private:
    void startNext();
    void ended(QProcess* process, const QString& failure);
    void failed(const QString& reason);
    void collectOutput();
    QString limitText() const;

    Effects m_effects;
    std::chrono::milliseconds m_timeLimit;
    QString m_commandLine;
    std::deque<Variables> m_waiting;
    bool m_overflowSaid = false;
    QProcess* m_process = nullptr;
    RunMark m_runMark; // the running command's
    QTimer m_deadline;
    bool m_timedOut = false;
    QByteArray m_output;
    int m_linesShown = 0;
    QSet<QString> m_failuresSaid;
};
