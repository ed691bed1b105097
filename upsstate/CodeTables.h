#pragma once

#include "upsstate/StatusCodes.h"
#include "upsstate/UpsReadings.h"

#include <QString>
#include <cstdint>

// What stands for a reading the UPS has not given (yet).
inline const QString kNoReadingText = QStringLiteral("N/A");

// Status codes reported by the UPS turned into display texts. No reply reads
// "N/A" ("N/A (lost communication)" for the event code); codes without a row
// of their own read "Unknown (<code>)".
QString BatteryStatusText(const Reading& code);
QString OutputStatusText(const Reading& code);
QString EventCodeText(const Reading& code);
