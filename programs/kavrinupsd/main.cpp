// kavrinupsd: watches a Kavrin UPS on a serial port without a desktop, as a
// system service. Same INI keys, event log and status file as the desktop
// program; what it would show in its log pane goes to standard output.
#include "ConsoleView.h"
#include "core/InstanceLock.h"
#include "core/Program.h"
#include "core/ProgramOptions.h"
#include "core/UpsSearch.h"
#include "history/HistoryCsv.h"
#include "history/HistoryStore.h"
#include "monitoring/PowerNotices.h"
#include "platform/DesktopNotifier.h"
#include "platform/EventCommandRunner.h"
#include "platform/FileError.h"
#include "platform/MessagePump.h"
#include "platform/OpenFileLimit.h"
#include "platform/UnixSignals.h"
#include "records/ConfigFile.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>

namespace {

// Below this many open files the program cannot promise its power-off.
// Measured: a start on the serial port with the history ends a mains failure
// in the power-off command from 29 on; below that the port, the lock file,
// the INI file or the history fail, and below 24 Qt aborts. The rest is room
// for a followed server, an event command's pipes and the instance socket.
constexpr long kOpenFilesNeeded = 48;

// The longest wait for the desktop to take the test notice.
constexpr int kDesktopAnswerMs = 2000;

// --test-notice: the notice of the kind "test" on the desktop, on standard
// output and through the EventCommand of the INI file, waited for. Beside a
// running service too: it touches neither the port nor the files.
int SendTestNotice(const ProgramFolders& folders)
{
    ConfigValues config;
    try {
        config = ConfigRead(QDir(folders.config).filePath(QLatin1String(kIniFileName)));
    } catch (const FileError& e) {
        std::fprintf(stderr, "kavrinupsd: %s\n", e.what());
        return 1;
    }
    const PowerNoticeText notice = NoticeText(PowerNotice::Test);
    std::printf("Notice: %s: %s\n", qPrintable(notice.title), qPrintable(notice.text));
    std::fflush(stdout);
    DesktopNotifier desktop([](const QString&, const QString&, int) {});
    desktop.Show(notice.title, notice.text, Notifier::Icon::Information, 10'000);
    bool failed = false;
    EventCommandRunner commands({[](const QString& line) { std::printf("%s\n", qPrintable(line)); },
                                 [&failed](const QString& line) {
                                     failed = true;
                                     std::fprintf(stderr, "kavrinupsd: %s\n", qPrintable(line));
                                 }});
    commands.setCommandLine(config.eventCommand);
    commands.run(NoticeVariables(PowerNotice::Test, notice.title, notice.text, TUpsReadings{}, QString()));
    MessagePump::WaitUntil([&] { return commands.Idle(); },
                           int(EventCommandRunner::kTimeLimit.count()) + kDesktopAnswerMs);
    MessagePump::WaitUntil([&] { return !desktop.Asking(); }, kDesktopAnswerMs);
    if (config.eventCommand.trimmed().isEmpty()) std::printf("No EventCommand in the INI file.\n");
    return failed ? 1 : 0;
}

// --export-history: the CSV on standard output. Beside a running service
// too: the file is only read.
int PrintHistory(const ProgramOptions& options)
{
    const QString path = QDir(options.folders.state).filePath(QLatin1String(HistoryStore::kFileName));
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "kavrinupsd: no power history in %s\n", qPrintable(options.folders.state));
        return 1;
    }
    HistoryStore store(
        path, {[](const QString& line) { std::fprintf(stderr, "kavrinupsd: %s\n", qPrintable(line)); }, {}});
    store.setReadOnly(true);
    if (!store.ready(0)) return 1;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) return 1;
    const std::optional<HistoryExport> what = HistoryExportNamed(options.exportHistory);
    return what && WriteHistoryCsv(store, *what, options.exportSince, options.exportUntil, out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The plain Unix event loop: a service has no GLib sources to serve, and
    // GLib's loop costs a wakeup of its own each time the line starts or
    // stops watching the device.
    RaiseOpenFileLimit();
    if (const std::optional<QString> tooLow = OpenFileLimitTooLow(kOpenFilesNeeded)) {
        std::fprintf(stderr, "kavrinupsd: %s\n", qPrintable(*tooLow));
        return 1;
    }
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    qunsetenv("QT_NO_GLIB"); // not the business of the programs it starts
    SetProgramIdentity();
    ProgramOptions options;
    if (const std::optional<int> status =
            ReadCommandLine(QCoreApplication::arguments(),
                            QStringLiteral("Watches a Kavrin UPS on a serial port, without a desktop."),
                            options, FrontEnd::Headless))
        return *status;
    // Beside a running service too: a port it holds is listed as in use.
    if (options.findUps) return PrintUpsSearch(options.folders);
    if (options.testNotice) return SendTestNotice(options.folders);
    if (!options.exportHistory.isEmpty()) return PrintHistory(options);

    // One program per configuration folder, the desktop one included: they
    // would share the port and the files. A second start that asks for a
    // window hears that there is none.
    InstanceLock instance(options.folders.config);
    if (const std::optional<int> status = ClaimFolder(instance)) return *status;

    Program program(options.folders);
    if (const std::optional<QString> unreadable = program.ReadSettings()) {
        std::fprintf(stderr, "kavrinupsd: %s\n", qPrintable(*unreadable));
        return 1;
    }
    ConsoleView console(program);

    // SIGHUP re-reads the configuration and reconnects; SIGTERM and SIGINT
    // end the program with the port released and "Program Exit" logged.
    UnixSignals unixSignals{SIGTERM, SIGINT, SIGHUP};
    QObject::connect(&unixSignals, &UnixSignals::received, &program, [&program](int signalNumber) {
        if (signalNumber == SIGHUP) {
            program.Reconnect();
            return;
        }
        program.Exit();
    });

    QObject::connect(&program, &Program::exited, [] { QCoreApplication::exit(0); });
    program.Start();
    return QCoreApplication::exec();
}
