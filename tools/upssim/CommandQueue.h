#pragma once

#include "ControlConsole.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

// One source of control commands (stdin or a scenario file). Lines run in order; a "wait MS"
// holds back the lines behind it on a timer, so the simulator keeps serving the port meanwhile.
// Blank lines and "#" comments are skipped.
class CommandQueue : public QObject {
    Q_OBJECT
public:
    using Printer = std::function<void(const QByteArray&)>;

    CommandQueue(ControlConsole& console, Printer print, QObject* parent = nullptr);

    // Accepts text in arbitrary pieces; a line runs once its newline has arrived.
    void feed(const QByteArray& text);
    // Runs a last line that has no newline (end of file).
    void finish();

signals:
    void quitRequested();

private:
    void runLines();
    // Prints the command's output and its OK or ERR.
    void finish(const QByteArray& line, const ControlConsole::Result& result);

    ControlConsole& m_console;
    Printer m_print;
    QByteArray m_partial;
    std::deque<QByteArray> m_lines;
    QTimer m_waitTimer;
    QByteArray m_waitingLine;
    std::function<ControlConsole::Result()> m_afterWait;
};
