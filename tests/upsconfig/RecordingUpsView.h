#pragma once

#include "upsconfig/UpsConfigView.h"

#include <QList>
#include <QStringList>

#include <functional>

// Records what the UPS settings logic shows, and answers its questions.
class RecordingUpsView : public UpsConfigView {
public:
    QList<UpsSettingsShown> shown;
    QStringList pane;
    QStringList questions;
    QStringList errors;
    QStringList testTexts;
    QList<TestLook> testLooks;
    QList<UpsTask> busy;
    bool answer = true;
    // Runs inside the question, as the user's clicks would while the box is open.
    std::function<void()> whileAsking;

    void ShowUpsSettings(const UpsSettingsShown& s) override { shown << s; }
    void ShowTestStatus(TestLook look, const QString& text) override
    {
        testLooks << look;
        testTexts << text;
    }
    void ShowUpsBusy(UpsTask running) override { busy << running; }
    void AppendLogLine(const QString& line) override { pane << line; }
    bool Confirm(const QString& question) override
    {
        questions << question;
        if (whileAsking) whileAsking();
        return answer;
    }
    void ReportError(const QString& text) override { errors << text; }
};
