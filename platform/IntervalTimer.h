#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A repeating timer with the rules the program's cycle is built on, which a
// plain QTimer does not follow (QTimer::start always restarts the period):
// - enabling a running timer changes nothing; its phase stays;
// - setting the interval it already has changes nothing;
// - setting a different interval restarts the period of a running timer;
// - an interval of 0 (or below) never fires, however often it is enabled;
// - an idle timer does not tick, but keeps its phase: woken, it ticks on the
//   boundary it would have ticked on, so a program can sleep while nothing is
//   due without moving any time it shows;
// - ticks nobody needs can be skipped: the timer sleeps past them and fires on
//   the boundary after them, saying how many ticks that one stands for.
class IntervalTimer : public QObject {
    Q_OBJECT
public:
    explicit IntervalTimer(int intervalMs, QObject* parent = nullptr);

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    int Interval() const { return m_interval; }
    void setInterval(int intervalMs);

    // No ticks while nothing is due; waking keeps the phase.
    void setIdle(bool idle);
    bool Idle() const { return m_idle; }

    // The next n ticks pass without a wakeup (asked for while idle: the next
    // n after the wake). Enabling, a new interval or idling ends the skip.
    void skipTicks(int n);
    // How many boundaries the last timeout stands for: 1, or 1 + the skipped.
    int TicksAtLastFire() const { return m_ticksAtLastFire; }

    // Whether a tick can actually come: enabled with a positive interval, not idle.
    bool isTicking() const { return m_timer.isActive(); }
    // Ticks so far: how tests see that nothing ticked.
    int Fires() const { return m_fires; }
    // Time to the next tick, -1 when none will come.
    int RemainingMs() const { return m_timer.remainingTime(); }

signals:
    void timeout();

private:
    void restart();
    void startToBoundary();
    void fire();

    QTimer m_timer;
    QElapsedTimer m_phase; // since the period began
    int m_interval;
    bool m_enabled = false;
    bool m_idle = false;
    int m_fires = 0;
    int m_skip = 0;
    int m_ticksAtLastFire = 0;
};
