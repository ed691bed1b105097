#pragma once

#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

class InstanceLock;

// Where the program keeps its files. One folder for all of them, unless the
// program was installed where it cannot write.
struct ProgramFolders {
    // KavrinUPS.ini, and the lock that keeps one program per configuration.
    QString config;
    // The event log and the status file: relative names from the INI resolve here.
    QString state;
};

// What both programs take on their command line.
struct ProgramOptions {
    ProgramFolders folders;
    // --find (kavrinupsd): list the serial ports and what answers on them, then end.
    bool findUps = false;
    // --test-notice (kavrinupsd): give a notice of the kind "test" on the
    // desktop and through the EventCommand, then end.
    bool testNotice = false;
    // --export-history readings|outages [--since DATE] [--until DATE]
    // (kavrinupsd): the power history as CSV on standard output, then end.
    // The range in ms since the epoch; a date alone is that whole day.
    QString exportHistory;
    qint64 exportSince = 0;
    qint64 exportUntil = std::numeric_limits<qint64>::max();
};

// Which program reads the command line: some options are the service's alone.
enum class FrontEnd { Desktop, Headless };

// The folders for a start. `givenFolder` (--folder, absolute; empty when not
// given) holds everything; else the executable's own folder while it can be
// written; else the user's configuration folder for the INI and the user's
// state folder for the event log and the status file.
ProgramFolders ChooseFolders(const QString& givenFolder, const QString& executableFolder,
                             bool executableFolderWritable);

// $XDG_STATE_HOME (only an absolute one counts), else ~/.local/state, with the
// application's name: Qt 6.4 has no such standard location.
QString UserStateFolder();

// Reads the command line (--help, --version, --folder DIR; --find and
// --export-history for the headless program). Returns the exit
// status when the program is to end at once: 0 after the help or the version
// on standard output, 1 after an error and the usage on standard error (an
// unknown option, a folder that is missing or cannot be written, an export of
// something unknown or a date that is none). Otherwise
// fills in `options`, with the user's folders made when they are missing, and
// returns nothing.
std::optional<int> ReadCommandLine(const QStringList& arguments, const QString& description,
                                   ProgramOptions& options, FrontEnd frontEnd = FrontEnd::Desktop);

// A date for --since and --until in local time, ms since the epoch:
// 2026-12-01 (its start, or with endOfDay its end) or an ISO 8601 date and
// time, with or without its offset from UTC. Nothing for another text.
std::optional<qint64> HistoryDate(const QString& text, bool endOfDay);

// argv as Qt takes it, before any application object exists.
QStringList ArgumentsOf(int argc, char** argv);

// Names the program for every front end: application name and version.
void SetProgramIdentity();

// Takes the configuration folder for this start (see InstanceLock). Returns the
// exit status when the program is to end at once, after a line on standard
// error: 0 when the program running for the folder took over, 1 when it could
// not be reached or the lock not be made.
std::optional<int> ClaimFolder(InstanceLock& lock);
