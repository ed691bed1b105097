#pragma once

#include "support/FakeSerialLine.h"
#include "windows/MainFormU.h"
#include "windows/TrayIcon.h"
#include "windows/WindowManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
        line.answerAllQueries(true);
        line.setReply("?", {{QByteArray("4.06 3.00\r")}, 2});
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
        form.monitor().ShutdownTimerTimer(); // the deferred start, without the wait
    }

    QTemporaryDir dir;
    QString previousDir;
    std::unique_ptr<FakeSerialLine> ownedLine = std::make_unique<FakeSerialLine>();
    FakeSerialLine& line = *ownedLine;
    Program program{dir.path(), std::move(ownedLine)};
    TMainForm form{program};
    QStringList errors;
};
