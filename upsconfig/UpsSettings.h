#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The settings the UPS itself stores, as the last page read found them. Each
// integer is -1 when its reply was not an integer.
struct TUpsSettings {
    QString ModemNumber;                // at most 50 characters; "NA" when the UPS has no modem
    std::int32_t BuzzerMode = -1;       // 1 disabled, 2 enabled, 3 muted
    std::int32_t OptionFlags = -1;      // 2 bypass enabled, 4 shutdown on no-load
    std::int32_t NominalVoltage = -1;   // V
    std::int32_t NominalFrequency = -1; // tenths of Hz
    std::int32_t BatteryCapacity = -1;  // tenths of Ah
};

// What a page read puts into the controls. A radio group's index is -1 for
// no selection. The receptacle, restart and shutdown fields come from the
// read's later steps and are empty while those steps have not run.
struct UpsSettingsShown {
    int voltageIndex = -1;   // "220 V", "230 V", "240 V"
    int frequencyIndex = -1; // "50 Hz", "60 Hz"
    int buzzerIndex = -1;    // "Disabled", "Enabled", "Muted"
    bool noLoad = false;
    bool bypass = false;
    QString modem;
    bool modemEnabled = true;
    QString capacity;

    struct Rest {
        QString receptacleCount;
        bool receptaclesEnabled = false;
        bool autoRestart = false;
        bool shutdownOutput = false; // else "System"
        QString shutdownDelay;
    };
    std::optional<Rest> rest;
};

// The page's controls as the user left them when pressing "Save UPS Settings".
struct UpsSettingsEdits {
    int voltageIndex = -1;
    int frequencyIndex = -1;
    int buzzerIndex = -1;
    bool noLoad = false;
    bool bypass = false;
    QString modem;
    QString capacity;
    bool receptaclesEnabled = false;
    bool autoRestart = false;
};

// The sequences of the page. Only one runs at a time.
enum class UpsTask { None, Read, Save, StartUp, ShutDown, Reboot, SystemTest, BatteryTest };

// The three looks of the test status label.
enum class TestLook { Running, Passed, Failed };
