#pragma once

#include "records/ProgramSettings.h"
#include "records/ShutdownPolicySettings.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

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
    // Connections one address may hold at a time, so a few hosts cannot take every slot.
    std::int32_t maxClientsPerAddress = 0;
    // Why the section cannot be served from (a text too long to read whole):
    // a server on half its settings, say without its password, is no server
    // the user asked for. Empty when it can.
    QString unusable;

    friend bool operator==(const NetworkSettings&, const NetworkSettings&) = default;
};

// The section "Follow": where the readings come from. An empty server is the
// serial port of [COMM]; otherwise a server of the network UPS protocol
// ("host", "host:port" or "[v6addr]:port") that serves the UPS by its name.
// With a user and a password the program logs in as a follower, so that the
// server tells it of a forced shutdown and waits for it before powering off.
struct FollowSettings {
    QString server;
    QString upsName;
    QString user;
    QString password; // never in a log
    bool following() const { return !server.isEmpty(); }

    friend bool operator==(const FollowSettings&, const FollowSettings&) = default;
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
    // Run for every notice the program gives, with the notice in its
    // environment: mail, chat, home automation.
    QString eventCommand;
    NetworkSettings network;
    FollowSettings follow;
    ShutdownPolicySettings policy;

    friend bool operator==(const ConfigValues&, const ConfigValues&) = default;
};

// A value of the file that is not used as it stands: which key, and one
// line for the log that says what is wrong and what is used instead. It
// never holds a password: a text is described, not quoted.
struct ConfigProblem {
    QString section;
    QString key;
    QString line;
};

// Reads every key with its default and conversion rule, from one read of the
// file. A missing file, section or key, or a malformed value gives the key's
// default. A file that is there but cannot be read throws FileError: the
// program must not watch a UPS on settings nobody chose. Does not create the file. Values
// are returned as stored (an ExtraDelay of 900 stays 900); the track bars
// clamp them when applied.
//
// The keys of [Network] and [Policy], PowerOffCommand and EventCommand follow a strict
// rule instead: decimal numbers within each key's range, switches as 1 or 0
// (yes/no, true/false, on/off), texts whole or not at all. A value that
// breaks it gives the default (an empty text for one too long to read whole)
// and a problem in `problems`.
ConfigValues ConfigRead(const QString& iniPath, std::vector<ConfigProblem>* problems = nullptr);

// Every key at its default: what ConfigRead gives for a file that is not there.
ConfigValues ConfigDefaults();

// Writes every key in the file's key order with one replacement of the file:
// a save is all or nothing. The keys of `keepAsStored` (the problems of the
// last read) are left as the file has them, so a save never puts a default
// in place of what the user wrote. Every value is checked before anything is
// written: ConversionError when shutdownDelayText is not an integer,
// std::invalid_argument for a text that spans lines; the file is then
// unchanged. Throws FileError when the file cannot be written (read-only file
// or folder, full disk); the old file is then kept as it was.
void ConfigWrite(const QString& iniPath, const ConfigValues& values,
                 const std::vector<ConfigProblem>& keepAsStored = {});

// Whether the file names where the readings come from: a [COMM] Port or a
// [Follow] Server of its own. A first start has neither.
bool NamesItsSource(const QString& iniPath);

// Whether the file holds a placement of any of the three windows: at a
// first start it holds none, and the windows are placed beside each other.
bool PlacesWindows(const QString& iniPath);

// The warning for a file that holds the UPS's unlock code or a password (the
// followers', or the one for the followed server) and that users other than
// its owner may read, naming the file
// and the fix; nothing when the file is private or holds no secret.
std::optional<QString> SecretsWarning(const QString& iniPath);
