#pragma once

#include "upsstate/ReadingTable.h"

#include <QLatin1String>

#include <array>

// Every command name the program sends to the UPS. A query goes out as
// name + "?", a set as name + value + "!", each ended by a carriage return.
// Names are case-sensitive.
namespace Cmd {

// Identity and version. The empty name asks for the protocol version.
inline constexpr QLatin1String ProtocolVersion{""};
inline constexpr QLatin1String ModelName{"vDM"};
inline constexpr QLatin1String SerialNumber{"vDS"};
inline constexpr QLatin1String Release{"vDV"};
inline constexpr QLatin1String Manufacturer{"vDm"};

// The measurements' queries are in the reading table (upsstate/ReadingTable.h).

// UPS settings.
inline constexpr QLatin1String NominalVoltage{"vFc"};   // 220, 230, 240
inline constexpr QLatin1String NominalFrequency{"vFd"}; // 500, 600
inline constexpr QLatin1String Buzzer{"vFh"};           // 1 off, 2 on, 3 muted
inline constexpr QLatin1String BatteryCapacity{"vFk"};  // tenths of Ah
inline constexpr QLatin1String ModemNumber{"vZ0d"};
inline constexpr QLatin1String Unlock{"vCC"};       // + the unlock code
inline constexpr QLatin1String OptionFlags{"vZ2c"}; // 2 bypass, 4 no-load shutdown
inline constexpr QLatin1String ReceptacleCount{"vCn"};
inline constexpr QLatin1String ReceptaclesEnabled{"vC0f"}; // 1 on, 2 off
inline constexpr QLatin1String AutoRestart{"vCe"};         // 1 on, 2 off
inline constexpr QLatin1String ShutdownMode{"vCa"};        // 1 output, 2 system
inline constexpr QLatin1String ShutdownDelay{"vCb"};
inline constexpr QLatin1String StartUpDelay{"vCc"};
inline constexpr QLatin1String RebootDelay{"vCd"};

// Maintenance.
inline constexpr QLatin1String TestStart{"vTi"};  // 2, then 3 (system) or 4 (battery)
inline constexpr QLatin1String TestResult{"vTr"}; // "1" passed

// The commands above that the program sends besides the readings' queries.
// The version query's empty name is left out: every line would begin with it.
inline constexpr std::array kOthers{
    ModelName,          SerialNumber,     Release,      Manufacturer,
    NominalVoltage,     NominalFrequency, Buzzer,       BatteryCapacity,
    ModemNumber,        Unlock,           OptionFlags,  ReceptacleCount,
    ReceptaclesEnabled, AutoRestart,      ShutdownMode, ShutdownDelay,
    StartUpDelay,       RebootDelay,      TestStart,    TestResult,
};

// The whole catalogue, for telling whose reply a line is: the commands above
// and every reading's query.
inline constexpr auto kAll = [] {
    std::array<QLatin1String, kOthers.size() + kReadingQueryCount> all{};
    std::size_t n = 0;
    for (const QLatin1String name : kOthers) all[n++] = name;
    for (const ReadingRow& row : kReadingRows)
        if (row.query) all[n++] = QLatin1String(row.query);
    return all;
}();

} // namespace Cmd
