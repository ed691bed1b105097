#include "platform/IntervalTimer.h"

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
    if (!m_enabled || m_interval <= 0) return;
    if (idle) {
        m_timer.stop();
        return;
    }
    // The rest of the period that runs now: the tick falls on its boundary.
    m_timer.start(static_cast<int>(m_interval - m_phase.elapsed() % m_interval));
}

void IntervalTimer::restart()
{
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

void IntervalTimer::fire()
{
    // After a wake the first tick was the rest of a period; whole ones follow.
    if (m_timer.interval() != m_interval) m_timer.start(m_interval);
    ++m_fires;
    emit timeout();
}
