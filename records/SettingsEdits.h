#pragma once

#include "records/ProgramSettings.h"

#include <QString>

#include <cstdint>

// What the Program Settings page's handlers do to the settings record,
// apart from the widgets and the serial port they also touch.

// Leaving the poll delay box: stores the box text as PollDelay and returns
// the text the box should show ("0" for a negative delay, else unchanged).
// Text that is not an integer throws ConversionError before anything changes.
QString StorePollDelay(const QString& boxText, TProgramSettings& settings);

// Leaving the port box: the port name keeps its first kPortWidth characters.
void StorePort(const QString& boxText, TProgramSettings& settings);

// A track bar of the page and the record field its position is stored in.
struct TrackBarSpec {
    std::int32_t TProgramSettings::*field;
    std::int32_t min;
    std::int32_t max;
    std::int32_t lineStep;
    std::int32_t designPosition;
    // The position as the bar's tooltip tells it (%1: the position).
    const char* valueText;
};

// The extra delay in milliseconds; the character delay in thousandths of a
// millisecond for each character waiting.
inline constexpr TrackBarSpec kExtraDelayBar{&TProgramSettings::ExtraDelay, 0, 500, 100, 250, "%1 ms"};
inline constexpr TrackBarSpec kCharDelayBar{&TProgramSettings::CharDelay, 0, 100, 20, 43, "%1 µs per character"};

// A position given to a track bar, as the bar holds it (clamped to its
// range); the clamped value is stored back into the record. Returns it for
// the serial port's time-outs. Call it when applying the record even if the
// bar's position does not change, or a stored 900 would survive the save.
std::int32_t TrackBarChange(const TrackBarSpec& bar, std::int32_t position, TProgramSettings& settings);

// Interval of the poll delay timer for a poll delay in seconds. A negative
// delay (only possible from a hand-edited file) counts as 0: no polling, as
// with a delay of 0. Long delays stop at the largest interval a timer takes.
std::int32_t DelayTimerIntervalMs(std::int32_t pollDelay);
