#pragma once

#include <QObject>
#include <QTimer>

// A repeating timer with the rules the program's cycle is built on, which a
// plain QTimer does not follow (QTimer::start always restarts the period):
// - enabling a running timer changes nothing; its phase stays;
// - setting the interval it already has changes nothing;
// - setting a different interval restarts the period of a running timer;
// - an interval of 0 (or below) never fires, however often it is enabled.
class IntervalTimer : public QObject {
    Q_OBJECT
public:
    explicit IntervalTimer(int intervalMs, QObject* parent = nullptr);

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    int Interval() const { return m_interval; }
    void setInterval(int intervalMs);

    // Whether a tick can actually come: enabled with a positive interval.
    bool isTicking() const { return m_timer.isActive(); }
    // Time to the next tick, -1 when none will come.
    int RemainingMs() const { return m_timer.remainingTime(); }

signals:
    void timeout();

private:
    void restart();

    QTimer m_timer;
    int m_interval;
    bool m_enabled = false;
};
