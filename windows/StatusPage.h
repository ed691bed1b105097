#pragma once

#include <QHash>
#include <QWidget>

class AutoSizeLabel;
class Monitor;
class QProgressBar;
struct TUpsIdentity;
struct TUpsReadings;

// The "Status" page: five groups of caption and value labels, the shutdown
// countdown bar, the status line and the event line.
class StatusPage : public QWidget {
    Q_OBJECT
public:
    explicit StatusPage(QWidget* parent = nullptr);

    // Shows what the monitor reports from now on: the identity, each poll's
    // values, the status and event lines and the countdown's progress.
    void watch(const Monitor& monitor);

    // Sets a value label by its object name, e.g. "lblVoltIn".
    void setValue(const QString& labelName, const QString& text);
    QString value(const QString& labelName) const;

    void ShowIdentity(const TUpsIdentity& identity);
    void ShowReadings(const TUpsReadings& readings);
    void ShowCountdown(int position, int maximum);
    void ShowCountdownRunning(bool running);
    void ShowPowerOffRequested();

    AutoSizeLabel* lblStatus() const { return m_lblStatus; }
    AutoSizeLabel* lblEvent() const { return m_lblEvent; }
    QProgressBar* ShutdownProgress() const { return m_shutdownProgress; }

private:
    QHash<QString, AutoSizeLabel*> m_values;
    AutoSizeLabel* m_lblStatus = nullptr;
    AutoSizeLabel* m_lblEvent = nullptr;
    QProgressBar* m_shutdownProgress = nullptr;
    int m_countdownPosition = 0;
    bool m_countdownRunning = false;
    bool m_powerOffRequested = false;

    void showCountdown();
};
