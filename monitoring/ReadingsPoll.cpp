#include "monitoring/ReadingsPoll.h"

#include "platform/ParseInt32.h"
#include "upslink/CommandLink.h"
#include "upslink/UpsCommands.h"

#include <array>
#include <variant>

namespace {

using WholeField = Reading TUpsReadings::*;
using TenthsField = TenthsReading TUpsReadings::*;

struct MeasurementQuery {
    QLatin1String command;
    std::variant<WholeField, TenthsField> field;
};

// The order the UPS is asked in.
const std::array<MeasurementQuery, kMeasurementQueries> kPollOrder{{
    {Cmd::BadInputs, &TUpsReadings::BadInputs},
    {Cmd::InputFrequency, &TUpsReadings::InputFrequency},
    {Cmd::InputVoltage, &TUpsReadings::InputVoltage},
    {Cmd::InputCurrent, &TUpsReadings::InputCurrent},
    {Cmd::InputPower, &TUpsReadings::InputPower},
    {Cmd::InputRangeLow, &TUpsReadings::InputRangeLow},
    {Cmd::InputRangeHigh, &TUpsReadings::InputRangeHigh},
    {Cmd::OutputStatus, &TUpsReadings::OutputStatus},
    {Cmd::OutputFrequency, &TUpsReadings::OutputFrequency},
    {Cmd::OutputVoltage, &TUpsReadings::OutputVoltage},
    {Cmd::OutputCurrent, &TUpsReadings::OutputCurrent},
    {Cmd::OutputPower, &TUpsReadings::OutputPower},
    {Cmd::OutputLoad, &TUpsReadings::OutputLoad},
    {Cmd::BatteryStatus, &TUpsReadings::BatteryStatus},
    {Cmd::BatteryRuntime, &TUpsReadings::BatteryRuntime},
    {Cmd::BatteryVoltage, &TUpsReadings::BatteryVoltage},
    {Cmd::BatteryCharge, &TUpsReadings::BatteryCharge},
    {Cmd::BatteryCurrent, &TUpsReadings::BatteryCurrent},
    {Cmd::BatteryTemperature, &TUpsReadings::BatteryTemperature},
    {Cmd::OperationTime, &TUpsReadings::OperationTime},
    {Cmd::BypassVoltage, &TUpsReadings::BypassVoltage},
    {Cmd::BypassCurrent, &TUpsReadings::BypassCurrent},
    {Cmd::BypassPower, &TUpsReadings::BypassPower},
}};

} // namespace

void PollMeasurements(CommandLink& link, TUpsReadings& readings, const std::function<bool()>& cutShort)
{
    for (const MeasurementQuery& query : kPollOrder) {
        if (cutShort && cutShort()) return;
        const Reading value = ParseInt32(link.QueryUPS(query.command, false));
        if (const auto* whole = std::get_if<WholeField>(&query.field))
            readings.*(*whole) = value;
        else
            readings.*std::get<TenthsField>(query.field) =
                value ? TenthsReading(Tenths{*value}) : std::nullopt;
    }
}

void ReadEventCode(CommandLink& link, TUpsReadings& readings)
{
    readings.EventCode = ParseInt32(link.QueryUPS(Cmd::EventCode, false));
}
