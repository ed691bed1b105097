#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Placement of one window as the configuration file keeps it.
struct TWindowRecord {
    std::int32_t Top = 0;
    std::int32_t Left = 0;
    std::int32_t Width = 0;  // applied to the chart window only
    std::int32_t Height = 0; // applied to the chart window only
    bool Visible = false;
    bool StayOnTop = false;

    friend bool operator==(const TWindowRecord&, const TWindowRecord&) = default;
};

// The window records are numbered 1 to 3 wherever the program names them
// (INI sections "Window1".."Window3", the tray menu), 0 to 2 in Windows[].
enum class WindowNo { Main = 1, GaugePanel = 2, Chart = 3 };

inline constexpr int kWindowRecordCount = 3;
inline constexpr qsizetype kPortWidth = 10;
inline constexpr qsizetype kFileNameWidth = 255;

// The program's own settings. Zeros and empty texts until the first
// ConfigRead fills it; then it is overwritten in place.
struct TProgramSettings {
    std::array<TWindowRecord, kWindowRecordCount> Windows;
    QString Port;                // at most kPortWidth characters
    std::int32_t CharDelay = 0;  // microseconds per character of the serial time-outs
    std::int32_t ExtraDelay = 0; // milliseconds added to the serial time-outs
    std::int32_t PollDelay = 0;  // seconds between poll cycles
    QString EventFile;           // at most kFileNameWidth characters
    QString StatusFile;          // at most kFileNameWidth characters
    QString UnlockCode;          // 7 decimal digits

    TWindowRecord& Window(WindowNo n) { return Windows[static_cast<int>(n) - 1]; }
    const TWindowRecord& Window(WindowNo n) const { return Windows[static_cast<int>(n) - 1]; }

    friend bool operator==(const TProgramSettings&, const TProgramSettings&) = default;
};
