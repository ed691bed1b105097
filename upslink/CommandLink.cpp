#include "upslink/CommandLink.h"

#include "platform/MessagePump.h"
#include "upslink/ReplyFraming.h"
#include "upslink/SerialLine.h"
#include "upslink/UpsCommands.h"

#include <exception>

namespace {

// The unlock code is the device's secret: a command or reply line that
// carries it is shown with the code starred out ("vCC*******!").
QString MaskedSecret(const QString& line)
{
    if (!line.startsWith(Cmd::Unlock)) return line;
    QString masked = line;
    for (qsizetype i = Cmd::Unlock.size(); i < masked.size(); ++i)
        if (masked[i] != QLatin1Char('!') && masked[i] != QLatin1Char('?') && masked[i] != QLatin1Char('\r'))
            masked[i] = QLatin1Char('*');
    return masked;
}

} // namespace

CommandLink::CommandLink(SerialLine& line, QObject* parent) : QObject(parent), m_line(line)
{
    connect(&m_line, &SerialLine::RxClusterEvent, this, &CommandLink::serRxClusterEvent);
    connect(&m_line, &SerialLine::RxEventCharEvent, this, &CommandLink::serRxEventCharEvent);
    connect(&m_line, &SerialLine::ProcessError, this, &CommandLink::serProcessError);
    connect(&m_rxTimeout, &IntervalTimer::timeout, this, &CommandLink::RxTimeoutTimer);
}

QString CommandLink::QueryUPS(const QString& name, bool isSet)
{
    const QString command = name + QLatin1Char(isSet ? '!' : '?') + QLatin1Char('\r');
    QString result;
    try {
        waitForTurn();
        if (m_released) return result;
        emit txEcho(MaskedSecret(command));
        // Nothing received before the command went out can be its reply.
        m_rxBuffer.clear();
        m_line.SendString(command.toLatin1());
        result = ReplyValue(StringRX(name).toLatin1(), name.size(), kMaxValueLength);
    } catch (const std::exception&) {
        result = kQueryFailed;
        if (m_logfile) m_logfile(kQueryFailed);
    }
    return result;
}

QString CommandLink::StringRX(const QString& name)
{
    ReplyWait wait;
    wait.name = name.toLatin1();
    m_currentWait = &wait;
    StartReplyTimeout();
    while (!wait.done) pumpOnce();
    return wait.line;
}

void CommandLink::StartReplyTimeout()
{
    m_rxTimedOut = false;
    m_rxTicksLeft = kReplyTicks;
    // A running (or sleeping) timer keeps its phase. Only the tick that
    // spends the budget changes anything: the wait sleeps through the ones
    // before it.
    m_rxTimeout.setEnabled(true);
    m_rxTimeout.skipTicks(m_rxTicksLeft - 1);
    m_rxTimeout.setIdle(false);
}

void CommandLink::waitForTurn()
{
    // A transaction requested while another waits (from a handler dispatched
    // by that wait) must not take over the shared buffer: it goes once the
    // waiting one has its reply or its time-out.
    while (m_currentWait) pumpOnce();
}

void CommandLink::Release()
{
    m_released = true;
    m_rxTimeout.setEnabled(false);
    if (m_currentWait) abandonWait();
}

void CommandLink::pumpOnce()
{
    // A closed port (failed open, lost device, program exit) cannot bring a
    // reply: the wait ends without sleeping on it, so an exit during a poll
    // is not held up by the poll's remaining transactions.
    if (m_currentWait && !m_line.Active()) {
        abandonWait();
        return;
    }
    MessagePump::WaitForNextMessage();
    if (m_currentWait && !m_line.Active()) abandonWait();
}

void CommandLink::takeReply()
{
    while (m_currentWait) {
        const std::optional<QByteArray> line = ReplyLine(m_rxBuffer);
        if (!line) return;
        if (!AnswersAnotherCommand(*line, QLatin1String(m_currentWait->name))) {
            completeWait(*line, true);
            return;
        }
        // A late reply to an earlier command (or a stray one): shown, never
        // taken as this command's value; the wait goes on for the right one.
        emit rxEcho(MaskedSecret(QString::fromLatin1(*line)));
        m_rxBuffer = AfterFirstLine(m_rxBuffer);
    }
}

void CommandLink::completeWait(const QByteArray& line, bool answered)
{
    ReplyWait* wait = m_currentWait;
    m_currentWait = nullptr;
    wait->line = QString::fromLatin1(line);
    wait->done = true;
    // The reply is in: the time-out sleeps until the next command, on its phase.
    if (!m_rxTimedOut) m_rxTimeout.setIdle(true);
    emit rxEcho(MaskedSecret(wait->line));
    emit replyWaitEnded(answered);
}

void CommandLink::abandonWait()
{
    // The port closed under the wait: no line, and the echo stays as it was.
    ReplyWait* wait = m_currentWait;
    m_currentWait = nullptr;
    wait->line.clear();
    wait->done = true;
}

void CommandLink::serRxClusterEvent()
{
    if (m_line.NextClusterSize() < 0) return;
    const QByteArray cluster = m_line.ReadNextCluster();
    if (m_rxBuffer.size() > kRxBufferLimit) m_rxBuffer.clear();
    m_rxBuffer.append(cluster);
    takeReply();
}

void CommandLink::RxTimeoutTimer()
{
    // Wraps below 0 as the 16-bit counter does.
    m_rxTicksLeft = static_cast<std::uint16_t>(m_rxTicksLeft - m_rxTimeout.TicksAtLastFire());
    if (m_rxTicksLeft == 0) {
        m_rxTimedOut = true;
        m_rxTimeout.setEnabled(false);
        if (m_currentWait) completeWait(ReplyLine(m_rxBuffer).value_or(QByteArray()), false);
    }
}

void CommandLink::serRxEventCharEvent() { m_eventPending = true; }

void CommandLink::serProcessError(std::uint32_t, std::uint32_t, const QString& msg)
{
    emit paneLine(QStringLiteral("COM: ") + msg);
}
