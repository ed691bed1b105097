#pragma once

#include "records/ProgramSettings.h"

#include <QString>

// The program's INI file, beside the executable.
inline constexpr char kIniFileName[] = "KavrinUPS.ini";

// What the configuration file holds: the settings record plus the two
// shutdown settings. The delay is kept as the text the user typed: it is
// checked as a number only when it is saved or used.
struct ConfigValues {
    TProgramSettings settings;
    QString shutdownDelayText;
    bool shutdownEnabled = false;
    // Run instead of asking the login manager to power the computer off:
    // the user's own shutdown procedure, or a recorder for a dry run.
    QString powerOffCommand;

    friend bool operator==(const ConfigValues&, const ConfigValues&) = default;
};

// Reads every key with its default and conversion rule, from one read of the
// file. Never fails: a missing or unreadable file, section or key, or a
// malformed value gives the key's default. Does not create the file. Values
// are returned as stored (an ExtraDelay of 900 stays 900); the track bars
// clamp them when applied.
ConfigValues ConfigRead(const QString& iniPath);

// Every key at its default: what ConfigRead gives for a file that is not there.
ConfigValues ConfigDefaults();

// Writes every key in the file's key order with one replacement of the file:
// a save is all or nothing. Every value is checked before anything is
// written: ConversionError when shutdownDelayText is not an integer,
// std::invalid_argument for a text that spans lines; the file is then
// unchanged. Throws FileError when the file cannot be written (read-only file
// or folder, full disk); the old file is then kept as it was.
void ConfigWrite(const QString& iniPath, const ConfigValues& values);
