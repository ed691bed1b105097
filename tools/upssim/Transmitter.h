#pragma once

#include "ReplyShaping.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>

// The device's transmit side: sends replies one after another in the order they were queued,
// honouring their pauses, and paces every byte like a serial line of the given speed (10 bits
// per character; 0 sends unpaced). Unsolicited output (event character, noise) jumps the queue
// but never cuts into a segment already on the line. Only timers are used, so the device keeps
// reading commands while it transmits.
class Transmitter : public QObject {
    Q_OBJECT
public:
    explicit Transmitter(int baud, QObject* parent = nullptr);

    void enqueue(ReplyJob job);
    void sendUnsolicited(const QByteArray& bytes);

    std::chrono::nanoseconds byteTime() const { return m_byteTime; }

signals:
    void bytesOut(const QByteArray& bytes);
    void replyStarted(const QByteArray& traceText);

private:
    using Clock = std::chrono::steady_clock;

    void pump();
    bool takeNextChunk(); // false while nothing may go on the line yet
    void onDelayOver();

    std::chrono::nanoseconds m_byteTime;
    std::deque<ReplyJob> m_jobs;
    std::size_t m_nextSegment = 0; // in the front job
    bool m_delayRunning = false;
    bool m_delayServed = false;
    QByteArray m_urgent;
    QByteArray m_line; // committed bytes not yet sent
    Clock::time_point m_nextByteAt;
    QTimer m_byteTimer;
    QTimer m_delayTimer;
};
