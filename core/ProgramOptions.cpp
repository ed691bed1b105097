/*
 * Turns a command line into filled-in options or an exit status, and settles which folders the
 * program works in. ReadCommandLine deals with errors, help and version first, then reads the
 * export range through HistoryDate, and last probes the folders that ChooseFolders picks, so a bad
 * argument ends the run before a folder is made. ReadCommandLine and ClaimFolder share one
 * convention: an empty optional means go on, a number is the exit status. SetProgramIdentity
 * belongs before ReadCommandLine, because the version text and the user's folders are built from
 * the application name and version it sets.
 */
#include "core/ProgramOptions.h"

#include "core/InstanceLock.h"
#include "platform/BuildVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>
#include <tuple>

namespace {

// Encodes for the locale and flushes at once, so the text is out before the caller returns its
// exit status.
void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The link leads to the real file: started through a link /usr/bin/x to /opt/k/x, the result is
// /opt/k.
QString executableFolder()
{
    // Read before an application object exists, so that --help works without a display.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// Why the program cannot keep its files in `folder`, or nothing. Writing is
// tried for real: root passes every permission check, yet cannot write to a
// read-only file system.
std::optional<QString> folderProblem(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists()) return QStringLiteral("folder %1 does not exist").arg(folder);
    if (!info.isDir()) return QStringLiteral("%1 is not a folder").arg(folder);
    // Qt replaces the X's to make a name not yet in use, so no existing file is touched, and
    // removes the file when `probe` goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".kavrinups-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot write to folder %1: %2").arg(folder, probe.errorString());
    return std::nullopt;
}

} // namespace

// `options` counts only when nothing is returned: findUps and the export fields are written before
// the folders are checked, so an error can leave it half filled.
std::optional<int> ReadCommandLine(const QStringList& arguments, const QString& description,
                                   ProgramOptions& options, FrontEnd frontEnd)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption folder(
        QStringLiteral("folder"),
        QStringLiteral("Keep KavrinUPS.ini, the event log and the status file in <dir> "
                       "(default: the program's own folder; where it cannot be written, "
                       "~/.config/KavrinUPS and ~/.local/state/KavrinUPS)."),
        QStringLiteral("dir"));
    parser.addOption(folder);
    const QCommandLineOption find(
        QStringLiteral("find"),
        QStringLiteral(
            "Look for the UPS on the serial ports: list each port with what answers on it, "
            "print the Port line for KavrinUPS.ini, and end (exit status 0 when a UPS answered)."));
    // The desktop program does not register this option, so there parse() refuses it as unknown.
    if (frontEnd == FrontEnd::Headless) parser.addOption(find);
    const QCommandLineOption testNotice(
        QStringLiteral("test-notice"),
        QStringLiteral("Give a notice of the kind \"test\" through the desktop's notifications and the "
                       "EventCommand of the INI file, and end (exit status 0 when the command succeeded or "
                       "there is none)."));
    if (frontEnd == FrontEnd::Headless) parser.addOption(testNotice);
    const QCommandLineOption exportHistory(
        QStringLiteral("export-history"),
        QStringLiteral("Write the power history's readings or outages as CSV to standard output, and end."),
        QStringLiteral("readings|outages"));
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("With --export-history: from DATE (2026-12-01, or "
                                                  "2026-12-01T14:00 with or without its offset) on."),
                                   QStringLiteral("DATE"));
    const QCommandLineOption until(QStringLiteral("until"),
                                   QStringLiteral("With --export-history: before DATE (a date alone: "
                                                  "up to that day's end)."),
                                   QStringLiteral("DATE"));
    if (frontEnd == FrontEnd::Headless) parser.addOptions({exportHistory, since, until});

    // value(0) gives an empty name for an empty list, where at(0) would be out of range.
    const QString name = QFileInfo(arguments.value(0)).fileName();
    // parse() reports an error and leaves the exit to the caller, unlike process(). It is checked
    // before the help, so --help with an unknown option beside it ends with 1.
    if (!parser.parse(arguments)) {
        print(stderr, QStringLiteral("%1: %2\n\n%3").arg(name, parser.errorText(), parser.helpText()));
        return 1;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("%1: unexpected argument '%2'\n\n%3")
                          .arg(name, parser.positionalArguments().first(), parser.helpText()));
        return 1;
    }
    // Help and version end the run before any folder is probed, so both work where nothing can be
    // written. With both given, the help wins.
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(name, QCoreApplication::applicationVersion()));
        return 0;
    }

    // The front end is tested first because Qt prints a warning when asked about an option that
    // was not added.
    options.findUps = frontEnd == FrontEnd::Headless && parser.isSet(find);
    options.testNotice = frontEnd == FrontEnd::Headless && parser.isSet(testNotice);
    if (frontEnd == FrontEnd::Headless) {
        const auto fail = [&](const QString& problem) {
            print(stderr, QStringLiteral("%1: %2\n\n%3").arg(name, problem, parser.helpText()));
            return 1;
        };
        if (parser.isSet(exportHistory)) {
            // The comparison respects case: "Readings" is refused, and so is an empty value.
            options.exportHistory = parser.value(exportHistory);
            if (options.exportHistory != QLatin1String("readings") &&
                options.exportHistory != QLatin1String("outages"))
                return fail(QStringLiteral("--export-history takes readings or outages, not '%1'")
                                .arg(options.exportHistory));
        }
        // Both bounds take the same steps; the flag makes a bare --until date reach to the day's
        // end. --since 2026-12-01 --until 2026-12-01 thus runs from the start of December 1 to the
        // start of December 2. A bound not given keeps its default, which leaves that side open.
        for (const auto& [option, bound, endOfDay] : {std::tuple{&since, &options.exportSince, false},
                                                      std::tuple{&until, &options.exportUntil, true}}) {
            if (!parser.isSet(*option)) continue;
            if (!parser.isSet(exportHistory))
                return fail(QStringLiteral("--%1 goes with --export-history").arg(option->names().first()));
            const std::optional<qint64> time = HistoryDate(parser.value(*option), endOfDay);
            if (!time)
                return fail(QStringLiteral("--%1: '%2' is no date (2026-12-01 or 2026-12-01T14:00)")
                                .arg(option->names().first(), parser.value(*option)));
            *bound = *time;
        }
    }
    const bool given = parser.isSet(folder);
    const QString own = executableFolder();
    // The program's own folder is tried only when no folder is given.
    const std::optional<QString> ownProblem = given ? std::nullopt : folderProblem(own);
    options.folders = ChooseFolders(given ? QFileInfo(parser.value(folder)).absoluteFilePath() : QString(),
                                    own, !ownProblem);
    // Set when the program's own folder was tried and failed. Folders are made in that case alone,
    // so a mistyped --folder is reported, not created.
    const bool userFolders = ownProblem.has_value();
    for (const QString& needed : {options.folders.config, options.folders.state}) {
        // The result of mkpath can go unread: a folder that could not be made is caught by
        // folderProblem right after.
        if (userFolders) QDir().mkpath(needed);
        if (const std::optional<QString> problem = folderProblem(needed)) {
            print(stderr,
                  userFolders
                      ? QStringLiteral("%1: %2, and in its place %3\n").arg(name, *ownProblem, *problem)
                      : QStringLiteral("%1: %2\n").arg(name, *problem));
            return 1;
        }
    }
    return std::nullopt;
}

std::optional<qint64> HistoryDate(const QString& text, bool endOfDay)
{
    // Qt reads the date at the front of a date and time as well.
    const QDate date = text.size() == 10 ? QDate::fromString(text, Qt::ISODate) : QDate();
    // The end of a day is the start of the next calendar day, not 24 hours on, which stays right
    // on days when the clocks change. An impossible date such as 2026-02-30 falls through and
    // fails below too.
    if (date.isValid()) return (endOfDay ? date.addDays(1) : date).startOfDay().toMSecsSinceEpoch();
    // Without an offset the time is local; 2026-12-01T14:00+01:00 is 13:00 UTC. endOfDay has no
    // effect here.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (time.isValid()) return time.toMSecsSinceEpoch();
    return std::nullopt;
}

ProgramFolders ChooseFolders(const QString& givenFolder, const QString& executableFolder,
                             bool executableFolderWritable)
{
    if (!givenFolder.isEmpty()) return {givenFolder, givenFolder};
    if (executableFolderWritable) return {executableFolder, executableFolder};
    // Nothing is created here: these folders may not exist yet, and ReadCommandLine makes them.
    return {QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation), UserStateFolder()};
}

QString UserStateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable reads as an empty text, which is not absolute, so it takes the same way as
    // a relative path.
    if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
    // cleanPath drops a doubled slash: "/data/state/" gives "/data/state/KavrinUPS".
    return QDir::cleanPath(base + QLatin1Char('/') + QCoreApplication::applicationName());
}

// Needs the application object, since QCoreApplication::arguments() is empty without one.
std::optional<int> ClaimFolder(InstanceLock& lock)
{
    QString message;
    const InstanceLock::Outcome outcome = lock.Acquire(&message);
    // Printed before the outcome is looked at, so a message that comes with a successful claim is
    // shown as well.
    if (!message.isEmpty())
        print(stderr, QStringLiteral("%1: %2\n")
                          .arg(QFileInfo(QCoreApplication::arguments().value(0)).fileName(), message));
    switch (outcome) {
    case InstanceLock::Outcome::Acquired:
        return std::nullopt;
    case InstanceLock::Outcome::HandedOver:
        return 0;
    case InstanceLock::Outcome::Failed:
        break;
    }
    return 1;
}

QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    // The program's own name stays in front as argument 0, which the parser skips and
    // ReadCommandLine puts before its messages.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// These setters are static and work before an application object exists. The name is also the last
// part of the user's folders, so changing it moves them.
void SetProgramIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("KavrinUPS"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVRIN_VERSION));
}
