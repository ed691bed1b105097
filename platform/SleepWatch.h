#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QDBusUnixFileDescriptor;

// Hears from systemd-logind when the computer is about to sleep and when it
// has woken up: Manager.PrepareForSleep(true), then (false), on the system
// bus. Only logind's own signal counts: the match names its service, so
// another program on the bus that sends the same signal is not heard (it
// could otherwise pause the monitoring at will).
//
// So that the program is told before the computer sleeps, not after it
// wakes, it holds a delay lock (Manager.Inhibit "sleep", mode "delay"):
// logind waits for it (at most InhibitDelayMaxSec, 5 s by default) and it is
// let go once goingToSleep has been handled, and taken again after the resume.
//
// Without a bus, or without logind on it, nothing is heard and the program
// runs as before; Problem() says why. A lock logind refuses only makes the
// word come later. Tests: the same test bus as the
// power-off (LogindPowerOff::kTestBusVariable), read when the object is made.
class SleepWatch : public QObject {
    Q_OBJECT
public:
    explicit SleepWatch(QObject* parent = nullptr);
    ~SleepWatch() override;

    bool Watching() const { return m_problem.isEmpty(); }
    bool HoldsDelayLock() const { return static_cast<bool>(m_delayLock); }
    QString Problem() const { return m_problem; }

signals:
    void goingToSleep();
    void resumed();

private slots:
    void onPrepareForSleep(bool start);

private:
    void takeDelayLock();

    QString m_connectionName;
    std::unique_ptr<QDBusUnixFileDescriptor> m_delayLock; // closing it lets the sleep go on
    bool m_sleeping = false;                              // a lock granted now would hold the sleep up
    QString m_problem;
};
