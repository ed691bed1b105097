#pragma once

#include "core/ProgramView.h"

// The headless program's face: the lines the desktop program adds to its log
// pane go to standard output, one per line, so that journald keeps them;
// errors go to standard error. Everything else a window would show is left out.
class ConsoleView : public SilentView {
public:
    void AppendLogLine(const QString& line) override;
    void ReportError(const QString& text) override;
};
