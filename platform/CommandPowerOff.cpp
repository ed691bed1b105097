#include "platform/CommandPowerOff.h"

#include "platform/CommandLine.h"
#include "platform/DescriptorReserve.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr auto kSettingName = "PowerOffCommand";
constexpr qsizetype kErrorTailBytes = 4096; // enough for the last line, bounded against a chatty command
constexpr qsizetype kQuotedChars = 200;     // of that line, in the event log

QString FormatLimit(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) + " s" : QString::number(ms) + " ms";
}

// The last non-empty line, made safe for a one-line log entry.
QString LastLine(const QByteArray& output)
{
    const QList<QByteArray> lines = output.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = QString::fromLocal8Bit(*it).simplified();
        if (line.isEmpty()) continue;
        for (QChar& c : line)
            if (!c.isPrint()) c = u'?';
        if (line.size() > kQuotedChars) line = line.left(kQuotedChars) + "...";
        return line;
    }
    return {};
}

} // namespace

CommandPowerOff::CommandPowerOff(QString commandLine, std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent), m_commandLine(std::move(commandLine)), m_timeLimit(timeLimit)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &CommandPowerOff::onTimeLimit);
}

CommandPowerOff::~CommandPowerOff()
{
    if (!m_process) return;
    m_process->disconnect(this);
    killCommand();
    // SIGKILL cannot be refused; this only reaps it, so QProcess does not
    // warn about a process destroyed while running.
    m_process->waitForFinished(1000);
}

void CommandPowerOff::setFallback(PowerOff* fallback, const QString& name)
{
    m_fallback = fallback;
    m_fallbackName = name;
}

void CommandPowerOff::RequestPowerOff(std::function<void(const PowerOffAnswer&)> done)
{
    m_waiting.push_back(std::move(done));
    if (!m_process) start();
}

QString CommandPowerOff::refusal(const QString& what) const
{
    return QStringLiteral("%1 '%2' %3").arg(kSettingName, m_commandLine, what);
}

void CommandPowerOff::start()
{
    const CommandWords split = SplitCommandLine(m_commandLine);
    if (!split.error.isEmpty()) return notStarted(split.error);
    if (split.words.isEmpty() || split.words.first().isEmpty()) return notStarted("no command");

    m_timedOut = false;
    m_errorTail.clear();
    // Each handler knows its own run: a QProcess may report a failed start
    // more than once, the second time after the run has been given up.
    auto* process = new QProcess(this);
    m_process = process;
    process->setProgram(split.words.first());
    process->setArguments(split.words.mid(1));
    m_runMark = RunMark::Next();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(RunMark::kName), m_runMark.value);
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so the time limit kills what the command started
    // as well (a script's sleep or sudo would otherwise live on).
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        if (process == m_process) collectErrorOutput();
    });
    connect(process, &QProcess::finished, this, [this, process] { onFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A crash is reported by finished() as well.
        if (error == QProcess::FailedToStart) onFailedToStart(process);
    });
    {
        // The null devices, the error pipe and the start report each take a
        // descriptor, the last two only until the program runs.
        const DescriptorReserve::Borrow spare(descriptorReserve());
        process->start();
    }
    // A start that failed at once has been answered already.
    if (m_process == process) m_deadline.start(m_timeLimit);
}

void CommandPowerOff::collectErrorOutput()
{
    m_errorTail += m_process->readAllStandardError();
    if (m_errorTail.size() > kErrorTailBytes) m_errorTail = m_errorTail.right(kErrorTailBytes);
}

void CommandPowerOff::onFinished(QProcess* process)
{
    if (process != m_process) return;
    m_deadline.stop();
    collectErrorOutput();
    QString reason;
    if (m_timedOut)
        reason = refusal("did not end within " + FormatLimit(m_timeLimit) + " and was killed");
    else if (process->exitStatus() == QProcess::CrashExit)
        reason = refusal("failed: it crashed");
    else if (process->exitCode() != 0)
        reason = refusal("failed: exit status " + QString::number(process->exitCode()));
    const QString said = LastLine(m_errorTail);
    if (!reason.isEmpty() && !said.isEmpty()) reason += " (error output: " + said + ")";
    m_process = nullptr;
    process->deleteLater();
    answer(reason.isEmpty() ? PowerOffAnswer{true, {}} : PowerOffAnswer{false, {reason}});
}

void CommandPowerOff::onFailedToStart(QProcess* process)
{
    if (process != m_process) return;
    m_deadline.stop();
    m_process = nullptr;
    process->disconnect(this);
    process->deleteLater();
    notStarted(process->errorString());
}

void CommandPowerOff::notStarted(const QString& why)
{
    const QString line = refusal("could not be started: " + why);
    if (!m_fallback) return answer({false, {line}});
    // The requests waiting now go to the fallback as one. Its answer needs
    // nothing of this object, which may be gone by then.
    m_fallback->RequestPowerOff(
        [waiting = std::exchange(m_waiting, {}),
         first = line + "; asking " + m_fallbackName + " instead"](const PowerOffAnswer& fallback) {
            for (std::size_t i = 0; i < waiting.size(); ++i)
                waiting[i](i == 0 ? PowerOffAnswer{fallback.accepted, QStringList{first} + fallback.log}
                                  : PowerOffAnswer{fallback.accepted, {}});
        });
}

void CommandPowerOff::onTimeLimit()
{
    m_timedOut = true;
    killCommand(); // finished() follows and answers
}

void CommandPowerOff::killCommand()
{
    // Reading /proc takes a descriptor or two.
    const DescriptorReserve::Borrow spare(descriptorReserve());
    const qint64 pid = m_process->processId();
    if (pid > 0) KillAllStartedBy(static_cast<pid_t>(pid), m_runMark);
    m_process->kill();
}

void CommandPowerOff::answer(const PowerOffAnswer& answer)
{
    auto waiting = std::exchange(m_waiting, {});
    QMetaObject::invokeMethod(
        this,
        [waiting = std::move(waiting), answer] {
            for (std::size_t i = 0; i < waiting.size(); ++i)
                waiting[i](i == 0 ? answer : PowerOffAnswer{answer.accepted, {}});
        },
        Qt::QueuedConnection);
}
