/*
 * Writes the history as CSV to the given device: a header line, then one line per reading row or
 * per outage in the time range. Both forms go through one lambda that joins the fields, ends the
 * line and remembers a failed write. A missing value becomes an empty field, so the columns stay
 * aligned.
 */
#include "history/HistoryCsv.h"

#include "history/HistoryStore.h"

#include <QDateTime>
#include <QStringList>

namespace {

QString number(const std::optional<double>& v, bool tenths, bool mean)
{
    if (!v) return {};
    // Tenths keep their decimal; a mean has one more.
    const int decimals = (tenths ? 1 : 0) + (mean ? 1 : 0);
    // A value of 231 gives "231", or "231.0" as a mean; 49.9 in tenths gives "49.9", or "49.90" as
    // a mean.
    return QString::number(*v, 'f', decimals);
}

QString reading(const Reading& r) { return r ? QString::number(*r) : QString(); }

// A text field quoted when it holds what would split it.
QString field(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones go on: a,"b" becomes "a,""b""".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

std::optional<HistoryExport> HistoryExportNamed(const QString& name)
{
    if (name == QLatin1String("readings")) return HistoryExport::Readings;
    if (name == QLatin1String("outages")) return HistoryExport::Outages;
    return std::nullopt;
}

QString IsoTimeWithOffset(qint64 ms)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the split works on the magnitude: an offset of -12600 s
    // is 210 minutes, which gives -03:30.
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool WriteHistoryCsv(HistoryStore& store, HistoryExport what, qint64 since, qint64 until, QIODevice& out)
{
    bool ok = true;
    const auto line = [&](const QStringList& fields) {
        const QByteArray bytes = fields.join(QLatin1Char(',')).toUtf8() + '\n';
        // Once a write falls short, ok stays false and later writes are skipped, though the loops
        // still run to their end.
        ok = ok && out.write(bytes) == bytes.size();
    };

    if (what == HistoryExport::Readings) {
        QStringList header{QStringLiteral("time")};
        for (const ReadingRow* c : kHistoryColumns) header << QString::fromLatin1(c->history.column);
        line(header);
        store.forEachRow(since, until, [&](const HistoryRow& row) {
            QStringList fields{IsoTimeWithOffset(row.time)};
            for (int c = 0; c < kHistoryColumnCount; ++c)
                fields << number(row.values[std::size_t(c)], kHistoryColumns[std::size_t(c)]->inTenths(),
                                 row.minute);
            line(fields);
        });
        return ok;
    }

    line({QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("duration_s"),
          QStringLiteral("lowest_charge"), QStringLiteral("lowest_runtime"), QStringLiteral("power_off_by"),
          QStringLiteral("power_off_accepted"), QStringLiteral("ended")});
    std::vector<Outage> outages = store.outages(since, until);
    std::reverse(outages.begin(), outages.end());
    for (const Outage& o : outages) {
        // Milliseconds are cut to whole seconds, so 1999 gives 1; an outage without an end leaves
        // that field empty.
        line({IsoTimeWithOffset(o.start), o.end ? IsoTimeWithOffset(*o.end) : QString(),
              QString::number(o.duration() / 1000), reading(o.lowestCharge), reading(o.lowestRuntime),
              o.powerOffBy, o.powerOffAccepted ? QString::number(int(*o.powerOffAccepted)) : QString(),
              field(OutageEndText(o.ending, o.powerOffBy, o.powerOffAccepted))});
    }
    return ok;
}
