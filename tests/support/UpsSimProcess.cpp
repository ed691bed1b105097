/*
 * Starts the simulator, cuts its standard output into lines and lets a test wait for them. Output
 * enters through readOutput, called from the ready-read signal and from the wait loop, and lands
 * in one list. The constructor, command and waitForLine scan that list from inside waitUntil.
 * command keeps a position of its own while waitForLine advances a shared one, so neither uses up
 * lines the other needs.
 */
#include "UpsSimProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

UpsSimProcess::UpsSimProcess(const QStringList& arguments, const QString& program)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The simulator outlives the end of its input by design; a test killed
    // from outside (a time-out) must not leave it holding its port.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(program.isEmpty() ? QStringLiteral(UPSSIM_PATH) : program, arguments);
    // Both early returns leave m_portName empty, which makes isRunning() false and sends the test
    // to lastError().
    if (!m_process.waitForStarted(int(kDefaultTimeout.count()))) {
        m_lastError = QStringLiteral("upssim did not start: ") + m_process.errorString();
        return;
    }
    if (!waitUntil([this] { return !m_lines.isEmpty(); }, kDefaultTimeout)) {
        m_lastError = QStringLiteral("upssim announced no port");
        return;
    }
    m_portName = m_lines.first();
}

UpsSimProcess::~UpsSimProcess()
{
    if (m_process.state() == QProcess::NotRunning) return;
    // SIGTERM first, so the simulator can end in its own way; SIGKILL follows only if it is still
    // there after 3 seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool UpsSimProcess::isRunning() const
{
    return m_process.state() == QProcess::Running && !m_portName.isEmpty();
}

bool UpsSimProcess::command(const QString& line, std::chrono::milliseconds timeout)
{
    const QString ok = QStringLiteral("OK ") + line;
    // Errors name the command as the simulator ran it, without leading blanks.
    qsizetype start = 0;
    while (start < line.size() && line[start].isSpace()) ++start;
    const QString failed = QStringLiteral("ERR ") + line.mid(start) + QLatin1Char(':');
    // Taken before the command is written, so an equal answer to an earlier command cannot be
    // mistaken for this one.
    qsizetype from = m_lines.size();
    std::optional<bool> outcome;
    m_process.write(line.toLatin1() + '\n');
    waitUntil(
        [&] {
            for (; !outcome && from < m_lines.size(); ++from) {
                if (m_lines[from] == ok)
                    outcome = true;
                else if (m_lines[from].startsWith(failed))
                    outcome = false;
                // An empty optional does not equal false, so unrelated lines leave m_lastError
                // alone.
                if (outcome == false) m_lastError = m_lines[from];
            }
            return outcome.has_value();
        },
        timeout);
    if (!outcome) m_lastError = QStringLiteral("no answer to \"%1\"").arg(line);
    return outcome.value_or(false);
}

std::optional<QString> UpsSimProcess::waitForLine(const QString& prefix, std::chrono::milliseconds timeout)
{
    std::optional<QString> found;
    waitUntil(
        [&] {
            // The increment still runs after a match, so the next call starts behind the returned
            // line. Lines skipped on the way are used up too.
            for (; !found && m_nextLine < m_lines.size(); ++m_nextLine)
                if (m_lines[m_nextLine].startsWith(prefix)) found = m_lines[m_nextLine];
            return found.has_value();
        },
        timeout);
    return found;
}

bool UpsSimProcess::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // Asked before the deadline and the process state, so lines already read count even with no
    // time left or after the process has ended.
    while (!done()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) return false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        loop.exec();
        // Also collects what was written just before the process ended, in time for the next
        // done().
        readOutput();
    }
    return true;
}

void UpsSimProcess::readOutput()
{
    // A read may end in the middle of a line: "OK a\nRX" yields the line "OK a" and leaves "RX"
    // here until its line feed comes.
    m_partial.append(m_process.readAllStandardOutput());
    qsizetype newline;
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromLatin1(m_partial.left(newline));
        m_partial.remove(0, newline + 1);
        m_lines.append(line);
        if (line.startsWith(QLatin1String("RX "))) m_received.append(line.mid(3));
    }
}
