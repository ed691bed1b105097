#include "platform/CommandPowerOff.h"

#include "platform/DescriptorReserve.h"

#include <QProcess>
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

struct ProcessIds {
    pid_t pid;
    pid_t parent;
    pid_t group;
    pid_t session;
};

// Every process of the system as /proc tells it. Plain system calls into a
// buffer on the stack: this runs when descriptors or memory may be short.
std::vector<ProcessIds> ListProcesses()
{
    std::vector<ProcessIds> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue; // ended meanwhile
        char stat[512];
        const ssize_t n = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        // The name in parentheses may hold anything, parentheses too.
        const char* afterName = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0, group = 0, session = 0;
        if (!afterName ||
            std::sscanf(afterName + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) != 4)
            continue;
        out.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(group),
                       static_cast<pid_t>(session)});
    }
    ::closedir(proc);
    return out;
}

// What a command has started, as far as it can be found: its descendants,
// and whoever lives in a process group or a session that one of them leads,
// so a child that left with setsid goes too. The command itself is not yet
// reaped, so every pid taken here still names the process it did.
std::set<pid_t> StartedBy(pid_t command)
{
    const std::vector<ProcessIds> processes = ListProcesses();
    std::set<pid_t> found{command};
    const pid_t self = ::getpid();
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcessIds& p : processes) {
            if (p.pid == self || found.count(p.pid)) continue;
            if (found.count(p.parent) || found.count(p.group) || found.count(p.session)) {
                found.insert(p.pid);
                grew = true;
            }
        }
    }
    return found;
}

void KillAllStartedBy(pid_t command)
{
    // Stopped before anything is killed: a parent that dies hands its
    // children to init, and a child that left the command's group could then
    // no longer be told from any other process. Stopped processes fork no
    // more, so the listing settles after a round or two.
    ::kill(-command, SIGSTOP);
    std::set<pid_t> stopped;
    for (int round = 0; round < 8; ++round) {
        bool more = false;
        for (const pid_t pid : StartedBy(command))
            if (stopped.insert(pid).second) {
                ::kill(pid, SIGSTOP);
                more = true;
            }
        if (!more) break;
    }
    ::kill(-command, SIGKILL);
    for (const pid_t pid : stopped) ::kill(pid, SIGKILL);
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
    const SplitLine split = SplitWords(m_commandLine);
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
    if (pid > 0) KillAllStartedBy(static_cast<pid_t>(pid));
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
