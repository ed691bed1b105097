#pragma once

#include "upsstate/UpsReadings.h"

#include <functional>

class CommandLink;

// Number of measurement queries of one poll; the event code comes after them.
inline constexpr int kMeasurementQueries = 23;

// Queries every measurement in the fixed poll order and stores each value the
// moment its reply is in, so a poll cut short leaves the earlier fields fresh.
// A reply that is not a number (or none at all) leaves the field empty.
// cutShort, asked after each reply, ends the poll early (the computer went
// to sleep during a reply wait: the UPS is asked again after the resume).
void PollMeasurements(CommandLink& link, TUpsReadings& readings, const std::function<bool()>& cutShort = {});

// Reads the event code into readings.EventCode.
void ReadEventCode(CommandLink& link, TUpsReadings& readings);
