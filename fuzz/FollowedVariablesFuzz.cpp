// What a followed server sends: its reply lines (VAR <ups> <name> "<value>"),
// read as the client reads them, become the program's readings, identity and
// status codes; and the server's address as typed in the settings.
//
// Input: the first line is the [Follow] Server text; every further line is one
// reply line of LIST VAR.
#include "FuzzSupport.h"

#include "netclient/FollowedVariables.h"
#include "netclient/ServerAddress.h"
#include "platform/QuotedWords.h"
#include "upsstate/PowerState.h"
#include "upsstate/ReadingTable.h"
#include "upsstate/StatusCodes.h"

#include <QSet>

#include <algorithm>

namespace {

QString shown(const QByteArray& bytes) { return QString::fromLatin1(bytes.toPercentEncoding()); }

bool hasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    return false;
}

void checkAddress(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line);
    QString problem;
    const std::optional<ServerAddress> address = ParseServerAddress(text, &problem);
    if (!address) {
        FUZZ_CHECK(!problem.isEmpty(), "'%s' refused without a reason", qPrintable(shown(line)));
        return;
    }
    FUZZ_CHECK(address->port > 0, "'%s' gives port 0", qPrintable(shown(line)));
    FUZZ_CHECK(!address->host.isEmpty() && !hasControl(address->host) && !address->host.contains(u' '),
               "'%s' gives the host '%s'", qPrintable(shown(line)), qPrintable(address->host));
    // What the log shows reads back as the same server.
    FUZZ_CHECK(ParseServerAddress(address->Shown()) == address, "'%s' shown as '%s' reads otherwise",
               qPrintable(shown(line)), qPrintable(address->Shown()));
}

void checkState(const ServedVariables& variables)
{
    const FollowedState state = FollowedStateOf(variables);
    const TUpsIdentity& id = state.identity;
    for (const QString* text : {&id.Model, &id.SerialNo, &id.Release, &id.Manufacturer}) {
        FUZZ_CHECK(text->size() <= 100, "identity text of %lld characters", qlonglong(text->size()));
        FUZZ_CHECK(!hasControl(*text), "identity text '%s' holds a control character",
                   qPrintable(shown(text->toUtf8())));
    }
    const TUpsReadings& r = state.readings;
    static const QSet<std::int32_t> events{kEventNormal,      kEventChangeBattery, kEventInputOkOnBattery,
                                           kEventInputBypassBadOnBattery, kEventPoweredOff, kEventTestRunning};
    FUZZ_CHECK(!r.EventCode || events.contains(*r.EventCode), "event code %d from the status flags", *r.EventCode);
    FUZZ_CHECK(!r.OutputStatus || *r.OutputStatus == kOutputOnLine || *r.OutputStatus == kOutputOnBattery ||
                   *r.OutputStatus == kOutputOffline,
               "output status %d", *r.OutputStatus);
    // A number the server gave is either the reading, or named as one no
    // UPS could give and left missing: never both, never lost unsaid.
    for (const ReadingRow& row : kReadingRows) {
        if (!row.served.name) continue;
        const QByteArray name(row.served.name);
        const bool implausible = std::any_of(state.implausible.begin(), state.implausible.end(),
                                             [&](const ImplausibleValue& v) { return v.name == name; });
        const Reading served = variables.contains(name) ? ServedNumber(variables.value(name), row.served.unit)
                                                        : Reading();
        const Reading reading = row.count(r);
        FUZZ_CHECK(!(implausible && reading), "%s both a reading and implausible", row.served.name);
        FUZZ_CHECK(!reading || reading == served, "%s read as %d from '%s'", row.served.name, *reading,
                   qPrintable(shown(variables.value(name))));
        FUZZ_CHECK(!served || reading || implausible, "%s '%s' lost without a word", row.served.name,
                   qPrintable(shown(variables.value(name))));
    }
    // The flags and the codes made of them tell the same story.
    const QList<QByteArray> flags = variables.value("ups.status").simplified().split(' ');
    FUZZ_CHECK(state.forcedShutdown == flags.contains("FSD"), "FSD in '%s'",
               qPrintable(shown(variables.value("ups.status"))));
    FUZZ_CHECK(!flags.contains("OB") || OnBattery(r), "OB in '%s' is not on battery",
               qPrintable(shown(variables.value("ups.status"))));
    FUZZ_CHECK(!flags.contains("LB") || LowBattery(r), "LB in '%s' is not a low battery",
               qPrintable(shown(variables.value("ups.status"))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    checkAddress(lines.value(0));
    ServedVariables variables;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const std::optional<QList<QByteArray>> words = QuotedWords(lines[i]);
        if (words && words->size() == 4 && words->at(0) == "VAR") variables.insert(words->at(2), words->at(3));
    }
    checkState(variables);
    return 0;
}
