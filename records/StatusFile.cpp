#include "records/StatusFile.h"

#include "platform/AnsiText.h"
#include "platform/ControlTrim.h"
#include "platform/FileError.h"
#include "upsstate/CodeTables.h"

#include <QSaveFile>

namespace {

using ValueText = QString (*)(const TUpsIdentity&, const TUpsReadings&, QChar separator);

struct StatusRowSpec {
    std::uint16_t number;
    const char16_t* unit;
    const char* label;
    ValueText value;
};

// A missing reading is written as -1 (-0.1 for tenths), as it always was.
QString integer(const Reading& v) { return FormatInt(OrMinusOne(v)); }
// "%0:2.1F": the width never shows, one decimal already makes three characters.
QString tenths(const TenthsReading& v, QChar separator)
{
    return FormatFixed(OrMinusOneTenth(v), 1, 2, separator);
}

QString operationDays(const Reading& seconds, QChar separator)
{
    return FormatFixed(OrMinusOne(seconds) / 3600.0 / 24.0, 2, 0, separator) + QStringLiteral(" Days");
}

// Numbers jump between groups on purpose: readers address rows by number.
const StatusRowSpec kStatusRows[] = {
    {1, u"", "Manufacturer",
     [](const TUpsIdentity& i, const TUpsReadings&, QChar) { return i.Manufacturer; }},
    {2, u"", "Model", [](const TUpsIdentity& i, const TUpsReadings&, QChar) { return i.Model; }},
    {3, u"", "Serial No.", [](const TUpsIdentity& i, const TUpsReadings&, QChar) { return i.SerialNo; }},
    {4, u"", "Release", [](const TUpsIdentity& i, const TUpsReadings&, QChar) { return i.Release; }},
    {5, u"", "Operation Time",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar s) { return operationDays(r.OperationTime, s); }},
    {6, u"", "Current Event",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return EventCodeText(r.EventCode); }},
    {10, u"", "Bad Inputs",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) {
         return FormatIntDigits(OrMinusOne(r.BadInputs), 4);
     }},
    {11, u"hz", "Input Frequency",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar s) { return tenths(r.InputFrequency, s); }},
    {12, u"V", "Input Voltage",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return integer(r.InputVoltage); }},
    {13, u"A", "Input Current",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar s) { return tenths(r.InputCurrent, s); }},
    {14, u"W", "Input Power",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return integer(r.InputPower); }},
    {20, u"", "Output Status",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return OutputStatusText(r.OutputStatus); }},
    {21, u"hz", "Output Frequency",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar s) { return tenths(r.OutputFrequency, s); }},
    {22, u"V", "Output Voltage",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return integer(r.OutputVoltage); }},
    {23, u"A", "Output Current",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar s) { return tenths(r.OutputCurrent, s); }},
    {24, u"W", "Output Power",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return integer(r.OutputPower); }},
    {25, u"%", "Output Load",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return integer(r.OutputLoad); }},
    {30, u"", "Battery Status",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return BatteryStatusText(r.BatteryStatus); }},
    {31, u"min", "Battery Runtime (apx.)",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return integer(r.BatteryRuntime); }},
    {32, u"V", "Battery Voltage",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar s) { return tenths(r.BatteryVoltage, s); }},
    {33, u"A", "Battery Current",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar s) { return tenths(r.BatteryCurrent, s); }},
    // The degree sign becomes the single byte 0xB0 in the file.
    {34, u"\u00B0C", "Battery Temperature",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return integer(r.BatteryTemperature); }},
    // Labelled capacity, but readers have always found the charge here.
    {35, u"%", "Battery Capacity",
     [](const TUpsIdentity&, const TUpsReadings& r, QChar) { return integer(r.BatteryCharge); }},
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
    rows.reserve(std::size(kStatusRows));
    for (const StatusRowSpec& spec : kStatusRows) {
        // One row, one line, whatever the device sent.
        rows.push_back({spec.number, QString::fromUtf16(spec.unit), QString::fromLatin1(spec.label),
                        BlankControls(spec.value(identity, readings, separator))});
    }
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
