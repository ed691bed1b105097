#pragma once

#include <QString>
#include <cstdint>

// Status codes reported by the UPS turned into display texts. Codes without a
// row of their own read "Unknown (<code>)".
QString BatteryStatusText(std::int32_t code);
QString OutputStatusText(std::int32_t code);
QString EventCodeText(std::int32_t code);

// Event code the UPS reports while one of its self-tests runs.
inline constexpr std::int32_t kEventTestRunning = 8388608;
