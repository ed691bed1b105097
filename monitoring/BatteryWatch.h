#pragma once

#include "monitoring/ShutdownPolicy.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Applies the shutdown policy as the polls come in: keeps the time of the
// first poll on battery and of the last answered one, and requests the
// power-off once when a limit is crossed. A UPS that falls silent while on
// battery is caught by a timer, since no poll may come at all when its port
// is gone. Nothing ticks unless the UPS is on battery.
class BatteryWatch : public QObject {
    Q_OBJECT
public:
    struct Effects {
        // The event log line naming the limit, then the power-off.
        std::function<void(const QString&)> logfile;
        std::function<void()> powerOff;
    };
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit BatteryWatch(Effects effects, Clock clock = {}, QObject* parent = nullptr);

    void setSettings(const ShutdownPolicySettings& settings);
    // The automatic shutdown box: without it no limit powers the computer off.
    void setEnabled(bool enabled);

    // After every poll, answered or not.
    void Polled(const TUpsReadings& readings);

    BatteryState State() const;
    bool SilenceTimerRunning() const { return m_silence.isActive(); }

private:
    void evaluate();

    Effects m_effects;
    Clock m_clock;
    ShutdownPolicySettings m_settings;
    bool m_enabled = false;
    TUpsReadings m_last;          // the last answered poll
    bool m_answeredOnce = false;
    qint64 m_onBatterySince = -1; // -1: not on battery
    qint64 m_lastAnsweredAt = 0;
    // Once per stretch on battery: a power-off that did not come is in the
    // event log, and the countdown still asks at its end.
    bool m_fired = false;
    QTimer m_silence;
};
