// The tray icon on a real X server with a real tray host: the icon goes into
// the tray, its right button opens the tray menu, and a tray that goes away
// with the main window in it brings the window back to the taskbar. Runs its
// own Xvfb; skips where Xvfb, trayer or xdotool are not installed. The
// gauges' hints are looked at here too: only a real X server has an active
// window.
#include "support/FakeSerialLine.h"
#include "support/WaitFor.h"
#include "windows/GraphFormU.h"
#include "windows/MainFormU.h"
#include "windows/SideBarFormU.h"
#include "windows/TrayIcon.h"
#include "windows/WindowManager.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

// Why the tests cannot run here, or empty.
QString g_unavailable;

// A process of the test's own that ends with the test.
class Helper {
public:
    QString start(const QString& program, const QStringList& arguments)
    {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) return program + " is not installed";
        m_process.setProgram(path);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted() ? QString() : program + " did not start";
    }
    QProcess& process() { return m_process; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ~Helper() { stop(); }

private:
    QProcess m_process;
};

std::optional<Helper> g_xvfb;

QString StartXvfb()
{
    g_xvfb.emplace();
    if (QString why = g_xvfb->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        !why.isEmpty())
        return why;
    QProcess& x = g_xvfb->process();
    if (!x.waitForReadyRead(10000)) return "Xvfb named no display";
    const QByteArray display = x.readLine().trimmed();
    if (display.isEmpty()) return "Xvfb named no display";
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return {};
}

class TrayOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_unavailable.isEmpty()) GTEST_SKIP() << g_unavailable.toStdString();
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
        line.answerAllQueries(true);
        form.emplace(program);
        form->attachWindows(&graph, &sideBar);
    }
    void TearDown() override
    {
        if (form) form->Exit1Click();
        trayer.stop();
    }
    QString startTrayer()
    {
        return trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                                       "--height", "24", "--SetDockType", "true"});
    }
    TrayIcon& tray() { return form->windows().tray(); }
    bool iconInTheTray() { return tray().isAvailable() && tray().icon()->geometry().isValid(); }

    QTemporaryDir dir;
    std::unique_ptr<FakeSerialLine> ownedLine = std::make_unique<FakeSerialLine>();
    FakeSerialLine& line = *ownedLine;
    Program program{dir.path(), std::move(ownedLine)};
    std::optional<TMainForm> form;
    TGraphForm graph;
    TSideBarForm sideBar;
    Helper trayer;
};

TEST_F(TrayOnX, TheIconGoesIntoATrayThatComesLaterAndItsMenuOpensWithEveryEntry)
{
    EXPECT_FALSE(tray().isAvailable()) << "no tray host runs yet";
    const QString why = startTrayer();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(WaitFor([&] { return iconInTheTray(); }, 10000)) << "the icon never went into the tray";

    // A right click on the icon, as a person does it. The tray host may still
    // be moving the icon into its place after taking it: then click again.
    const auto menuOpen = [&] { return QApplication::activePopupWidget() == form->windows().PopupMenu1(); };
    for (int attempt = 0; attempt < 10 && !menuOpen(); ++attempt) {
        const QPoint at = tray().icon()->geometry().center();
        QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
        WaitFor(menuOpen, 500);
    }
    ASSERT_TRUE(menuOpen()) << "the tray menu did not open";
    QStringList entries;
    for (const QAction* a : form->windows().PopupMenu1()->actions())
        if (!a->isSeparator()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Show main window", "Windows", "Exit"}));
    form->windows().PopupMenu1()->close();
}

TEST_F(TrayOnX, ATrayThatGoesAwayBringsTheMainWindowBackToTheTaskbar)
{
    const QString why = startTrayer();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(WaitFor([&] { return iconInTheTray(); }, 10000));
    form->Show1Click();
    form->close(); // into the tray
    ASSERT_FALSE(form->isVisible());

    trayer.stop();
    ASSERT_TRUE(WaitFor([&] { return !tray().isAvailable(); }, 10000)) << "the tray's end went unnoticed";
    EXPECT_TRUE(WaitFor([&] { return form->isVisible() && form->isMinimized(); }, 5000));
    form->close(); // no tray to go to: the taskbar
    EXPECT_TRUE(form->isVisible());
}

TEST_F(TrayOnX, TheGaugesShowTheirHintsWhileAnotherWindowIsActive)
{
    form->Show1Click();
    sideBar.move(600, 0); // beside the main window, not under it
    sideBar.show();
    form->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return form->isActiveWindow() && sideBar.isVisible(); }, 5000));
    const QPoint at = sideBar.mapToGlobal(QPoint(TSideBarForm::kClientWidth / 2, 60));
    QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
    EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible() && QToolTip::text() == "Input Voltage"; }, 5000))
        << "the hint waited for the gauge panel to become the active window";
    EXPECT_FALSE(sideBar.isActiveWindow());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no X server.
    g_unavailable = ::testing::GTEST_FLAG(list_tests) ? QStringLiteral("only listing") : StartXvfb();
    if (!g_unavailable.isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    g_xvfb.reset();
    return status;
}
