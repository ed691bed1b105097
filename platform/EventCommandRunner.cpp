/*
 * Runs the user's command once per notice, one run at a time, with the notice's variables in its
 * environment. run() queues a notice and startNext() takes the oldest and launches it; the end of
 * the run, a failed start or the deadline all lead to ended(), which reports and calls startNext()
 * again. m_process is the shared state that marks a run in progress, so it must be cleared before
 * the next start. Output goes to the pane as it arrives, failures to the event log.
 */
#include "platform/EventCommandRunner.h"

#include "platform/CommandLine.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {

constexpr auto kSettingName = "EventCommand";
constexpr qsizetype kLineChars = 200;

// One line of the command's output as the pane shows it: printable, and not
// a screenful.
QString PaneText(const QByteArray& line)
{
    QString text = QString::fromLocal8Bit(line).trimmed();
    for (QChar& c : text)
        if (!c.isPrint()) c = u'?';
    // A line of 250 characters is shown as its first 200 and "...".
    return text.size() > kLineChars ? text.left(kLineChars) + QStringLiteral("...") : text;
}

} // namespace

EventCommandRunner::EventCommandRunner(Effects effects, std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent), m_effects(std::move(effects)), m_timeLimit(timeLimit)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_process) return;
        m_timedOut = true;
        // The whole tree goes first, while the command is unreaped and its pid still names it.
        if (const qint64 pid = m_process->processId(); pid > 0)
            KillAllStartedBy(static_cast<pid_t>(pid), m_runMark);
        m_process->kill(); // finished() follows
    });
}

// Disconnecting comes first: otherwise finished(), arriving during the wait below, would reach
// ended() and start the next waiting notice from a half-destroyed object.
EventCommandRunner::~EventCommandRunner()
{
    if (!m_process) return;
    m_process->disconnect(this);
    if (const qint64 pid = m_process->processId(); pid > 0)
        KillAllStartedBy(static_cast<pid_t>(pid), m_runMark);
    m_process->kill();
    m_process->waitForFinished(1000);
}

// The line is split only when a run starts, so notices already waiting use the new command, while
// a run in progress keeps the old one.
void EventCommandRunner::setCommandLine(const QString& line)
{
    if (line == m_commandLine) return;
    m_commandLine = line;
    // A new command may fail in the same ways again, and is told so.
    m_failuresSaid.clear();
}

void EventCommandRunner::run(const Variables& variables)
{
    if (m_commandLine.trimmed().isEmpty()) return;
    m_waiting.push_back(variables);
    // The run in progress is not counted, having left the queue when it started.
    if (m_waiting.size() > static_cast<std::size_t>(kMaxWaiting)) {
        m_waiting.pop_front();
        if (!std::exchange(m_overflowSaid, true))
            m_effects.logEvent(QStringLiteral("%1: more than %2 notices waiting; the oldest are dropped")
                                   .arg(kSettingName)
                                   .arg(kMaxWaiting));
    }
    if (!m_process) startNext();
}

void EventCommandRunner::startNext()
{
    // Loops because a line that cannot be split starts nothing: each waiting notice is then used
    // up in turn until the queue is empty.
    while (!m_process && !m_waiting.empty()) {
        const Variables variables = std::move(m_waiting.front());
        m_waiting.pop_front();
        const CommandWords split = SplitCommandLine(m_commandLine);
        if (!split.error.isEmpty() || split.words.isEmpty() || split.words.first().isEmpty()) {
            failed(QStringLiteral("could not be started: %1")
                       .arg(split.error.isEmpty() ? "no command" : split.error));
            emit runEnded();
            continue;
        }
        auto* process = new QProcess(this);
        m_process = process;
        m_timedOut = false;
        m_output.clear();
        m_linesShown = 0;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : variables) environment.insert(name, value);
        m_runMark = RunMark::Next();
        // Inserted after the notice's variables, so that none of them can replace the mark
        // KillAllStartedBy() searches for.
        environment.insert(QLatin1String(RunMark::kName), m_runMark.value);
        process->setProcessEnvironment(environment);
        process->setProgram(split.words.first());
        process->setArguments(split.words.mid(1));
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::MergedChannels);
        // A group of its own, so the time limit takes what it started as well.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
            if (process == m_process) collectOutput();
        });
        connect(process, &QProcess::finished, this, [this, process] {
            if (process != m_process) return;
            // Must precede ended(), which clears the m_process this reads from.
            collectOutput();
            // Tested first, since a killed command also reports CrashExit.
            if (m_timedOut)
                ended(process, QStringLiteral("did not end within %1 and was killed").arg(limitText()));
            else if (process->exitStatus() == QProcess::CrashExit)
                ended(process, QStringLiteral("failed: it crashed"));
            else if (process->exitCode() != 0)
                ended(process, QStringLiteral("failed: exit status %1").arg(process->exitCode()));
            else
                ended(process, {});
        });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart && process == m_process)
                ended(process, QStringLiteral("could not be started: ") + process->errorString());
        });
        process->start();
        // A start that fails at once has already been through ended(), which may have begun the
        // next notice with a deadline of its own.
        if (m_process == process) m_deadline.start(m_timeLimit);
    }
}

QString EventCommandRunner::limitText() const
{
    const auto ms = m_timeLimit.count();
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

void EventCommandRunner::collectOutput()
{
    // Only the first lines are shown; the rest is read and let go, so a
    // chatty command never blocks on a full pipe.
    m_output += m_process->readAllStandardOutput();
    qsizetype newline;
    // An unfinished line stays in m_output until its newline arrives; blank lines do not count
    // towards kShownLines.
    while (m_linesShown < kShownLines && (newline = m_output.indexOf('\n')) >= 0) {
        const QString line = PaneText(m_output.left(newline));
        m_output.remove(0, newline + 1);
        if (line.isEmpty()) continue;
        m_effects.paneLine(QStringLiteral("%1: %2").arg(kSettingName, line));
        ++m_linesShown;
    }
    if (m_linesShown >= kShownLines) m_output.clear();
}

void EventCommandRunner::ended(QProcess* process, const QString& failure)
{
    m_deadline.stop();
    m_process = nullptr;
    process->disconnect(this);
    // Deferred, because this runs inside a signal of the process itself.
    process->deleteLater();
    // A last line without its newline.
    if (m_linesShown < kShownLines && !PaneText(m_output).isEmpty())
        m_effects.paneLine(QStringLiteral("%1: %2").arg(kSettingName, PaneText(m_output)));
    if (!failure.isEmpty()) failed(failure);
    // The overflow is logged once per backlog, and again only after the queue has run empty.
    if (m_waiting.empty()) m_overflowSaid = false;
    emit runEnded();
    // If a slot of runEnded() called run(), a process may be running already, and this does
    // nothing.
    startNext();
}

// Each distinct reason is logged once per command line: exit status 1 three times gives one entry,
// a later exit status 2 another.
void EventCommandRunner::failed(const QString& reason)
{
    if (m_failuresSaid.contains(reason)) return;
    m_failuresSaid.insert(reason);
    m_effects.logEvent(QStringLiteral("%1 '%2' %3").arg(kSettingName, m_commandLine, reason));
}
