#pragma once

#include "core/ProgramView.h"

// The headless program's face: the lines the desktop program adds to its log
// pane go to standard output, one per line, so that journald keeps them;
// errors go to standard error. Everything else a window would show is left out.
class ConsoleView : public SilentView {
public:
    void AppendLogLine(const QString& line) override;
    void ReportError(const QString& text) override;
    // The countdown's progress, every 10 seconds and at its end (its start
    // and stop have lines of their own).
    void ShowShutdownProgress(int position, int maximum) override;
    // What the desktop shows as a notification: "Notice: <title>: <text>".
    void NotifyPowerEvent(const QString& title, const QString& text) override;

    static constexpr int kProgressEverySeconds = 10;
};
