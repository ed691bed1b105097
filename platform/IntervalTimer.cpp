#include "platform/IntervalTimer.h"

IntervalTimer::IntervalTimer(int intervalMs, QObject* parent) : QObject(parent), m_interval(intervalMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IntervalTimer::timeout);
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

void IntervalTimer::restart()
{
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}
