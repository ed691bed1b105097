#pragma once

#include "upslink/UpsReadings.h"

#include <QString>

#include <cstdint>
#include <optional>

// When to shut down besides the countdown: by what is left in the battery,
// by how long the computer has run on it, and by how long a UPS last seen on
// battery has been silent. Each limit is off at 0, the default, so the
// countdown alone decides until the user sets one.
struct ShutdownPolicySettings {
    std::int32_t MinBatteryCharge = 0;     // percent
    std::int32_t MinRuntimeMinutes = 0;
    std::int32_t MaxSecondsOnBattery = 0;
    std::int32_t LostOnBatterySeconds = 0;
    // The UPS's own self-test neither starts nor stops a countdown.
    bool IgnoreSelfTest = false;
    // Desktop notifications of power events (standard output without a desktop).
    bool Notifications = true;

    friend bool operator==(const ShutdownPolicySettings&, const ShutdownPolicySettings&) = default;
};

// Whether these readings say the computer runs on the battery.
bool OnBattery(const TUpsReadings& readings);
// Whether the UPS answered the poll at all: a silent UPS leaves -1 everywhere.
bool Answered(const TUpsReadings& readings);

// Where the battery stands, as the policy sees it.
struct BatteryState {
    TUpsReadings last;                 // the last poll the UPS answered
    std::int64_t secondsOnBattery = 0; // since the first poll of this stretch on battery
    std::int64_t secondsSilent = 0;    // since that last answered poll, while the UPS is silent
};

// The event log line of the first limit the state has crossed, or nothing.
// Only while the last answered poll was on battery; a reading of -1 crosses
// no limit.
std::optional<QString> CrossedLimit(const ShutdownPolicySettings& settings, const BatteryState& state);

// What the countdown does with an event code.
enum class CountdownStep { None, Start, Stop };
CountdownStep StepFor(std::int32_t eventCode, bool counting, bool ignoreSelfTest);
