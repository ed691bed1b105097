#pragma once

#include "monitoring/MonitorView.h"

struct ConfigValues;

// Everything a front end shows of the program: what the monitor reports,
// the configuration as read, and the questions the program asks the user.
class ProgramView : public MonitorView {
public:
    // The configuration as read from the file: the Program Settings page and
    // the placements of the windows.
    virtual void ShowSettings(const ConfigValues& config) = 0;

    // Asks before a command that changes the UPS's output. Yes is the default
    // answer; only an explicit Yes goes on, closing the question is a No.
    virtual bool Confirm(const QString& question) = 0;
};

// A front end that shows nothing and answers every question with No. The
// program talks to it until a real view is attached; the headless front end
// builds on it.
class SilentView : public ProgramView {
public:
    void SetStatusText(const QString&) override {}
    void SetEventText(const QString&) override {}
    void AppendLogLine(const QString&) override {}
    void SetTxEcho(const QString&) override {}
    void SetRxEcho(const QString&) override {}
    void ShowIdentity(const TUpsIdentity&) override {}
    void FitGaugesToModel(const ModelRating&) override {}
    void UpdateValues(const TUpsReadings&) override {}
    void FeedCharts(const TUpsReadings&) override {}
    void FeedGauges(const TUpsReadings&) override {}
    void SelectPage(Page) override {}
    void ShowBalloon(const QString&, const QString&, int) override {}
    void HideBalloon() override {}
    void RestoreWindowsAtStart() override {}
    void ShowShutdownProgress(int, int) override {}
    void ReportError(const QString&) override {}
    void NotifyPowerEvent(const QString&, const QString&) override {}
    void ShowSettings(const ConfigValues&) override {}
    bool Confirm(const QString&) override { return false; }
};
