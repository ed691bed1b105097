// The monitor while the computer sleeps: what stops before, and how the
// link is taken up again after it.
#include "monitoring/Monitor.h"

#include <QTimer>

#include <utility>

namespace {

// A stage that waits for a reply when the computer wakes ends with that
// wait (its later queries are cut short); the wake looks again this often.
constexpr int kWakeRetryMs = 50;

} // namespace

void Monitor::systemSleeping()
{
    if (m_stopped || m_sleep == SleepState::Asleep) return;
    m_sleep = SleepState::Asleep;
    ++m_sleeps;
    runGuarded([this] { logEvent(QStringLiteral("System going to sleep")); });
    m_clock.pause();
    m_battery.Pause();
    m_recovery.Cancel();
    m_pollDue = false;
    m_delayTimer.setEnabled(false);
    // Before the deferred start the shutdown timer is the start timer.
    if (!m_startPending) {
        m_countdownHeld = true;
        m_shutdownTimer.setIdle(true);
    }
    updateAutoPollIdle();
}

void Monitor::systemResumed()
{
    if (m_stopped || m_sleep != SleepState::Asleep) return;
    m_sleep = SleepState::Waking;
    m_clock.resume();
    m_battery.Resume();
    runGuarded([this] { logEvent(QStringLiteral("System resumed")); });
    wakeWhenLineFree();
}

void Monitor::wakeWhenLineFree()
{
    if (m_stopped || m_sleep != SleepState::Waking) return;
    // The port is not pulled from under a transaction still waiting. A
    // sequence that waits for the user lets go of the line meanwhile.
    if (m_pollRunning || m_eventStageRunning || m_reconnecting || m_lineHolds > 0 || m_link.isWaiting()) {
        QTimer::singleShot(kWakeRetryMs, this, &Monitor::wakeWhenLineFree);
        return;
    }
    m_sleep = SleepState::Awake;
    // Before the deferred start there is nothing to take up: the start connects.
    if (m_startPending)
        releaseCountdown();
    else
        runGuarded([this] { reconnectAfterResume(); });
    updateAutoPollIdle();
}

void Monitor::reconnectAfterResume()
{
    // A connection from before the sleep may be dead without knowing it yet.
    if (Following()) m_following.stop();
    m_connected = false;
    if (!TryReconnect()) {
        if (m_stopped) return;
        // As a start that finds no UPS: tried again until it answers, and the
        // count goes on as it does for a UPS that is lost.
        emit statusText(QStringLiteral("Error!"));
        m_recovery.Lost();
        noteLink(UpsLiveness::Happening::LinkLost);
        releaseCountdown();
        return;
    }
    // The first poll at once: it tells where the power stands now.
    pollFallsDue();
}

void Monitor::releaseCountdown()
{
    if (std::exchange(m_countdownHeld, false)) m_shutdownTimer.setIdle(false);
}
