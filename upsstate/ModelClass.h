#pragma once

#include <QString>
#include <cstdint>

// The UPS model name decides the model class (1..7), and the class the nominal
// power and number of battery blocks the gauge panel is scaled to.
struct ModelRating {
    std::uint16_t NominalPower;  // W
    std::uint16_t BatteryBlocks; // 12 V blocks in series
};

std::uint8_t ModelClassOf(const QString& model);
ModelRating RatingOf(std::uint8_t modelClass);

// The gauge ends the identification writes for a rating: the power gauge ends
// at 120 % of the nominal power; the battery gauge is centred on 13.8 V a block
// and spans 2 V a block plus 5 V to either side. Computed in double precision,
// handed to the gauges as 32-bit floats.
float PowerGaugeMax(ModelRating rating);
float BatteryGaugeMin(ModelRating rating);
float BatteryGaugeMax(ModelRating rating);

// Tick count for a gauge range: R(R(max - min) / unitsPerTick), R rounding
// halves to even.
std::int32_t GaugeTickCount(double min, double max, double unitsPerTick);

// Units per tick of each gauge the identification rescales.
inline constexpr double kVoltsPerTickMains = 10;  // V IN and V OUT
inline constexpr double kWattsPerTick = 100;      // PWR
inline constexpr double kVoltsPerTickBattery = 1; // VBAT
