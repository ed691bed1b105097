// What the UPS says, all the way to what the program shows and stores: the
// real command transaction reads the version, the identity, the measurements
// and the event code from a line in memory; the values are converted as the
// poll converts them, written as status file rows and as gauge texts.
//
// Input: the UPS's replies in the order they are sent, each a length byte and
// that many bytes (handed over as one cluster). A reply without a line end, or
// one answering another command, lets the next reply follow for the same
// command; when the input runs out, a bare carriage return answers.
#include "FuzzSupport.h"

#include "monitoring/ReadingsPoll.h"
#include "platform/AnsiText.h"
#include "platform/ControlTrim.h"
#include "platform/NumberFormat.h"
#include "platform/ParseInt32.h"
#include "records/StatusFile.h"
#include "upslink/CommandLink.h"
#include "upslink/Identification.h"
#include "upslink/PortFinder.h"
#include "upslink/SerialLine.h"
#include "upsstate/CodeTables.h"
#include "upsstate/ModelClass.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <variant>

namespace {

using fuzzsupport::ByteReader;

// A port that is always open, with the replies of the input behind it. Each
// reply arrives as a queued event, so the transaction's wait dispatches it as
// it would a real port's.
class ScriptedLine : public SerialLine {
public:
    ScriptedLine(ByteReader& replies, const CommandLink& link) : m_replies(replies), m_link(link) {}

    bool Active() const override { return true; }
    void setActive(bool) override {}
    void setCommPort(const QString& name) override { m_commPort = name; }
    void ClearTxQueue() override {}
    void SendString(const QByteArray&) override { answerLater(); }

private:
    void answerLater()
    {
        QMetaObject::invokeMethod(
            this, [this] { answer(); }, Qt::QueuedConnection);
    }

    void answer()
    {
        handOverCluster(m_replies.atEnd() ? QByteArray("\r") : m_replies.bytes(m_replies.byte()));
        if (m_link.isWaiting()) answerLater();
    }

    ByteReader& m_replies;
    const CommandLink& m_link;
};

bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u < 0xA0);
    });
}

double numberIn(QString text, QChar separator)
{
    text.replace(separator, u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    FUZZ_CHECK(ok, "'%s' is no number", qPrintable(text));
    return value;
}

using Whole = Reading TUpsReadings::*;
using TenthsField = TenthsReading TUpsReadings::*;

// The rows that carry a measurement as a number.
struct NumberRow {
    std::uint16_t number;
    std::variant<Whole, TenthsField> field;
};

constexpr NumberRow kNumberRows[] = {
    {10, &TUpsReadings::BadInputs},      {11, &TUpsReadings::InputFrequency},
    {12, &TUpsReadings::InputVoltage},   {13, &TUpsReadings::InputCurrent},
    {14, &TUpsReadings::InputPower},     {21, &TUpsReadings::OutputFrequency},
    {22, &TUpsReadings::OutputVoltage},  {23, &TUpsReadings::OutputCurrent},
    {24, &TUpsReadings::OutputPower},    {25, &TUpsReadings::OutputLoad},
    {31, &TUpsReadings::BatteryRuntime}, {32, &TUpsReadings::BatteryVoltage},
    {33, &TUpsReadings::BatteryCurrent}, {34, &TUpsReadings::BatteryTemperature},
    {35, &TUpsReadings::BatteryCharge},
};

// A gauge text is the value rounded once, at a digit budget or at a number of
// decimals, whichever cuts first.
void checkGaugeText(double value, QChar separator)
{
    struct Budget {
        int significant;
        int decimals;
    };
    for (const Budget b : {Budget{3, 0}, Budget{3, 1}, Budget{4, 1}, Budget{2, 2}}) {
        const QString text = FormatSignificant(value, b.significant, b.decimals, separator);
        const double shownValue = numberIn(text, separator);
        const double tolerance = 0.5 * std::pow(10.0, -b.decimals) +
                                 std::fabs(value) * 0.5 * std::pow(10.0, 1 - b.significant) * (1 + 1e-9);
        FUZZ_CHECK(std::fabs(shownValue - value) <= tolerance, "%.17g with %d digits, %d decimals: '%s'",
                   value, b.significant, b.decimals, qPrintable(text));
    }
}

void checkStatusRows(const TUpsIdentity& identity, const TUpsReadings& readings, QChar separator)
{
    const std::vector<StatusRowText> rows = StatusRows(identity, readings, separator);
    FUZZ_CHECK(rows.size() == 23, "%lld status rows", qlonglong(rows.size()));
    std::uint16_t previous = 0;
    for (const StatusRowText& row : rows) {
        FUZZ_CHECK(row.number > previous, "row %u after row %u", row.number, previous);
        previous = row.number;
        // One row is one line of the file, whatever the UPS sent.
        FUZZ_CHECK(!hasControl(row.value), "row %u holds a control character", row.number);
        const QByteArray line =
            AnsiLine(QStringLiteral("%1;%2;%3;%4").arg(row.number).arg(row.unit, row.label, row.value));
        FUZZ_CHECK(line.indexOf('\r') == line.size() - 2 && line.indexOf('\n') == line.size() - 1,
                   "row %u breaks its line", row.number);
    }
    auto rowText = [&rows](std::uint16_t number) {
        for (const StatusRowText& row : rows)
            if (row.number == number) return row.value;
        fuzzsupport::fail(__FILE__, __LINE__, "row", QStringLiteral("no row %1").arg(number));
    };

    for (const NumberRow& r : kNumberRows) {
        const QString text = rowText(r.number);
        if (const Whole* whole = std::get_if<Whole>(&r.field)) {
            // A missing reading is written as -1, as readers of the file expect.
            FUZZ_CHECK(ParseInt32(text) == OrMinusOne(readings.*(*whole)), "row %u shows '%s' for %d",
                       r.number, qPrintable(text), OrMinusOne(readings.*(*whole)));
        } else {
            const double value = OrMinusOneTenth(readings.*std::get<TenthsField>(r.field));
            const QString pattern = QStringLiteral("^-?[0-9]+\\%1[0-9]$").arg(separator);
            FUZZ_CHECK(QRegularExpression(pattern).match(text).hasMatch(), "row %u shows '%s'", r.number,
                       qPrintable(text));
            FUZZ_CHECK(std::fabs(numberIn(text, separator) - value) <= 0.05 + std::fabs(value) * 1e-12,
                       "row %u shows '%s' for %.9g", r.number, qPrintable(text), value);
            checkGaugeText(value, separator);
        }
    }
    const QString days = rowText(5);
    FUZZ_CHECK(days.endsWith(QStringLiteral(" Days")), "operation time '%s'", qPrintable(days));
    const double exactDays = OrMinusOne(readings.OperationTime) / 3600.0 / 24.0;
    FUZZ_CHECK(std::fabs(numberIn(days.chopped(5), separator) - exactDays) <= 0.005 + 1e-12,
               "operation time '%s' for %d s", qPrintable(days), OrMinusOne(readings.OperationTime));
}

void checkCodeText(const QString& text, const Reading& code)
{
    if (!text.startsWith(QStringLiteral("Unknown ("))) return;
    FUZZ_CHECK(code && text == QStringLiteral("Unknown (%1)").arg(*code), "code %d reads '%s'",
               OrMinusOne(code), qPrintable(text));
}

} // namespace

// What `kavrinupsd --find` and the Find UPS button print of a device's
// answers: its text comes whole or cut at the front, on one line, and never
// read as a placeholder ("%1" in a reply stays "%1").
void checkFinderLine(const QString& version, const QString& model)
{
    const FoundPort port{QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"), {}};
    const PortReport report = AnsweredReport(port, version, model);
    const QString line = ReportLine(report, QStringLiteral("/dev"));
    FUZZ_CHECK(!hasControl(line), "finder line '%s' holds a control character",
               qPrintable(QString::fromLatin1(line.toUtf8().toPercentEncoding())));
    for (const QString& detail : report.details)
        FUZZ_CHECK(line.contains(detail), "finder line '%s' lost the device's text",
                   qPrintable(QString::fromLatin1(line.toUtf8().toPercentEncoding())));
    FUZZ_CHECK(report.details.isEmpty() || version.startsWith(report.details.first()),
               "finder shows a reply the device did not send");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_ups_values";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    ByteReader replies(data, size);
    // The line asks the link whether a wait is over; the link listens to the line.
    struct Connection {
        explicit Connection(ByteReader& replies) : line(replies, link), link(line) {}
        ScriptedLine line;
        CommandLink link;
    } connection(replies);
    CommandLink& link = connection.link;

    const QString version = ReadProtocolVersion(link);
    FUZZ_CHECK(ProtocolAccepted(version) == (!version.isEmpty() && kExpectedProtocol.contains(version)),
               "version '%s'", qPrintable(version));

    const TUpsIdentity identity = ReadIdentity(link);
    checkFinderLine(BlankControls(version), identity.Model);
    for (const QString* text :
         {&identity.Model, &identity.SerialNo, &identity.Release, &identity.Manufacturer}) {
        FUZZ_CHECK(text->size() <= 100, "identity text of %lld characters", qlonglong(text->size()));
        FUZZ_CHECK(!hasControl(*text), "identity text '%s' holds a control character",
                   qPrintable(QString::fromLatin1(text->toLatin1().toPercentEncoding())));
    }
    FUZZ_CHECK(identity.ModelClass >= 1 && identity.ModelClass <= 7 &&
                   identity.ModelClass == ModelClassOf(identity.Model),
               "model class %u", identity.ModelClass);
    const ModelRating rating = RatingOf(identity.ModelClass);
    FUZZ_CHECK(rating.NominalPower > 0 && rating.BatteryBlocks > 0, "rating of class %u",
               identity.ModelClass);

    TUpsReadings readings;
    PollMeasurements(link, readings);
    ReadEventCode(link, readings);

    checkCodeText(EventCodeText(readings.EventCode), readings.EventCode);
    checkCodeText(OutputStatusText(readings.OutputStatus), readings.OutputStatus);
    checkCodeText(BatteryStatusText(readings.BatteryStatus), readings.BatteryStatus);
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) checkStatusRows(identity, readings, separator);
    return 0;
}
