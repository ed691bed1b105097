#pragma once

#include "platform/IntervalTimer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class SerialLine;

// One command transaction at a time with the UPS: a command line goes out,
// the reply line comes back, and the value after the echoed command name is
// returned. The reply wait dispatches messages, so timers and user actions
// run meanwhile; a transaction they start is carried out after the waiting
// one has its reply or its time-out, and each caller gets its own reply.
class CommandLink : public QObject {
    Q_OBJECT
public:
    explicit CommandLink(SerialLine& line, QObject* parent = nullptr);

    static constexpr int kRxTimeoutIntervalMs = 200;
    static constexpr std::uint16_t kReplyTicks = 6; // a wait lasts 1.0 to 1.2 s
    static constexpr int kRxBufferLimit = 8192;
    static constexpr int kMaxValueLength = 200;
    static inline const QString kQueryFailed = QStringLiteral("ERR: QueryUPS");

    // Sends name + "?" (or name + "!" when isSet) and a carriage return;
    // returns the reply's value, empty when no reply came.
    QString QueryUPS(const QString& name, bool isSet);

    // Event-log writer for "ERR: QueryUPS"; may throw its file error.
    void setEventLog(std::function<void(const QString&)> logfile) { m_logfile = std::move(logfile); }

    // The program is ending: a waiting transaction ends at once, and every
    // later QueryUPS returns an empty value without touching the line.
    void Release();
    bool Released() const { return m_released; }

    bool EventPending() const { return m_eventPending; }
    void setEventPending(bool pending) { m_eventPending = pending; }

    // The reply time-out, shared with the wait after an event character.
    IntervalTimer& RxTimeout() { return m_rxTimeout; }
    bool RxTimedOut() const { return m_rxTimedOut; }
    std::uint16_t RxTicksLeft() const { return m_rxTicksLeft; }
    // Starts a fresh budget of six RxTimeout ticks.
    void StartReplyTimeout();

    const QByteArray& RxBuffer() const { return m_rxBuffer; }
    bool isWaiting() const { return m_currentWait != nullptr; }

    // Handlers of the serial line's events and of RxTimeout.
    void serRxClusterEvent();
    void serRxEventCharEvent();
    void serProcessError(std::uint32_t place, std::uint32_t code, const QString& msg);
    void RxTimeoutTimer();

signals:
    void txEcho(const QString& commandLine); // the last command exactly as sent
    void rxEcho(const QString& replyLine);   // the last reply line
    // A reply wait ended: with its reply, or timed out. A late reply to an
    // earlier command ends no wait.
    void replyWaitEnded(bool answered);
    void paneLine(const QString& line);      // untimed lines for the log pane

private:
    struct ReplyWait {
        QByteArray name; // of the command whose reply this wait takes
        bool done = false;
        QString line;
    };

    QString StringRX(const QString& name);
    void takeReply();
    void waitForTurn();
    void pumpOnce();
    void completeWait(const QByteArray& line, bool answered);
    void abandonWait();

    SerialLine& m_line;
    IntervalTimer m_rxTimeout{kRxTimeoutIntervalMs};
    QByteArray m_rxBuffer;
    bool m_rxTimedOut = false;
    std::uint16_t m_rxTicksLeft = 0;
    bool m_eventPending = false;
    bool m_released = false;
    ReplyWait* m_currentWait = nullptr;
    std::function<void(const QString&)> m_logfile;
};
