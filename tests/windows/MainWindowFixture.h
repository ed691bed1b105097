#pragma once

#include "support/FakeSerialLine.h"
#include "windows/MainFormU.h"
#include "windows/TrayIcon.h"
#include "windows/WindowManager.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The main window over an in-memory line with a UPS that answers every query,
// in a folder of its own that is also the current one (relative log and
// status file names land there), on a desktop with a tray. Errors the window
// would show in a box are collected instead.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        line.actAsAUps();
        form.setErrorReporter([this](const QString& e) { errors << e; });
        form.windows().tray().setAvailable(true);
    }
    void TearDown() override { QDir::setCurrent(previousDir); }

    QString iniPath() const { return dir.filePath("KavrinUPS.ini"); }
    void writeIni(const QByteArray& content)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void start()
    {
        form.FormCreate();
        form.monitor().shutdownTick(); // the deferred start, without the wait
    }

    // One step of a walk through the windows: what a person does, then which
    // of the three windows must be visible.
    struct VisibilityStep {
        const char* name;
        std::function<void()> action;
        bool main, chart, gauges;
    };
    void walk(const QList<VisibilityStep>& steps, const QWidget& chart, const QWidget& gauges)
    {
        for (const VisibilityStep& step : steps) {
            SCOPED_TRACE(step.name);
            step.action();
            EXPECT_EQ(form.isVisible(), step.main);
            EXPECT_EQ(chart.isVisible(), step.chart);
            EXPECT_EQ(gauges.isVisible(), step.gauges);
        }
    }

    QTemporaryDir dir;
    QString previousDir;
    std::unique_ptr<FakeSerialLine> ownedLine = std::make_unique<FakeSerialLine>();
    FakeSerialLine& line = *ownedLine;
    Program program{dir.path(), std::move(ownedLine)};
    TMainForm form{program};
    QStringList errors;
};
