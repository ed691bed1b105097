/*
 * Runs one search over the serial ports in two ways: PrintUpsSearch blocks and prints, UpsSearch
 * works on a thread and emits signals. In both, findAll hands over each port's report through a
 * callback, and ChoosePort then judges the whole list. UpsSearch reads what it needs from the
 * program before the thread starts; m_thread is set from then until the thread's end has been
 * handled.
 */
#include "core/UpsSearch.h"

#include "core/Program.h"
#include "core/ProgramOptions.h"
#include "platform/FileError.h"
#include "records/ConfigFile.h"
#include "records/SettingsEdits.h"
#include "upslink/PortFinder.h"

#include <QDir>

#include <algorithm>
#include <cstdio>

namespace {

void PrintLine(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Output to a pipe is buffered in blocks, so without the flush a reader would wait for the
    // lines.
    std::fflush(stdout);
}

} // namespace

int PrintUpsSearch(const ProgramFolders& folders)
{
    // As the track bars hold them: the timing the program itself would use.
    // The search is how a first INI file is made, so a file it cannot read
    // only costs it that timing.
    TProgramSettings settings = ConfigDefaults().settings;
    try {
        settings = ConfigRead(QDir(folders.config).filePath(QLatin1String(kIniFileName))).settings;
    } catch (const FileError& e) {
        std::fprintf(stderr, "kavrinupsd: %s; searching with the default timing\n", e.what());
    }
    const auto delay = [&settings](const TrackBarSpec& bar) {
        // Clamped before the cast, as a value too large for 16 bits would wrap: 70000 would become
        // 4464.
        return static_cast<std::uint16_t>(std::clamp(settings.*bar.field, bar.min, bar.max));
    };
    const PortFinder finder(delay(kCharDelayBar), delay(kExtraDelayBar));
    const QList<PortReport> reports = finder.findAll(
        [&finder](const PortReport& report) { PrintLine(ReportLine(report, finder.places().devices)); });
    if (reports.isEmpty()) PrintLine(QStringLiteral("No serial port found."));
    PrintLine(QString());
    for (const QString& line : IniAdvice(reports)) PrintLine(line);
    return ChoosePort(reports) ? 0 : 1;
}

UpsSearch::UpsSearch(Program& program, QObject* parent) : QObject(parent), m_program(program) {}

UpsSearch::~UpsSearch()
{
    // The thread emits through this object, and destroying a QThread that still runs aborts the
    // program.
    if (m_thread) m_thread->wait();
}

void UpsSearch::start()
{
    if (m_thread) return;
    SerialLine& line = m_program.line();
    const QString ownPort = line.Active() ? SerialLine::DevicePathFor(line.CommPort()) : QString();
    PortFinder finder(line.RTOCharDelayTime(), line.RTOExtraDelayTime(), m_places);
    finder.setOwnPort(ownPort);
    // The thread tells through queued signals; the lines reach the window in order.
    m_thread.reset(QThread::create([this, finder] {
        const QList<PortReport> reports = finder.findAll([this, &finder](const PortReport& report) {
            emit reported(ReportLine(report, finder.places().devices));
        });
        if (reports.isEmpty()) emit reported(QStringLiteral("No serial port found."));
        // A choice may have an empty port and just a note; finished then carries an empty port, as
        // when nothing answered.
        const std::optional<PortChoice> choice = ChoosePort(reports);
        if (!choice) emit reported(QStringLiteral("No Kavrin UPS answered."));
        if (choice && !choice->port.isEmpty())
            emit reported(QStringLiteral("Port set to %1: \"Save all settings & Reconnect\" puts it to use.")
                              .arg(choice->port));
        if (choice && !choice->note.isEmpty()) emit reported(choice->note);
        emit finished(choice ? choice->port : QString());
    }));
    // Having `this` as context runs the reset on this object's thread. finished(port) is emitted
    // earlier, so a start() called from its slot may still find the search running and do nothing.
    connect(m_thread.get(), &QThread::finished, this, [this] { m_thread.reset(); });
    m_thread->start();
}
