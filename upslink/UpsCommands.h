#pragma once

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

// Measurements.
inline constexpr QLatin1String BadInputs{"vIB"};
inline constexpr QLatin1String InputFrequency{"vI0f"}; // tenths of Hz
inline constexpr QLatin1String InputVoltage{"vI0U"};
inline constexpr QLatin1String InputCurrent{"vI0I"}; // tenths of A
inline constexpr QLatin1String InputPower{"vI0P"};
inline constexpr QLatin1String InputRangeLow{"vI0l"};
inline constexpr QLatin1String InputRangeHigh{"vI0h"};
inline constexpr QLatin1String OutputStatus{"vOs"};
inline constexpr QLatin1String OutputFrequency{"vOf"}; // tenths of Hz
inline constexpr QLatin1String OutputVoltage{"vO0U"};
inline constexpr QLatin1String OutputCurrent{"vO0I"}; // tenths of A
inline constexpr QLatin1String OutputPower{"vO0P"};
inline constexpr QLatin1String OutputLoad{"vO0L"};
inline constexpr QLatin1String BatteryStatus{"vBs"};
inline constexpr QLatin1String BatteryRuntime{"vBt"};
inline constexpr QLatin1String BatteryVoltage{"vBU"}; // tenths of V
inline constexpr QLatin1String BatteryCharge{"vBC"};
inline constexpr QLatin1String BatteryCurrent{"vBI"}; // tenths of A
inline constexpr QLatin1String BatteryTemperature{"vBT"};
inline constexpr QLatin1String OperationTime{"vZa"};
inline constexpr QLatin1String BypassVoltage{"vP0U"};
inline constexpr QLatin1String BypassCurrent{"vP0I"}; // tenths of A
inline constexpr QLatin1String BypassPower{"vP0P"};
inline constexpr QLatin1String EventCode{"vAa"};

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

// The whole catalogue, for telling whose reply a line is. The version query's
// empty name is left out: every line would begin with it.
inline constexpr std::array kAll{
    ModelName,
    SerialNumber,
    Release,
    Manufacturer,
    BadInputs,
    InputFrequency,
    InputVoltage,
    InputCurrent,
    InputPower,
    InputRangeLow,
    InputRangeHigh,
    OutputStatus,
    OutputFrequency,
    OutputVoltage,
    OutputCurrent,
    OutputPower,
    OutputLoad,
    BatteryStatus,
    BatteryRuntime,
    BatteryVoltage,
    BatteryCharge,
    BatteryCurrent,
    BatteryTemperature,
    OperationTime,
    BypassVoltage,
    BypassCurrent,
    BypassPower,
    EventCode,
    NominalVoltage,
    NominalFrequency,
    Buzzer,
    BatteryCapacity,
    ModemNumber,
    Unlock,
    OptionFlags,
    ReceptacleCount,
    ReceptaclesEnabled,
    AutoRestart,
    ShutdownMode,
    ShutdownDelay,
    StartUpDelay,
    RebootDelay,
    TestStart,
    TestResult,
};

} // namespace Cmd
