#include "records/StatusFile.h"

#include "platform/AnsiText.h"
#include "platform/ControlTrim.h"
#include "platform/FileError.h"
#include "upsstate/ReadingTable.h"

#include <QSaveFile>

#include <algorithm>

namespace {

// A missing reading is written as -1 (-0.1 for tenths), as it always was.
QString valueText(const ReadingRow& row, const TUpsReadings& readings, QChar separator)
{
    if (row.codeText) return row.codeText(readings.*row.whole);
    // "%0:2.1F": the width never shows, one decimal already makes three characters.
    if (row.inTenths()) return FormatFixed(OrMinusOneTenth(readings.*row.tenths), 1, 2, separator);
    const std::int32_t value = OrMinusOne(readings.*row.whole);
    switch (row.statusLine.shown) {
    case StatusLineNumber::FourDigits:
        return FormatIntDigits(value, 4);
    case StatusLineNumber::SecondsAsDays:
        return FormatFixed(value / 3600.0 / 24.0, 2, 0, separator) + QStringLiteral(" Days");
    case StatusLineNumber::Plain:
        break;
    }
    return FormatInt(value);
}

// The identity's lines; the readings' are in the reading table.
struct IdentityLine {
    std::uint16_t number;
    const char* caption;
    QString TUpsIdentity::*text;
};
const IdentityLine kIdentityLines[] = {
    {1, "Manufacturer", &TUpsIdentity::Manufacturer},
    {2, "Model", &TUpsIdentity::Model},
    {3, "Serial No.", &TUpsIdentity::SerialNo},
    {4, "Release", &TUpsIdentity::Release},
};

[[noreturn]] void raise(const QSaveFile& file, const QString& reason)
{
    throw FileError(file.fileName(),
                    QStringLiteral("Cannot write status file %1: %2").arg(file.fileName(), reason));
}

[[noreturn]] void raise(const QSaveFile& file) { raise(file, file.errorString()); }

QByteArray StatusText(const std::vector<StatusRowText>& rows)
{
    QByteArray text;
    for (const StatusRowText& row : rows)
        text += AnsiLine(
            QStringLiteral("%1;%2;%3;%4").arg(QString::number(row.number), row.unit, row.label, row.value));
    return text;
}

} // namespace

std::vector<StatusRowText> StatusRows(const TUpsIdentity& identity, const TUpsReadings& readings,
                                      QChar separator)
{
    std::vector<StatusRowText> rows;
    for (const IdentityLine& line : kIdentityLines)
        rows.push_back({line.number, QString(), QString::fromLatin1(line.caption), identity.*line.text});
    for (const ReadingRow& row : kReadingRows)
        if (row.statusLine.number)
            rows.push_back({row.statusLine.number, QString::fromUtf16(row.statusLine.unit),
                            QString::fromLatin1(row.statusLine.caption),
                            valueText(row, readings, separator)});
    // Readers address the lines by number, and the numbers jump between
    // groups on purpose: the file goes in their order.
    std::sort(rows.begin(), rows.end(),
              [](const StatusRowText& a, const StatusRowText& b) { return a.number < b.number; });
    // One row, one line, whatever the device sent.
    for (StatusRowText& row : rows) row.value = BlankControls(row.value);
    return rows;
}

void WriteStatus(const QString& fileName, const TUpsIdentity& identity, const TUpsReadings& readings)
{
    // The whole snapshot is built first and goes out in one write: the file
    // is rewritten after every poll, and a write per row would cost a system
    // call each.
    const QByteArray text = StatusText(StatusRows(identity, readings));

    // Unbuffered: a buffered QSaveFile can commit a short final write as a
    // success, which would put a truncated snapshot in place of a good one.
    // WriteAllBytes goes on after a short write, so the failure that cut it
    // short is the one reported.
    QSaveFile file(fileName);
    if (IsWriteProtected(fileName)) raise(file, QStringLiteral("the file is write-protected"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) raise(file);
    if (!WriteAllBytes(file, text)) raise(file);
    if (!file.commit()) raise(file);
}
