/*
 * Decides which losses and returns are told at once and which are left to a summary. lost() and
 * back() record the link's state and answer from the window timer, whose end compares that state
 * with the one last told.
 */
#include "monitoring/FlapThrottle.h"

#include <utility>

FlapThrottle::FlapThrottle(std::function<void(const Summary&)> summary, QObject* parent)
    : QObject(parent), m_summary(std::move(summary))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FlapThrottle::windowEnded);
}

void FlapThrottle::setWindow(std::chrono::milliseconds window)
{
    if (window == m_window) return;
    if (m_timer.isActive()) {
        m_timer.stop();
        windowEnded();
        // windowEnded() may have started another window of the old length.
        m_timer.stop();
    }
    m_window = window;
}

bool FlapThrottle::lost()
{
    // A loss already known is neither told nor counted.
    if (std::exchange(m_lost, true)) return false;
    if (m_timer.isActive()) {
        ++m_repeats;
        return false;
    }
    m_toldLost = true;
    m_returnDue = true;
    if (m_window.count() > 0) m_timer.start(m_window);
    return true;
}

bool FlapThrottle::back()
{
    if (!std::exchange(m_lost, false)) return false;
    // Outside a window nothing is held back; within one, only the return of
    // the loss told at once.
    if (m_timer.isActive() && !m_returnDue) return false;
    m_returnDue = false;
    m_toldLost = false;
    return true;
}

void FlapThrottle::reset(bool lostNow)
{
    m_timer.stop();
    m_repeats = 0;
    m_lost = lostNow;
    m_toldLost = lostNow;
    m_returnDue = false;
}

void FlapThrottle::windowEnded()
{
    const bool news = m_lost != m_toldLost;
    if (m_repeats == 0 && !news) return; // calm: the episode is over
    const Summary summary{std::exchange(m_repeats, 0), m_lost, news, m_window};
    m_toldLost = m_lost;
    m_returnDue = false;
    // Runs before the callback, so a loss reported from inside it already counts as a repeat.
    if (m_window.count() > 0) m_timer.start(m_window);
    m_summary(summary);
}
