/*
 * Judges the power from one set of readings, keeping no state. A missing reading equals no code,
 * so OnBattery and LowBattery also answer false without data; PowerStateKnown tells whether the
 * event code came.
 */
#include "upsstate/PowerState.h"

#include "upsstate/StatusCodes.h"

#include <algorithm>
#include <iterator>

namespace {
constexpr std::int32_t kOnBatteryEvents[] = {kEventInputOkOnBattery, kEventInputBypassBadOnBattery};
} // namespace

bool PowerStateKnown(const TUpsReadings& readings) { return readings.EventCode.has_value(); }

bool OnBattery(const TUpsReadings& readings)
{
    if (readings.OutputStatus == kOutputOnBattery) return true;
    return readings.EventCode && std::find(std::begin(kOnBatteryEvents), std::end(kOnBatteryEvents),
                                           *readings.EventCode) != std::end(kOnBatteryEvents);
}

bool LowBattery(const TUpsReadings& readings) { return readings.BatteryStatus == kBatteryDepleted; }
