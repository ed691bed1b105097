#pragma once

#include "monitoring/FlapThrottle.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Brings a lost UPS back without anybody's help. A monitor that silently
// stops monitoring is a fault: when the port is lost, cannot be opened, or
// the UPS does not answer the handshake, the link is tried again every 5 s,
// and every 30 s once it has been gone for a minute. The loss and the
// recovery are logged once each, not at every try.
//
// With a flap window (a followed server), a link that is lost again soon
// after it came back goes on with the schedule of its first loss, so that
// one that keeps breaking is tried ever less often, as one that stays gone
// is; and its repeated losses and returns are one line with their count
// (FlapThrottle). The serial port has none: a UPS whose adapter drops out
// during a mains failure is tried again at once, every time.
class LinkRecovery : public QObject {
    Q_OBJECT
public:
    struct Schedule {
        std::chrono::milliseconds first{5000};
        std::chrono::milliseconds later{30000};
        std::chrono::milliseconds laterAfter{60000};

        // The wait before the next try, by how long the link has been gone.
        std::chrono::milliseconds NextAfter(std::chrono::milliseconds goneFor) const
        {
            return goneFor < laterAfter ? first : later;
        }
    };

    struct Hooks {
        std::function<bool()> attempt;               // reopens and handshakes; true: the UPS answers
        std::function<bool()> busy;                  // a transaction holds the link just now
        std::function<void(const QString&)> logfile; // the event log
        // What is lost, for the log lines: "COM: Port", or the followed server.
        std::function<QString()> link;
    };

    explicit LinkRecovery(Hooks hooks, QObject* parent = nullptr);

    void setSchedule(const Schedule& schedule) { m_schedule = schedule; }
    // Zero: every loss is news, and starts the schedule anew.
    void setFlapWindow(std::chrono::milliseconds window) { m_flaps.setWindow(window); }

    // The link is gone (again): starts trying, once per loss.
    void Lost();
    // The link was brought back some other way (a reconnect by hand), or the
    // program ends: no more tries, and the next loss is news.
    void Cancel();
    bool Active() const { return m_active; }

private:
    void tryOnce();
    void scheduleNext();
    void summarize(const FlapThrottle::Summary& summary);

    Hooks m_hooks;
    Schedule m_schedule;
    QTimer m_timer;
    QElapsedTimer m_goneFor;
    bool m_active = false;
    FlapThrottle m_flaps;
};
