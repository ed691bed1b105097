/*
 * Reads and writes a reading through the row's member pointer, passing tenths as plain counts:
 * 50.1 Hz is 501.
 */
#include "upsstate/ReadingTable.h"

Reading ReadingRow::count(const TUpsReadings& readings) const
{
    if (whole) return readings.*whole;
    const TenthsReading& value = readings.*tenths;
    return value ? Reading(value->count) : std::nullopt;
}

void ReadingRow::setCount(TUpsReadings& readings, Reading count) const
{
    if (whole)
        readings.*whole = count;
    else
        readings.*tenths = count ? TenthsReading(Tenths{*count}) : std::nullopt;
}
