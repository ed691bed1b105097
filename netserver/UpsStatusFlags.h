#pragma once

#include "upsstate/UpsReadings.h"

#include <QByteArray>

// The value of `ups.status`: the protocol's flags (OL, OB, LB, RB, CAL, OFF)
// for the output status, the battery status and the event code of one poll,
// separated by blanks, with FSD in front while this computer is shutting
// down its followers. Every output status gives a flag: the text is never empty.
QByteArray UpsStatusFlags(const TUpsReadings& readings, bool forcedShutdown);
