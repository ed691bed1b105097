#pragma once

#include <cstdint>
#include <optional>

// What the UPS sent for one query as a whole number, or nothing: no reply, or
// a reply that is not a number.
using Reading = std::optional<std::int32_t>;

// A value the UPS sends in tenths (499 for 49.9 Hz), kept as the integer it sent.
struct Tenths {
    std::int32_t count = 0;
    // Divided in double precision and rounded once to the nearest float
    // (499 -> 49.9f).
    float value() const { return static_cast<float>(static_cast<double>(count) / 10.0); }
    friend bool operator==(Tenths, Tenths) = default;
};
using TenthsReading = std::optional<Tenths>;

// One poll's measurements, overwritten in place by every poll. A field is
// empty until the UPS has answered its query with a number, and again after
// a poll in which it did not.
struct TUpsReadings {
    Reading BadInputs;
    Reading InputVoltage;
    Reading InputPower;
    Reading InputRangeLow;
    Reading InputRangeHigh;
    TenthsReading InputFrequency;
    TenthsReading InputCurrent;
    Reading OutputStatus;
    Reading OutputVoltage;
    Reading OutputPower;
    Reading OutputLoad;
    TenthsReading OutputFrequency;
    TenthsReading OutputCurrent;
    Reading BatteryStatus;
    Reading BatteryRuntime;
    Reading BatteryCharge;
    Reading BatteryTemperature;
    TenthsReading BatteryVoltage;
    TenthsReading BatteryCurrent;
    Reading OperationTime;
    Reading BypassVoltage;
    Reading BypassPower;
    Reading EventCode;
    TenthsReading BypassCurrent;

    friend bool operator==(const TUpsReadings&, const TUpsReadings&) = default;
};

// The status file and the charts have always shown a missing reading as -1
// (-0.1 for a tenths value); readers of the file rely on it.
inline std::int32_t OrMinusOne(const Reading& reading) { return reading.value_or(-1); }
inline float OrMinusOneTenth(const TenthsReading& reading) { return reading.value_or(Tenths{-1}).value(); }
