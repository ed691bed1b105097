#pragma once

#include <QString>

struct TUpsIdentity;
struct TUpsReadings;
struct ModelRating;

// The pages of the main window, in tab order.
enum class Page { Status = 0, ProgramSettings = 1, UpsSettings = 2 };
inline constexpr int kPageCount = 3;

// What the monitor needs of a front end. The monitor owns the logic, the
// timers and the link; the windows (or the console of the headless program)
// show what it reports through this interface.
class MonitorView {
public:
    virtual ~MonitorView() = default;

    virtual void SetStatusText(const QString& text) = 0; // lblStatus
    virtual void SetEventText(const QString& text) = 0;  // lblEvent
    virtual void AppendLogLine(const QString& line) = 0; // the log pane
    virtual void SetTxEcho(const QString& text) = 0;
    virtual void SetRxEcho(const QString& text) = 0;

    virtual void ShowIdentity(const TUpsIdentity& identity) = 0;
    virtual void FitGaugesToModel(const ModelRating& rating) = 0;

    // After every poll while connected, in this order: the Status page,
    // then (after the status file) the charts and the gauges.
    virtual void UpdateValues(const TUpsReadings& readings) = 0;
    virtual void FeedCharts(const TUpsReadings& readings) = 0;
    virtual void FeedGauges(const TUpsReadings& readings) = 0;

    virtual void SelectPage(Page page) = 0;
    virtual void ShowBalloon(const QString& title, const QString& text, int timeoutSeconds) = 0;
    virtual void HideBalloon() = 0;
    // The deferred start's last window steps: the main window when its saved
    // record says visible, then the other two by their records.
    virtual void RestoreWindowsAtStart() = 0;

    // The shutdown countdown's progress bar: position out of maximum.
    virtual void ShowShutdownProgress(int position, int maximum) = 0;

    // An error that ended a handler; shown without stopping the program.
    virtual void ReportError(const QString& text) = 0;

    // A power event the user should hear of even with the windows hidden: a
    // desktop notification, or a line on standard output. Must not block.
    virtual void NotifyPowerEvent(const QString& title, const QString& text) = 0;
};
