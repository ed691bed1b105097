#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What both programs take on their command line.
struct ProgramOptions {
    // The folder of the INI file, the event log and the status file; by
    // default the executable's own folder.
    QString folder;
};

// Reads the command line (--help, --version, --folder DIR). Returns the exit
// status when the program is to end at once: 0 after the help or the version
// on standard output, 1 after an error and the usage on standard error (an
// unknown option, a folder that is missing or cannot be written). Otherwise
// fills in `options` and returns nothing.
std::optional<int> ReadCommandLine(const QStringList& arguments, const QString& description,
                                   ProgramOptions& options);

// argv as Qt takes it, before any application object exists.
QStringList ArgumentsOf(int argc, char** argv);

// Names the program for every front end: application name and version.
void SetProgramIdentity();
