#pragma once

#include <cstdint>

// One poll's measurements, overwritten in place by every poll. Integers are what
// the UPS sends; the float fields arrive in tenths and are divided by 10.
// A reply that is not a number leaves -1 (or -0.1 for the tenths fields).
struct TUpsReadings {
    std::int32_t BadInputs = 0;
    std::int32_t InputVoltage = 0;
    std::int32_t InputPower = 0;
    std::int32_t InputRangeLow = 0;
    std::int32_t InputRangeHigh = 0;
    float InputFrequency = 0;
    float InputCurrent = 0;
    std::int32_t OutputStatus = 0;
    std::int32_t OutputVoltage = 0;
    std::int32_t OutputPower = 0;
    std::int32_t OutputLoad = 0;
    float OutputFrequency = 0;
    float OutputCurrent = 0;
    std::int32_t BatteryStatus = 0;
    std::int32_t BatteryRuntime = 0;
    std::int32_t BatteryCharge = 0;
    std::int32_t BatteryTemperature = 0;
    float BatteryVoltage = 0;
    float BatteryCurrent = 0;
    std::int32_t OperationTime = 0;
    std::int32_t BypassVoltage = 0;
    std::int32_t BypassPower = 0;
    std::int32_t EventCode = 0;
    float BypassCurrent = 0;
};
