#pragma once

#include "monitoring/MonitorView.h"
#include "monitoring/UpsReadings.h"
#include "upslink/ModelClass.h"
#include "upslink/UpsIdentity.h"

#include <QStringList>

// Records what the monitor shows, in order.
class RecordingView : public MonitorView {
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
    void AppendLogLine(const QString& line) override { calls << "pane:" + line; }
    void SetTxEcho(const QString&) override {}
    void SetRxEcho(const QString&) override {}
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
    void ReportError(const QString& text) override { errors << text; }

    int count(const QString& call) const { return calls.count(call); }
};
