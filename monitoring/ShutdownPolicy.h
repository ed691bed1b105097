#pragma once

#include "records/ShutdownPolicySettings.h"
#include "upsstate/UpsReadings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Where the battery stands, as the policy sees it.
struct BatteryState {
    TUpsReadings last;                 // the last poll the UPS answered
    std::int64_t secondsOnBattery = 0; // since the first poll of this stretch on battery
    std::int64_t secondsSilent = 0;    // since that last answered poll, while the UPS is silent
    bool forcedShutdown = false;       // the followed server shuts its followers down (FSD)
};

// The event log line of the first limit the state has crossed, or nothing.
// A followed server's forced shutdown always is one; the others only while
// the last answered poll was on battery: a battery reported low, then the
// [Policy] limits. A missing reading crosses no limit.
std::optional<QString> CrossedLimit(const ShutdownPolicySettings& settings, const BatteryState& state);

// What the countdown does with an event code.
enum class CountdownStep { None, Start, Stop };
// No reply counts as a code below 2: it stops a count.
CountdownStep StepFor(const Reading& eventCode, bool counting, bool ignoreSelfTest);

// The last step of every way to shut down: the event log line that says why,
// then the power-off. Protecting the computer comes before the log: a log
// that cannot be written does not hold the power-off back, and its error
// goes on to the caller afterwards.
void LogAndPowerOff(const std::function<void(const QString&)>& logfile, const std::function<void()>& powerOff,
                    const QString& line);
