#pragma once

#include <QObject>
#include <QString>

// Hears from systemd-logind when the computer is about to sleep and when it
// has woken up: Manager.PrepareForSleep(true), then (false), on the system
// bus. Only logind's own signal counts: the match names its service, so
// another program on the bus that sends the same signal is not heard (it
// could otherwise pause the monitoring at will).
//
// Without a bus, or without logind on it, nothing is heard and the program
// runs as before; Problem() says why. Tests: the same test bus as the
// power-off (LogindPowerOff::kTestBusVariable), read when the object is made.
class SleepWatch : public QObject {
    Q_OBJECT
public:
    explicit SleepWatch(QObject* parent = nullptr);
    ~SleepWatch() override;

    bool Watching() const { return m_problem.isEmpty(); }
    QString Problem() const { return m_problem; }

signals:
    void goingToSleep();
    void resumed();

private slots:
    void onPrepareForSleep(bool start);

private:
    QString m_connectionName;
    QString m_problem;
};
