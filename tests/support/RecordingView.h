#pragma once

#include "core/ProgramView.h"
#include "records/ConfigFile.h"
#include "upslink/ModelClass.h"
#include "upslink/UpsIdentity.h"
#include "upslink/UpsReadings.h"

#include <QStringList>

// Records what the program shows, in order.
class RecordingView : public ProgramView {
public:
    QStringList calls;
    QStringList errors;
    QString status;

    void SetStatusText(const QString& text) override
    {
        status = text;
        calls << "status:" + text;
    }
    void SetEventText(const QString& text) override { calls << "event:" + text; }
    void NotifyPowerEvent(const QString& title, const QString& text) override
    {
        calls << "notice:" + title + ": " + text;
    }
    void AppendLogLine(const QString& line) override { calls << "pane:" + line; }
    void SetTxEcho(const QString& text) override { calls << "tx:" + text; }
    void SetRxEcho(const QString& text) override { calls << "rx:" + text; }
    void ShowIdentity(const TUpsIdentity& id) override { calls << "identity:" + id.Model; }
    void FitGaugesToModel(const ModelRating& r) override
    {
        calls << QStringLiteral("fit:%1").arg(r.NominalPower);
    }
    void UpdateValues(const TUpsReadings&) override { calls << "UpdateValues"; }
    void FeedCharts(const TUpsReadings&) override { calls << "FeedCharts"; }
    void FeedGauges(const TUpsReadings&) override { calls << "FeedGauges"; }
    void SelectPage(Page page) override { calls << QStringLiteral("page:%1").arg(int(page)); }
    void ShowBalloon(const QString&, const QString& text, int) override { calls << "balloon:" + text; }
    void HideBalloon() override { calls << "hideBalloon"; }
    void RestoreWindowsAtStart() override { calls << "restoreWindows"; }
    void ShowShutdownProgress(int position, int maximum) override
    {
        calls << QStringLiteral("progress:%1/%2").arg(position).arg(maximum);
    }
    void ReportError(const QString& text) override { errors << text; }
    void ShowSettings(const ConfigValues& config) override { calls << "settings:" + config.settings.Port; }
    bool Confirm(const QString& question) override
    {
        calls << "confirm:" + question;
        return confirmAnswer;
    }

    bool confirmAnswer = true;

    int count(const QString& call) const { return calls.count(call); }
};
