#pragma once

#include <QIODevice>
#include <QString>

#include <optional>

class HistoryStore;

// The power history as CSV: a header row, numbers in the C locale (a point
// before the decimals, whatever the user's locale), times in ISO 8601 with
// their offset from UTC in the local time zone, an empty field for a missing
// value.
enum class HistoryExport { Readings, Outages };

// "readings" or "outages"; nothing for another word.
std::optional<HistoryExport> HistoryExportNamed(const QString& name);

// The rows of [since, until) (ms since the epoch): the readings (polls, and
// one-minute means where the polls have been pruned) or the outages, oldest
// first. False when the output could not take them.
bool WriteHistoryCsv(HistoryStore& store, HistoryExport what, qint64 since, qint64 until, QIODevice& out);

// 2026-12-14T14:05:09+01:00
QString IsoTimeWithOffset(qint64 ms);
