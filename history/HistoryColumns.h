#pragma once

#include "upsstate/UpsReadings.h"

#include <QString>

#include <array>
#include <optional>

// The readings as the history keeps them: one column each, named as in the
// file and in its CSV export. A value in tenths is kept as the whole number
// of tenths the UPS sent; a missing reading is NULL.
struct HistoryColumn {
    const char* name;
    Reading TUpsReadings::*whole = nullptr;        // a whole-number reading, or
    TenthsReading TUpsReadings::*tenths = nullptr; // one in tenths
    // A measurement, kept as a one-minute minimum, mean and maximum once its
    // polls are pruned. Status codes, counters and settings are not measured:
    // their changes are events.
    bool measured = true;

    // The value as stored: tenths as their count.
    std::optional<int> stored(const TUpsReadings& readings) const;
    // A stored value in the reading's unit (tenths divided by ten).
    double unit(double stored) const { return tenths ? stored / 10.0 : stored; }
};

inline constexpr int kHistoryColumnCount = 24;
extern const std::array<HistoryColumn, kHistoryColumnCount> kHistoryColumns;
// Those with measured set, in the order of kHistoryColumns.
inline constexpr int kMeasuredCount = 17;

// Index of a column in kHistoryColumns by its name; -1 when there is none.
int HistoryColumnIndex(const char* name);
