#pragma once

#include "upsstate/ReadingTable.h"
#include "upsstate/UpsReadings.h"

#include <array>

// The readings as the history keeps them: one column each, named as in the
// file and in its CSV export (the rows' history column). A value in tenths is
// kept as the whole number of tenths the UPS sent (ReadingRow::count); a
// missing reading is NULL.
inline constexpr auto kHistoryPlace = [](const ReadingRow& row) {
    return row.history.column ? row.history.index : -1;
};
inline constexpr int kHistoryColumnCount = static_cast<int>(PlacedRowCount(kHistoryPlace));
// In the order of the file's columns and of the export's.
inline constexpr auto kHistoryColumns = RowsInOrder<kHistoryColumnCount>(kHistoryPlace);

// Those measured: the first columns of kHistoryColumns, which a minute
// summary keeps spans of by their index.
inline constexpr int kMeasuredCount = [] {
    int count = 0;
    while (count < kHistoryColumnCount && kHistoryColumns[static_cast<std::size_t>(count)]->history.measured)
        ++count;
    for (const ReadingRow* column : kHistoryColumns)
        if (column->history.measured && column->history.index >= count)
            throw "a measured column after the others";
    return count;
}();

// A stored value in the reading's unit (tenths divided by ten).
inline double InReadingUnit(const ReadingRow& column, double stored)
{
    return column.inTenths() ? stored / 10.0 : stored;
}

// Index of a column in kHistoryColumns by its name; -1 when there is none.
int HistoryColumnIndex(const char* name);
