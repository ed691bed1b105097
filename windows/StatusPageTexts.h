#pragma once

#include "platform/NumberFormat.h"
#include "upsstate/UpsReadings.h"

#include <QString>
#include <vector>

// What UpdateValues writes into the Status page after a poll: each value label's
// object name (as in "lblVoltIn") with its new text, in the order the labels are
// set. Pure, so the window only has to look the labels up and set the texts.
struct StatusLabelText {
    QString labelName;
    QString text;
};

std::vector<StatusLabelText> StatusPageTexts(const TUpsReadings& readings,
                                             QChar separator = DecimalSeparator());
