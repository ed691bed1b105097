/*
 * Sends queued output at the pace of a serial line. enqueue(), sendUnsolicited() and both timers
 * all end in pump(), which emits the bytes that are due and arms the byte timer for the rest. When
 * the current chunk is used up, takeNextChunk() supplies another, with unsolicited bytes ahead of
 * reply segments. They can therefore slip in between two segments or during a delay, but do not
 * split a chunk already started.
 */
#include "Transmitter.h"

#include <algorithm>

using namespace std::chrono;

namespace {

constexpr int kBitsPerCharacter = 10; // start bit, 8 data bits, stop bit

} // namespace

// At 1200 baud a byte takes 10 s / 1200, about 8.33 ms; a speed of zero or less turns pacing off.
Transmitter::Transmitter(int baud, QObject* parent)
    : QObject(parent), m_byteTime(baud > 0 ? nanoseconds(seconds(kBitsPerCharacter)) / baud : nanoseconds(0))
{
    for (QTimer* timer : {&m_byteTimer, &m_delayTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_byteTimer, &QTimer::timeout, this, &Transmitter::pump);
    connect(&m_delayTimer, &QTimer::timeout, this, &Transmitter::onDelayOver);
}

void Transmitter::enqueue(ReplyJob job)
{
    if (job.segments.empty()) return;
    m_jobs.push_back(std::move(job));
    pump();
}

void Transmitter::sendUnsolicited(const QByteArray& bytes)
{
    m_urgent.append(bytes);
    pump();
}

void Transmitter::onDelayOver()
{
    m_delayRunning = false;
    m_delayServed = true;
    pump();
}

bool Transmitter::takeNextChunk()
{
    if (!m_urgent.isEmpty()) {
        m_line = std::exchange(m_urgent, {});
        return true;
    }
    if (m_jobs.empty()) return false;
    ReplyJob& job = m_jobs.front();
    const Segment& segment = job.segments[m_nextSegment];
    // m_delayRunning keeps other pump() calls from restarting the wait, and m_delayServed lets the
    // segment through once it is over.
    if (segment.delayBefore.count() > 0 && !m_delayServed) {
        if (!m_delayRunning) {
            m_delayRunning = true;
            m_delayTimer.start(segment.delayBefore);
        }
        return false;
    }
    m_delayServed = false;
    if (m_nextSegment == 0 && job.traceText) emit replyStarted(*job.traceText);
    m_line = segment.bytes;
    if (++m_nextSegment == job.segments.size()) {
        m_jobs.pop_front();
        m_nextSegment = 0;
    }
    return true;
}

void Transmitter::pump()
{
    for (;;) {
        if (m_line.isEmpty()) {
            if (!takeNextChunk()) return;
            // An idle line starts the next character now, not at some moment in the past.
            m_nextByteAt = std::max(m_nextByteAt, Clock::now());
        }
        const auto now = Clock::now();
        qsizetype due = m_line.size();
        if (m_byteTime.count() > 0) {
            // Catches up after a late timer: at 1200 baud and 20 ms late, 1 + 2 = 3 bytes are due,
            // and the next falls 25 ms after the old mark, so the average speed holds.
            due = now < m_nextByteAt ? 0 : 1 + (now - m_nextByteAt) / m_byteTime;
            due = std::min(due, m_line.size());
        }
        if (due > 0) {
            const QByteArray bytes = m_line.left(due);
            m_line.remove(0, due);
            m_nextByteAt += due * m_byteTime;
            emit bytesOut(bytes);
        }
        if (!m_line.isEmpty()) {
            // Rounded up to whole milliseconds, so that the timer is not set to fire before the
            // byte is due.
            const auto wait = ceil<milliseconds>(m_nextByteAt - Clock::now());
            m_byteTimer.start(std::max(wait, milliseconds(0)));
            return;
        }
    }
}
