#include "history/HistoryColumns.h"

#include <cstring>

namespace {
using R = TUpsReadings;
constexpr Reading R::*kNoWhole = nullptr;
constexpr TenthsReading R::*kNoTenths = nullptr;
} // namespace

// The order of the file's columns and of the export's.
const std::array<HistoryColumn, kHistoryColumnCount> kHistoryColumns = {{
    {"input_voltage", &R::InputVoltage, kNoTenths},
    {"input_frequency", kNoWhole, &R::InputFrequency},
    {"input_current", kNoWhole, &R::InputCurrent},
    {"input_power", &R::InputPower, kNoTenths},
    {"output_voltage", &R::OutputVoltage, kNoTenths},
    {"output_frequency", kNoWhole, &R::OutputFrequency},
    {"output_current", kNoWhole, &R::OutputCurrent},
    {"output_power", &R::OutputPower, kNoTenths},
    {"output_load", &R::OutputLoad, kNoTenths},
    {"battery_voltage", kNoWhole, &R::BatteryVoltage},
    {"battery_current", kNoWhole, &R::BatteryCurrent},
    {"battery_charge", &R::BatteryCharge, kNoTenths},
    {"battery_runtime", &R::BatteryRuntime, kNoTenths},
    {"battery_temperature", &R::BatteryTemperature, kNoTenths},
    {"bypass_voltage", &R::BypassVoltage, kNoTenths},
    {"bypass_current", kNoWhole, &R::BypassCurrent},
    {"bypass_power", &R::BypassPower, kNoTenths},
    {"event_code", &R::EventCode, kNoTenths, false},
    {"output_status", &R::OutputStatus, kNoTenths, false},
    {"battery_status", &R::BatteryStatus, kNoTenths, false},
    {"input_range_low", &R::InputRangeLow, kNoTenths, false},
    {"input_range_high", &R::InputRangeHigh, kNoTenths, false},
    {"bad_inputs", &R::BadInputs, kNoTenths, false},
    {"operation_time", &R::OperationTime, kNoTenths, false},
}};

std::optional<int> HistoryColumn::stored(const TUpsReadings& readings) const
{
    if (whole) {
        const Reading& r = readings.*whole;
        if (r) return *r;
        return std::nullopt;
    }
    const TenthsReading& t = readings.*tenths;
    if (t) return t->count;
    return std::nullopt;
}

int HistoryColumnIndex(const char* name)
{
    for (int i = 0; i < kHistoryColumnCount; ++i)
        if (std::strcmp(kHistoryColumns[std::size_t(i)].name, name) == 0) return i;
    return -1;
}
