#pragma once

#include "upsstate/StatusCodes.h"

#include <array>
#include <cstdint>

// How a follower reads `ups.status` of a server of the network UPS protocol
// into the program's status codes (upsstate/StatusCodes.h). The flags are
// words in any order, among others that change nothing here (CHRG, DISCHRG,
// TRIM, BOOST, OVER, BYPASS, ...). In each table the first row whose flags
// are all present gives the code; a row without flags matches every status
// that has a word at all. No row matching, an empty status or none at all:
// the code is missing. The README cites these tables.
struct StatusFlagRow {
    std::array<const char*, 2> flags;
    std::int32_t code;
};

// The output. "On battery" comes first: a status that also says OL or OFF
// must never hide that the battery carries the load.
inline constexpr StatusFlagRow kOutputStatusFlags[] = {
    {{"OB"}, kOutputOnBattery},
    {{"OFF"}, kOutputOffline},
    {{"OL"}, kOutputOnLine},
};

// The battery: LB makes it "Depleted"; any other status says it is not.
inline constexpr StatusFlagRow kBatteryStatusFlags[] = {
    {{"LB"}, kBatteryDepleted},
    {{}, kBatteryNormal},
};

// The event code, which decides where the power stands (upsstate/PowerState.h):
// on battery first, for the same reason as above, then the output switched
// off, a self-test, the battery to be replaced, and the mains.
inline constexpr StatusFlagRow kEventCodeFlags[] = {
    {{"OB", "LB"}, kEventInputBypassBadOnBattery},
    {{"OB"}, kEventInputOkOnBattery},
    {{"OFF"}, kEventPoweredOff},
    {{"CAL"}, kEventTestRunning},
    {{"OL", "RB"}, kEventChangeBattery},
    {{"OL"}, kEventNormal},
};

// FSD: the server is shutting its followers down.
inline constexpr const char* kForcedShutdownFlag = "FSD";
