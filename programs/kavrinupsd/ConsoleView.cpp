/*
 * Turns signals of the program and its monitor into single text lines, errors on standard error
 * and the rest on standard output. The constructor makes the connections, so lines emitted before
 * the view exists are lost.
 */
#include "ConsoleView.h"

#include "core/Program.h"

#include <cstdio>

namespace {

void writeLine(std::FILE* stream, const QString& text)
{
    // One line per entry: a line break inside a text would split it in the journal.
    QByteArray bytes = text.toUtf8();
    bytes.replace('\n', ' ').replace('\r', ' ');
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    // Standard output is block-buffered when it is a pipe; without the flush a line could sit
    // unseen for long.
    std::fflush(stream);
}

} // namespace

ConsoleView::ConsoleView(const Program& program, QObject* parent) : QObject(parent)
{
    connect(&program, &Program::paneLine, this, [](const QString& line) { writeLine(stdout, line); });
    connect(&program, &Program::errorReported, this, [](const QString& text) { writeLine(stderr, text); });
    const Monitor& monitor = program.monitor();
    connect(&monitor, &Monitor::countdownProgress, this, &ConsoleView::showCountdown);
    // What the desktop shows as a notification: "Notice: <title>: <text>".
    connect(&monitor, &Monitor::powerNotice, this,
            [&monitor](PowerNotice notice, const QString& title, const QString& text) {
                if (monitor.ShowsNotice(notice))
                    writeLine(stdout, QStringLiteral("Notice: %1: %2").arg(title, text));
            });
}

void ConsoleView::showCountdown(int position, int maximum)
{
    // With a maximum of 45, lines appear at 10, 20, 30, 40 and 45; 0 needs its own test because it
    // too divides evenly.
    if (position == 0 || (position % kProgressEverySeconds != 0 && position < maximum)) return;
    writeLine(stdout, QStringLiteral("Shutdown countdown: %1 of %2 seconds").arg(position).arg(maximum));
}
