/*
 * Cuts incoming text into lines and runs them through the console one after another, printing each
 * command's output and then its OK or ERR. feed() queues the complete lines, and runLines() works
 * through them until a command asks for a wait. The single-shot timer then marks the queue as
 * held: while it is active runLines() does nothing, and its timeout finishes the held command and
 * carries on.
 */
#include "CommandQueue.h"

#include "ControlConsole.h"

CommandQueue::CommandQueue(ControlConsole& console, Printer print, QObject* parent)
    : QObject(parent), m_console(console), m_print(std::move(print))
{
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        const auto afterWait = std::exchange(m_afterWait, {});
        // A plain wait has no continuation and ends as a bare OK.
        ControlConsole::Result result = afterWait ? afterWait() : ControlConsole::Result{};
        finish(m_waitingLine, result);
        if (!result.quit) runLines();
    });
}

void CommandQueue::feed(const QByteArray& text)
{
    m_partial.append(text);
    qsizetype newline;
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        QByteArray line = m_partial.left(newline);
        m_partial.remove(0, newline + 1);
        if (line.endsWith('\r')) line.chop(1);
        m_lines.push_back(line);
    }
    runLines();
}

void CommandQueue::finish()
{
    if (!m_partial.isEmpty()) feed("\n");
}

void CommandQueue::runLines()
{
    while (!m_waitTimer.isActive() && !m_lines.empty()) {
        const QByteArray line = m_lines.front();
        m_lines.pop_front();
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;

        // Only leading blanks go, since trailing ones can belong to a value. The line holds a
        // visible character, so the loop stops inside it.
        qsizetype start = 0;
        while (line[start] == ' ' || line[start] == '\t') ++start;
        const ControlConsole::Result result = m_console.execute(line.mid(start));
        if (result.ok && result.wait) {
            for (const QByteArray& output : result.output) m_print(output);
            m_waitingLine = line;
            m_afterWait = result.afterWait;
            m_waitTimer.start(*result.wait);
            continue;
        }
        finish(line, result);
        if (result.quit) return;
    }
}

void CommandQueue::finish(const QByteArray& line, const ControlConsole::Result& result)
{
    for (const QByteArray& output : result.output) m_print(output);
    if (!result.ok) {
        m_print("ERR " + result.error.toLatin1());
        return;
    }
    m_print("OK " + line);
    if (result.quit) emit quitRequested();
}
