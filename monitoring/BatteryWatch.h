#pragma once

#include "monitoring/ShutdownPolicy.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Applies the shutdown policy as the polls come in: keeps the time of the
// first poll on battery and of the last answered one, and requests the
// power-off when a limit is crossed. A UPS that falls silent while on
// battery is caught by a timer, since no poll may come at all when its port
// is gone. Nothing ticks unless the UPS is on battery.
//
// A request that is not accepted (refused, or no answer at all) is made
// again every ten seconds until one is, or the power comes back: the
// computer is still running on a battery that runs down.
class BatteryWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kAskAgain{10};

    struct Effects {
        // The event log line naming the limit, at every request.
        std::function<void(const QString&)> logfile;
        // The power-off; `answered` hears whether it was accepted.
        std::function<void(std::function<void(bool accepted)> answered)> powerOff;
        // The limit was crossed: once per stretch on battery, for the notice.
        std::function<void(const QString&)> crossed;
    };
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit BatteryWatch(Effects effects, Clock clock = {}, QObject* parent = nullptr);

    void setSettings(const ShutdownPolicySettings& settings);
    // The automatic shutdown box: without it no limit powers the computer off.
    void setEnabled(bool enabled);

    // After every poll, answered or not; forcedShutdown: the followed
    // server has set FSD.
    void Polled(const TUpsReadings& readings, bool forcedShutdown = false);
    // The event code read anew between polls: with the last poll's
    // measurements (none before the first), it counts as a poll.
    void EventCodeRead(const Reading& code);

    BatteryState State() const;
    bool SilenceTimerRunning() const { return m_silence.isActive(); }
    // How long the silence timer waits from an answered poll on battery.
    std::chrono::milliseconds SilenceLimit() const;
    // The computer sleeps: the silence timer stops. Woken, it waits what was
    // left of the limit by the clock given, which does not count the sleep.
    void Pause();
    void Resume();
    // A crossed limit asks again until the power-off is accepted.
    bool AskingAgain() const { return m_askAgain.isActive(); }
    // Every kAskAgain; tests shorten it.
    void setAskAgainInterval(std::chrono::milliseconds every) { m_askAgain.setInterval(every); }

private:
    void evaluate();
    void onSilence();
    void ask(const QString& line);
    void askAgain();
    void endStretch();

    Effects m_effects;
    Clock m_clock;
    ShutdownPolicySettings m_settings;
    bool m_enabled = false;
    TUpsReadings m_last; // the last answered poll that told where the power stands
    bool m_answeredOnce = false;
    bool m_forcedShutdown = false;
    qint64 m_onBatterySince = -1; // -1: not on battery
    qint64 m_lastAnsweredAt = 0;
    // A limit was crossed in this stretch on battery: its line, for asking again.
    std::optional<QString> m_crossed;
    bool m_accepted = false;
    int m_stretch = 0; // an answer that comes after its stretch ended is no longer news
    QTimer m_silence;
    bool m_silencePaused = false; // it ran when the computer went to sleep
    QTimer m_askAgain;
};
