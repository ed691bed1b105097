/*
 * Subtracts the time spent paused from the source's reading, which is held at its value from the
 * pause until resume().
 */
#include "monitoring/AwakeClock.h"

#include <QDeadlineTimer>

AwakeClock::AwakeClock() { setSource({}); }

void AwakeClock::setSource(Source source)
{
    m_source = source ? std::move(source) : [] { return QDeadlineTimer::current().deadline(); };
}

qint64 AwakeClock::now() const { return m_pausedAt.value_or(m_source()) - m_slept; }

void AwakeClock::pause()
{
    // A repeated pause() keeps the first start.
    if (!m_pausedAt) m_pausedAt = m_source();
}

void AwakeClock::resume()
{
    if (!m_pausedAt) return;
    m_slept += m_source() - *m_pausedAt;
    m_pausedAt.reset();
}
