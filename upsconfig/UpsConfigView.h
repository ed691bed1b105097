#pragma once

#include "upsconfig/UpsSettings.h"

#include <QString>

// What the UPS settings logic needs of a front end: the page's controls, the
// log pane, the confirmation question and the error box.
class UpsConfigView {
public:
    virtual ~UpsConfigView() = default;

    virtual void ShowUpsSettings(const UpsSettingsShown& shown) = 0;
    virtual void ShowTestStatus(TestLook look, const QString& text) = 0;
    // A sequence starts (its task) or ends (UpsTask::None).
    virtual void ShowUpsBusy(UpsTask running) = 0;

    virtual void AppendLogLine(const QString& line) = 0;
    // Yes is the default answer; only an explicit Yes goes on.
    virtual bool Confirm(const QString& question) = 0;
    virtual void ReportError(const QString& text) = 0;
};
