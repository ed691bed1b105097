#pragma once

#include "records/ProgramSettings.h"
#include "records/ShutdownPolicySettings.h"

#include <QString>

#include <cstdint>

// The program's INI file, beside the executable.
inline constexpr char kIniFileName[] = "KavrinUPS.ini";

// The section "Network": other machines follow this UPS over TCP in the
// network UPS protocol. Zeros and empty texts until ConfigRead fills it; the
// defaults live with the keys. Values are kept as stored; the server checks
// them when it applies them.
struct NetworkSettings {
    bool enabled = false;
    QString listen; // addresses separated by blanks or commas, IPv6 allowed
    std::int32_t port = 0;
    QString upsName;
    // Empty: no follower may log in. The password never appears in a log.
    QString user;
    QString password;
    std::int32_t hostSyncSeconds = 0; // the longest wait for followers before the power-off
    std::int32_t maxClients = 0;

    friend bool operator==(const NetworkSettings&, const NetworkSettings&) = default;
};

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
    NetworkSettings network;
    ShutdownPolicySettings policy;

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
