#include "ConsoleView.h"

#include <cstdio>

namespace {

void writeLine(std::FILE* stream, const QString& text)
{
    // One line per entry: a line break inside a text would split it in the journal.
    QByteArray bytes = text.toUtf8();
    bytes.replace('\n', ' ').replace('\r', ' ');
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void ConsoleView::AppendLogLine(const QString& line) { writeLine(stdout, line); }

void ConsoleView::ReportError(const QString& text) { writeLine(stderr, text); }

void ConsoleView::ShowShutdownProgress(int position, int maximum)
{
    if (position == 0 || (position % kProgressEverySeconds != 0 && position < maximum)) return;
    writeLine(stdout, QStringLiteral("Shutdown countdown: %1 of %2 seconds").arg(position).arg(maximum));
}

void ConsoleView::NotifyPowerEvent(const QString& title, const QString& text)
{
    writeLine(stdout, QStringLiteral("Notice: %1: %2").arg(title, text));
}
