/*
 * Moves edits from the settings page into the record, bringing negative or out-of-range numbers
 * and long port names within bounds on the way.
 */
#include "records/SettingsEdits.h"

#include "records/StrToInt.h"

#include <algorithm>
#include <limits>

QString StorePollDelay(const QString& boxText, TProgramSettings& settings)
{
    QString text = boxText;
    if (StrToInt(text) < 0) text = QStringLiteral("0");
    settings.PollDelay = StrToInt(text);
    return text;
}

void StorePort(const QString& boxText, TProgramSettings& settings)
{
    settings.Port = boxText.left(kPortWidth);
}

std::int32_t TrackBarChange(const TrackBarSpec& bar, std::int32_t position, TProgramSettings& settings)
{
    const std::int32_t clamped = std::clamp(position, bar.min, bar.max);
    settings.*bar.field = clamped;
    return clamped;
}

std::int32_t DelayTimerIntervalMs(std::int32_t pollDelay)
{
    // Multiplied in 64 bits: 3000000 seconds make 3000000000 ms, past the 32-bit limit, so the
    // result is 2147483647.
    const std::int64_t ms = std::int64_t{std::max(pollDelay, 0)} * 1000;
    return static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}
