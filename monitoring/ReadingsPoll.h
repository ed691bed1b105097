#pragma once

#include "upsstate/ReadingTable.h"
#include "upsstate/UpsReadings.h"

#include <functional>

class CommandLink;

// Number of measurement queries of one poll: every row's query but the event
// code's, which comes after them.
inline constexpr int kMeasurementQueries = static_cast<int>(kReadingQueryCount) - 1;

// Queries every measurement in the order of the reading table and stores each
// value the moment its reply is in, so a poll cut short leaves the earlier
// fields fresh. A reply that is not a number (or none at all) leaves the
// field empty. cutShort, asked after each reply, ends the poll early (the
// computer went to sleep during a reply wait: the UPS is asked again after
// the resume).
void PollMeasurements(CommandLink& link, TUpsReadings& readings, const std::function<bool()>& cutShort = {});

// Reads the event code into readings.EventCode.
void ReadEventCode(CommandLink& link, TUpsReadings& readings);
