/*
 * Leads from a model name to a class, from the class to a rating, and from the rating to gauge
 * ranges. A class is its row's index in kModels plus 1, so ModelClassOf and RatingOf both depend
 * on the row order.
 */
#include "upsstate/ModelClass.h"

#include "platform/Rounding.h"

#include <array>

namespace {

struct ModelRow {
    const char* nameContains; // nullptr: every other name
    ModelRating rating;
};

// Rows in the order the model name is tested; a later match wins.
constexpr std::array<ModelRow, 7> kModels{{
    {" 600", {360, 2}},
    {" 1000", {600, 3}},
    {" 1500", {900, 4}},
    {" 2000", {1200, 6}},
    {" 3000", {1800, 9}},
    {" 4000", {2400, 10}},
    {nullptr, {4000, 20}},
}};

} // namespace

std::uint8_t ModelClassOf(const QString& model)
{
    std::uint8_t modelClass = 0;
    for (std::size_t i = 0; i < kModels.size(); ++i) {
        const char* text = kModels[i].nameContains;
        if (text && model.contains(QLatin1String(text))) modelClass = static_cast<std::uint8_t>(i + 1);
    }
    // 0 means that no name matched, which gives the last row's class, 7.
    return modelClass == 0 ? static_cast<std::uint8_t>(kModels.size()) : modelClass;
}

ModelRating RatingOf(std::uint8_t modelClass)
{
    // A class outside 1 to 7 takes the last row too, keeping the index in range.
    if (modelClass < 1 || modelClass > kModels.size()) modelClass = kModels.size();
    return kModels[modelClass - 1].rating;
}

float PowerGaugeMax(ModelRating r)
{
    const double p = r.NominalPower;
    return static_cast<float>(p + p * 0.2);
}

float BatteryGaugeMin(ModelRating r)
{
    const double b = r.BatteryBlocks;
    // With 4 blocks: 55.2 - 8 - 5 = 42.2 V.
    return static_cast<float>(b * 13.8 - 2 * b - 5);
}

float BatteryGaugeMax(ModelRating r)
{
    const double b = r.BatteryBlocks;
    return static_cast<float>(b * 13.8 + 2 * b + 5);
}

std::int32_t GaugeTickCount(double min, double max, double unitsPerTick)
{
    // A range of 0 to 1080 at 100 per tick gives 10.8, so 11 ticks.
    return RoundHalfEven(RoundHalfEvenD(max - min) / unitsPerTick);
}
