#pragma once

#include "platform/IntervalTimer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The automatic shutdown: while the box is ticked, an event code above 1
// starts a countdown of the configured seconds and a code below 2 stops it;
// at its end the computer is powered off. The one-second ticks come from the
// monitor's shutdown timer, and polls come every 500 ms while it counts.
class ShutdownCountdown {
public:
    static constexpr int kFastPollMs = 500;

    // What the countdown does to the world around it.
    struct Effects {
        std::function<void(const QString&)> paneLine; // the log pane only
        std::function<void(const QString&)> logfile;  // the event log (and the pane)
        std::function<void(int position, int maximum)> progress;
        std::function<void()> selectStatusPage;
        std::function<void()> dispatchPending; // lets a stop that is on its way arrive
        std::function<void()> powerOff;
        std::function<int()> pollIntervalMs;
        // A count started (with its seconds) or stopped.
        std::function<void(bool counting, int seconds)> changed;
    };

    ShutdownCountdown(IntervalTimer& shutdownTimer, IntervalTimer& delayTimer, Effects effects);

    // The box and the edit beside it, as the user left them.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setDelayText(const QString& text) { m_delayText = text; }
    // The UPS's self-test code then neither starts nor stops a count.
    void setIgnoreSelfTest(bool ignore) { m_ignoreSelfTest = ignore; }

    bool Counting() const { return m_shutdownTimer.Enabled(); }
    int Position() const { return m_position; }
    int Maximum() const { return m_maximum; }

    // The countdown control stage of a 100 ms tick: at most one of stop and start.
    void Control(std::int32_t eventCode);
    // Whether Control would do anything with this code: when not, the tick
    // need not come. A delay text already refused does nothing until it changes.
    bool WouldAct(std::int32_t eventCode) const;
    // One second of a running countdown.
    void Tick();

private:
    void start();
    void stop();

    IntervalTimer& m_shutdownTimer;
    IntervalTimer& m_delayTimer;
    Effects m_effects;
    bool m_enabled = false;
    bool m_ignoreSelfTest = false;
    QString m_delayText;
    std::optional<QString> m_refusedDelayText; // said once per distinct text
    int m_position = 0;
    int m_maximum = 0;
};
