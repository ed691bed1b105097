#pragma once

#include "upsstate/UpsReadings.h"

// What the readings say about the power. Each question is decided here and
// nowhere else, so that the shutdown limits, the countdown, the notices and
// the followers on the network always agree.

// Whether the readings tell where the power stands: the event code came back.
// A poll cut short by a lost port may hold an output status read before the
// loss and nothing after it, which is no sign that the power came back.
bool PowerStateKnown(const TUpsReadings& readings);

// Whether the battery carries the load: the output status "On Battery", or an
// event code that says so (the output may still read "On Line" then, since
// the inverter runs).
bool OnBattery(const TUpsReadings& readings);

// Whether the battery is nearly empty: the UPS reports it "Depleted".
bool LowBattery(const TUpsReadings& readings);
