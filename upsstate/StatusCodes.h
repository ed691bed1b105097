#pragma once

#include <cstdint>

// The status codes the UPS reports, by name. Their texts are in CodeTables,
// the judgements made from them in PowerState.

// Battery status.
inline constexpr std::int32_t kBatteryNormal = 2;
inline constexpr std::int32_t kBatteryDepleted = 3;

// Output status.
inline constexpr std::int32_t kOutputOffline = 2;
inline constexpr std::int32_t kOutputOnLine = 3;
inline constexpr std::int32_t kOutputOnBattery = 5;

// Event codes.
inline constexpr std::int32_t kEventNormal = 0;
inline constexpr std::int32_t kEventChangeBattery = 1;
inline constexpr std::int32_t kEventInputOkOnBattery = 0x200;
inline constexpr std::int32_t kEventInputBypassBadOnBattery = 0x222;
inline constexpr std::int32_t kEventPoweredOff = 0x6000;
// While one of the UPS's self-tests runs.
inline constexpr std::int32_t kEventTestRunning = 8388608;
