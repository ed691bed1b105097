#pragma once

#include "upslink/UpsReadings.h"

#include <QString>
#include <cstdint>

// Status codes reported by the UPS turned into display texts. Codes without a
// row of their own read "Unknown (<code>)".
QString BatteryStatusText(std::int32_t code);
QString OutputStatusText(std::int32_t code);
QString EventCodeText(std::int32_t code);

// Event code the UPS reports while one of its self-tests runs.
inline constexpr std::int32_t kEventTestRunning = 8388608;

// Whether a poll's codes say the battery carries the load: the output status
// "On Battery", or an event code that says so (the output may still read
// "On Line" then, since the inverter runs). The one place this is decided.
bool OnBattery(const TUpsReadings& readings);
