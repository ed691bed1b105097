/*
 * Fills the readings by walking the reading table, one UPS query at a time.
 */
#include "monitoring/ReadingsPoll.h"

#include "platform/ParseInt32.h"
#include "upslink/CommandLink.h"

void PollMeasurements(CommandLink& link, TUpsReadings& readings, const std::function<bool()>& cutShort)
{
    for (const ReadingRow& row : kReadingRows) {
        // The event code's row is recognised by address, so kEventCodeRow must be the table's own
        // element, not a copy.
        if (!row.query || &row == &kEventCodeRow) continue;
        if (cutShort && cutShort()) return;
        row.setCount(readings, ParseInt32(link.QueryUPS(QLatin1String(row.query), false)));
    }
}

void ReadEventCode(CommandLink& link, TUpsReadings& readings)
{
    kEventCodeRow.setCount(readings, ParseInt32(link.QueryUPS(QLatin1String(kEventCodeRow.query), false)));
}
