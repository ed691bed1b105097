/*
 * Looks a column name up by a linear, case-sensitive scan of kHistoryColumns.
 */
#include "history/HistoryColumns.h"

#include <cstring>

int HistoryColumnIndex(const char* name)
{
    for (int i = 0; i < kHistoryColumnCount; ++i)
        if (std::strcmp(kHistoryColumns[std::size_t(i)]->history.column, name) == 0) return i;
    return -1;
}
