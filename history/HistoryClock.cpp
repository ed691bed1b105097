#include "history/HistoryClock.h"

#include <QDateTime>

#include <algorithm>
#include <ctime>

HistoryClock::HistoryClock(Source wall, Source steady)
{
    if (!wall) {
        m_wall = [] { return QDateTime::currentMSecsSinceEpoch(); };
        m_steady = steady ? std::move(steady) : Source(&SystemSteadyMs);
        return;
    }
    m_steady = steady ? std::move(steady) : wall;
    m_wall = std::move(wall);
}

qint64 HistoryClock::SystemSteadyMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

HistoryClock::Time HistoryClock::now()
{
    Time t;
    t.wall = m_wall();
    t.steady = m_steady();
    t.trusted = t.wall;
    // The first reading has nothing to check the wall clock against: a
    // program started on a clock set ahead prunes by it, as it stamps by it.
    if (m_last)
        t.trusted = std::min(t.wall, m_last->trusted + std::max<qint64>(0, t.steady - m_last->steady));
    m_last = t;
    return t;
}
