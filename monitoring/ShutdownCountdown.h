#pragma once

#include "platform/IntervalTimer.h"
#include "upsstate/UpsReadings.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// The automatic shutdown: while the box is ticked, an event code above 1
// starts a countdown of the configured seconds and a code below 2 stops it;
// at its end the computer is powered off. The one-second ticks come from the
// monitor's shutdown timer, and polls come every 500 ms while it counts.
//
// A UPS that falls silent (no event code) stops the count too. When it
// was on battery, and answers again still on battery within the resume
// window (LostOnBatterySeconds), the count resumes with the time that has
// passed meanwhile counted as well: a UPS that keeps dropping off its USB
// adapter during a mains failure must not hold the shutdown off until the
// battery is flat. Longer silences are the silence limit's to judge.
class ShutdownCountdown {
public:
    static constexpr int kFastPollMs = 500;
    using Clock = std::function<qint64()>; // milliseconds, monotonic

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

    ShutdownCountdown(IntervalTimer& shutdownTimer, IntervalTimer& delayTimer, Effects effects,
                      Clock clock = {});

    // The box and the edit beside it, as the user left them.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setDelayText(const QString& text) { m_delayText = text; }
    // The UPS's self-test code then neither starts nor stops a count.
    void setIgnoreSelfTest(bool ignore) { m_ignoreSelfTest = ignore; }
    // How long a count stopped by a silent UPS on battery may still resume;
    // zero: never, every stop is final.
    void setResumeWindow(std::chrono::seconds window);

    bool Counting() const { return m_shutdownTimer.Enabled(); }
    int Position() const { return m_position; }
    int Maximum() const { return m_maximum; }

    // The countdown control stage of a 100 ms tick, on the latest readings:
    // at most one of stop and start (or resume).
    void Control(const TUpsReadings& readings);
    // Whether Control would do anything with this code: when not, the tick
    // need not come. A delay text already refused does nothing until it changes.
    bool WouldAct(const Reading& eventCode) const;
    // A count stopped by silence that may still resume.
    bool Suspended() const { return m_suspended.has_value(); }
    // One second of a running countdown.
    void Tick();

private:
    // A count stopped by a silent UPS on battery: where it stood, and when.
    struct Suspension {
        int position;
        qint64 atMs;
    };

    void start();
    void stop();
    // The time since the stop counts as time on battery; a count that ran
    // out meanwhile asks for the power-off at once.
    void resume(const Suspension& suspension);
    bool mayResume(const TUpsReadings& readings) const;
    // No resume any more; the polls slow down again unless a count runs.
    void dropSuspension();

    IntervalTimer& m_shutdownTimer;
    IntervalTimer& m_delayTimer;
    Effects m_effects;
    bool m_enabled = false;
    bool m_ignoreSelfTest = false;
    QString m_delayText;
    std::optional<QString> m_refusedDelayText; // said once per distinct text
    int m_position = 0;
    int m_maximum = 0;
    Clock m_clock;
    std::chrono::milliseconds m_resumeWindow{0};
    bool m_lastAnswerOnBattery = false; // of the last readings that told where the power stands
    std::optional<Suspension> m_suspended;
};
