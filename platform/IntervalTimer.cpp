#include "platform/IntervalTimer.h"

#include <algorithm>

IntervalTimer::IntervalTimer(int intervalMs, QObject* parent) : QObject(parent), m_interval(intervalMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IntervalTimer::fire);
}

void IntervalTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    restart();
}

void IntervalTimer::setInterval(int intervalMs)
{
    if (intervalMs == m_interval) return;
    m_interval = intervalMs;
    restart();
}

void IntervalTimer::setIdle(bool idle)
{
    if (idle == m_idle) return;
    m_idle = idle;
    if (idle) m_skip = 0; // a skip asked for while idle holds for the wake
    if (!m_enabled || m_interval <= 0) return;
    if (idle)
        m_timer.stop();
    else
        startToBoundary();
}

void IntervalTimer::skipTicks(int n)
{
    m_skip = std::max(n, 0);
    if (isTicking()) startToBoundary();
}

void IntervalTimer::restart()
{
    m_skip = 0;
    if (!m_enabled || m_interval <= 0) {
        m_timer.stop();
        return;
    }
    m_phase.start();
    if (m_idle)
        m_timer.stop();
    else
        m_timer.start(m_interval);
}

void IntervalTimer::startToBoundary()
{
    // The rest of the period that runs now, and the skipped ones after it:
    // the tick falls on its boundary.
    const qint64 rest = m_interval - m_phase.elapsed() % m_interval;
    m_timer.start(static_cast<int>(rest + qint64{m_skip} * m_interval));
}

void IntervalTimer::fire()
{
    // After a wake or a skip the first tick was not one period; whole ones follow.
    if (m_timer.interval() != m_interval) m_timer.start(m_interval);
    m_ticksAtLastFire = 1 + m_skip;
    m_skip = 0;
    ++m_fires;
    emit timeout();
}
