#pragma once

#include <QObject>

class Program;

// The headless program's face: the lines the desktop program adds to its log
// pane go to standard output, one per line, so that journald keeps them;
// errors go to standard error. Everything else a window would show is left out.
class ConsoleView : public QObject {
    Q_OBJECT
public:
    explicit ConsoleView(const Program& program, QObject* parent = nullptr);

    static constexpr int kProgressEverySeconds = 10;

private:
    // The countdown's progress, every 10 seconds and at its end (its start
    // and stop have lines of their own).
    static void showCountdown(int position, int maximum);
};
