#include "platform/CommandPowerOff.h"

#include <QProcess>
#include <QStringList>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr auto kSettingName = "PowerOffCommand";
constexpr qsizetype kErrorTailBytes = 4096; // enough for the last line, bounded against a chatty command
constexpr qsizetype kQuotedChars = 200;     // of that line, in the event log

struct SplitLine {
    QStringList words;
    QString error;
};

// POSIX shell quoting without anything else a shell does. QProcess's own
// splitter knows only double quotes, so `sh -c 'systemctl poweroff'` would
// reach the program as four words with stray quotes.
SplitLine SplitWords(const QString& line)
{
    enum class Quote { None, Single, Double };
    SplitLine out;
    QString word;
    bool inWord = false; // '' is a word too, an empty one
    Quote quote = Quote::None;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        switch (quote) {
        case Quote::Single:
            if (c == u'\'')
                quote = Quote::None;
            else
                word += c;
            break;
        case Quote::Double:
            if (c == u'"')
                quote = Quote::None;
            else if (c == u'\\' && i + 1 < n && QStringView(u"\"\\$`").contains(line[i + 1]))
                word += line[++i];
            else
                word += c;
            break;
        case Quote::None:
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                if (inWord) out.words << std::exchange(word, QString());
                inWord = false;
                break;
            }
            inWord = true;
            if (c == u'\'')
                quote = Quote::Single;
            else if (c == u'"')
                quote = Quote::Double;
            else if (c == u'\\' && i + 1 < n)
                word += line[++i];
            else
                word += c;
            break;
        }
    }
    if (quote != Quote::None) return {{}, "unterminated quote"};
    if (inWord) out.words << word;
    return out;
}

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

void CommandPowerOff::RequestPowerOff(std::function<void(const QString& error)> done)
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
    const SplitLine split = SplitWords(m_commandLine);
    if (!split.error.isEmpty()) return answer(refusal("could not be started: " + split.error));
    if (split.words.isEmpty() || split.words.first().isEmpty())
        return answer(refusal("could not be started: no command"));

    m_timedOut = false;
    m_errorTail.clear();
    m_process = new QProcess(this);
    m_process->setProgram(split.words.first());
    m_process->setArguments(split.words.mid(1));
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so the time limit kills what the command started
    // as well (a script's sleep or sudo would otherwise live on).
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(m_process, &QProcess::readyReadStandardError, this, &CommandPowerOff::collectErrorOutput);
    connect(m_process, &QProcess::finished, this, &CommandPowerOff::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash is reported by finished() as well.
        if (error == QProcess::FailedToStart) onFailedToStart();
    });
    m_process->start();
    m_deadline.start(m_timeLimit);
}

void CommandPowerOff::collectErrorOutput()
{
    m_errorTail += m_process->readAllStandardError();
    if (m_errorTail.size() > kErrorTailBytes) m_errorTail = m_errorTail.right(kErrorTailBytes);
}

void CommandPowerOff::onFinished()
{
    m_deadline.stop();
    collectErrorOutput();
    QString reason;
    if (m_timedOut)
        reason = refusal("did not end within " + FormatLimit(m_timeLimit) + " and was killed");
    else if (m_process->exitStatus() == QProcess::CrashExit)
        reason = refusal("failed: it crashed");
    else if (m_process->exitCode() != 0)
        reason = refusal("failed: exit status " + QString::number(m_process->exitCode()));
    const QString said = LastLine(m_errorTail);
    if (!reason.isEmpty() && !said.isEmpty()) reason += " (error output: " + said + ")";
    std::exchange(m_process, nullptr)->deleteLater();
    answer(reason);
}

void CommandPowerOff::onFailedToStart()
{
    m_deadline.stop();
    const QString reason = refusal("could not be started: " + m_process->errorString());
    std::exchange(m_process, nullptr)->deleteLater();
    answer(reason);
}

void CommandPowerOff::onTimeLimit()
{
    m_timedOut = true;
    killCommand(); // finished() follows and answers
}

void CommandPowerOff::killCommand()
{
    const qint64 pid = m_process->processId();
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    m_process->kill();
}

void CommandPowerOff::answer(const QString& reason)
{
    auto waiting = std::exchange(m_waiting, {});
    QMetaObject::invokeMethod(
        this,
        [waiting = std::move(waiting), reason] {
            for (const auto& done : waiting) done(reason);
        },
        Qt::QueuedConnection);
}
