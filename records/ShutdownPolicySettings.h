#pragma once

#include <cstdint>

// When to shut down besides the countdown: by what is left in the battery,
// by how long the computer has run on it, and by how long a UPS last seen on
// battery has been silent. Each limit is off at 0. The silence limit is on
// (60 s) in a new configuration: a UPS that falls silent on battery stops
// the countdown, and only this limit then shuts the computer down.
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
