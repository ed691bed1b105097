#pragma once

#include "upslink/UpsReadings.h"

class CommandLink;

// Number of measurement queries of one poll; the event code comes after them.
inline constexpr int kMeasurementQueries = 23;

// Queries every measurement in the fixed poll order and stores each value the
// moment its reply is in, so a poll cut short leaves the earlier fields fresh.
// Replies that are not numbers store -1, or -0.1 in the tenths fields.
void PollMeasurements(CommandLink& link, TUpsReadings& readings);

// Reads the event code into readings.EventCode.
void ReadEventCode(CommandLink& link, TUpsReadings& readings);

// A value the UPS sends in tenths, divided in double precision and rounded
// once to the nearest float (499 -> 49.9f).
float FromTenths(std::int32_t tenths);
