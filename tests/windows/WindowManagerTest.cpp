// The three windows and the tray menu over an in-memory line: what each menu
// command and the main window's close box do to the windows, the records and
// the program, with a tray on the desktop and without one.
#include "MainWindowFixture.h"
#include "support/EventCounter.h"
#include "support/FakeSerialLine.h"
#include "support/WaitFor.h"
#include "windows/GraphFormU.h"
#include "windows/LogPane.h"
#include "windows/MainFormU.h"
#include "windows/SideBarFormU.h"
#include "windows/TrayIcon.h"
#include "windows/WindowManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A line whose release fails, as a port pulled at the wrong moment can.
class StubbornLine : public FakeSerialLine {
public:
    // Exit reaches this call while it lets go of the line, so the exception is thrown in the
    // middle of the shutdown.
    void ClearTxQueue() override { throw std::runtime_error("port gone"); }
};

// Adds the chart and the gauge panel to the main window, program and line that the base fixture
// holds. Both are members of this class and so are destroyed before the base's form, which was
// given pointers to them.
class WindowManagerTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Has to come before a test calls start(), which applies the saved records to all three
        // windows.
        form.attachWindows(&graph, &sideBar);
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // Marks the program as ending before the windows are destroyed. Tests that chose Exit have
        // set this already.
        if (!program.ExitRequested()) program.setExitRequested(true);
    }

    WindowManager& windows() { return form.windows(); }
    // Finds a command by its object name, also inside the submenus. A name that does not exist
    // gives null, and the tests use the result unchecked. The digits do not follow the INI
    // sections: Showhide1 and Stayontop1 belong to the chart, which is Window3, and Showhide3 and
    // Stayontop3 to the main window, which is Window1.
    QAction* entry(const char* name) { return windows().PopupMenu1()->findChild<QAction*>(name); }
    bool logged(const QString& text) const { return form.logPane()->toPlainText().contains(text); }

    TGraphForm graph;
    TSideBarForm sideBar;
};

TEST_F(WindowManagerTest, MenuCommandsShowAndHideTheWindowsAsTheRecordsSay)
{
    // Chart shown by its record, gauge panel hidden; the main window starts in the tray.
    writeIni("[Window1]\r\nVisible=0\r\n[Window2]\r\nVisible=0\r\n[Window3]\r\nVisible=1\r\n");
    // The three flags after each action are the expected visibility of the main window, the chart
    // and the gauge panel. The steps build on each other: the chart is hidden and the gauge panel
    // shown by hand, and closing the main window then brings both back to their records, chart
    // shown and gauges hidden.
    const QList<VisibilityStep> steps = {
        {"deferred start", [&] { start(); }, false, true, false},
        {"Show main window", [&] { entry("Show1")->trigger(); }, true, true, false},
        {"Graph > Show / hide", [&] { entry("Showhide1")->trigger(); }, true, false, false},
        {"Viz-E-Divuv > Show / hide", [&] { entry("Showhide2")->trigger(); }, true, false, true},
        {"close box: the saved records decide again", [&] { form.close(); }, false, true, false},
        {"Main window > Show / hide", [&] { entry("Showhide3")->trigger(); }, true, true, false},
        {"Main window > Show / hide again", [&] { entry("Showhide3")->trigger(); }, false, true, false},
    };
    walk(steps, graph, sideBar);
    // Closing the main window with a tray present only hides it: the program goes on and the line
    // stays open.
    EXPECT_FALSE(logged("Program Exit"));
    EXPECT_TRUE(line.Active());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowManagerTest, ShowMainWindowShowsAHiddenGaugePanelOnlyForAMoment)
{
    writeIni("[Window1]\r\nVisible=0\r\n[Window2]\r\nVisible=0\r\n");
    start();
    // The counters start after start(), so that showing and hiding during the start does not
    // count.
    EventCounter shows(&sideBar, QEvent::Show);
    EventCounter hides(&sideBar, QEvent::Hide);
    entry("Show1")->trigger();
    EXPECT_EQ(shows.count, 1); // the main window's show handler
    EXPECT_EQ(hides.count, 1); // then its record
    EXPECT_FALSE(sideBar.isVisible());
}

TEST_F(WindowManagerTest, SaveWindowSettingsStoresWhatIsOnScreenAndKeepsTheOtherSizes)
{
    writeIni("[Window1]\r\nWidth=111\r\nHeight=222\r\n[Window2]\r\nWidth=33\r\nHeight=44\r\n");
    start();
    // The record takes its visibility from the screen, so hiding the window here is what makes the
    // saved Visible false.
    form.hide();
    entry("Stayontop2")->trigger();
    sideBar.move(70, 80);
    sideBar.show();
    graph.move(5, 6);
    // Only the chart's size is taken from the screen. The other two windows must keep the 111 x
    // 222 and 33 x 44 of the file, whatever size they have now.
    graph.setOuterSize({500, 160});
    entry("Savewindowsettings1")->trigger();
    EXPECT_TRUE(errors.isEmpty());

    // Reads the file again instead of asking the program, so the values checked have really been
    // written.
    const ConfigValues saved = ConfigRead(iniPath());
    const TWindowRecord main = saved.settings.Window(WindowNo::Main);
    EXPECT_FALSE(main.Visible) << "the next start keeps the main window in the tray";
    EXPECT_EQ(QSize(main.Width, main.Height), QSize(111, 222));
    const TWindowRecord gauges = saved.settings.Window(WindowNo::GaugePanel);
    EXPECT_TRUE(gauges.Visible);
    EXPECT_TRUE(gauges.StayOnTop);
    EXPECT_EQ(QPoint(gauges.Left, gauges.Top), QPoint(70, 80));
    EXPECT_EQ(QSize(gauges.Width, gauges.Height), QSize(33, 44));
    const TWindowRecord chart = saved.settings.Window(WindowNo::Chart);
    EXPECT_EQ(QRect(chart.Left, chart.Top, chart.Width, chart.Height), QRect(5, 6, 500, 160));
    // The settings in memory must match the file too, or a later use of them would work with the
    // old chart record.
    EXPECT_EQ(program.Config().settings.Window(WindowNo::Chart), chart);
}

TEST_F(WindowManagerTest, SaveWindowSettingsReportsAFailedSave)
{
    struct Case {
        const char* name;
        // Runs just before the save and creates the fault. The cases run in order on one program,
        // so each has to undo the fault of the one before.
        std::function<void()> spoil;
        QString error;
    };
    const Case cases[] = {
        {"a shutdown delay that is no number", [&] { program.setShutdownDelay("12x"); },
         "'12x' is not a valid integer value"},
        {"an INI file that cannot be replaced",
         [&] {
             // A valid delay again, so that this save gets as far as the file. A directory with
             // the file's name then stands in the way of writing it.
             program.setShutdownDelay("150");
             QFile::remove(iniPath());
             QDir(dir.path()).mkdir("KavrinUPS.ini");
         },
         "KavrinUPS.ini"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        c.spoil();
        entry("Savewindowsettings1")->trigger();
        // Stops here unless there is exactly one error, because the next line reads errors[0].
        ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
        EXPECT_TRUE(errors[0].contains(c.error)) << errors[0].toStdString();
    }
}

TEST_F(WindowManagerTest, StayOnTopFollowsTheWindowsStyleAlsoWhileHidden)
{
    writeIni("[Window3]\r\nVisible=0\r\n");
    start();
    ASSERT_FALSE(graph.isVisible());
    entry("Stayontop1")->trigger();
    EXPECT_TRUE(graph.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(entry("Stayontop1")->isChecked());
    EXPECT_FALSE(graph.isVisible()) << "a new style does not show the window";
    graph.show();
    EXPECT_TRUE(graph.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The window's style decides, not the check mark.
    entry("Stayontop1")->setChecked(false);
    // Triggering a checkable action flips its mark first, so the mark now goes from off to on
    // while the window is already on top. A handler that went by the mark would leave the window
    // on top; one that goes by the window's style takes it down and clears the mark.
    entry("Stayontop1")->trigger();
    EXPECT_FALSE(graph.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(entry("Stayontop1")->isChecked());
    // Qt hides a visible window when its flags change, so it has to be shown again after the
    // switch.
    EXPECT_TRUE(graph.isVisible());

    // The main window on top keeps the poll and the other windows as they are.
    form.show();
    // Taken after form.show(), because showing the main window may itself change the chart's
    // visibility.
    const bool chartShown = graph.isVisible();
    entry("Stayontop3")->trigger();
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(graph.isVisible(), chartShown);
    EXPECT_TRUE(form.monitor().DelayTimer().Enabled());
    EXPECT_FALSE(program.Config().settings.Window(WindowNo::Main).StayOnTop) << "no record changes";
}

TEST_F(WindowManagerTest, RecoverLostWindowsMovesThemHomeUntilTheFileIsReadAgain)
{
    // Each record gives Top before Left, while QPoint takes the left edge first: Top=2900 and
    // Left=5000 become QPoint(5000, 2900).
    writeIni("[Window1]\r\nTop=2900\r\nLeft=5000\r\n[Window2]\r\nTop=40\r\nLeft=7000\r\n"
             "[Window3]\r\nTop=3000\r\nLeft=10\r\nWidth=300\r\nHeight=100\r\n");
    start();
    EXPECT_EQ(form.pos(), QPoint(5000, 2900)) << "saved positions stay, also off the screen";
    EXPECT_EQ(graph.outerSize(), QSize(300, 100));
    entry("Recoverlostwindows1")->trigger();
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    EXPECT_EQ(sideBar.pos(), QPoint(0, 0));
    EXPECT_EQ(graph.pos(), QPoint(0, 0));
    // Recovering also resets the chart's size, from the 300 x 100 of the file to 450 x 150, not
    // only its position.
    EXPECT_EQ(graph.outerSize(), QSize(450, 150));

    form.monitor().connectToUps(); // a reconnect reads the file again: nothing was saved
    EXPECT_EQ(form.pos(), QPoint(5000, 2900));
    EXPECT_EQ(sideBar.pos(), QPoint(7000, 40));
    EXPECT_EQ(graph.pos(), QPoint(10, 3000));
    EXPECT_EQ(graph.outerSize(), QSize(300, 100));
}

TEST_F(WindowManagerTest, ASavedSizeIsKeptToTheScreen)
{
    // Both sides are far larger than a screen, so width and height must each be cut to the
    // available area.
    writeIni("[Window3]\r\nWidth=20000\r\nHeight=100000\r\n");
    start();
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(graph.outerSize(), screen);
}

TEST(WindowManagerExit, ExitEndsTheProgramInEveryWindowState)
{
    using Arrange = std::function<void(TMainForm&, TGraphForm&, TSideBarForm&)>;
    struct Case {
        const char* name;
        Arrange arrange;
    };
    const Case cases[] = {
        {"all windows on screen", [](TMainForm& m, TGraphForm& g, TSideBarForm& s) { m.Show1Click(), g.show(), s.show(); }},
        {"everything in the tray", [](TMainForm& m, TGraphForm& g, TSideBarForm& s) { m.close(), g.hide(), s.hide(); }},
        {"only the chart and the gauges", [](TMainForm& m, TGraphForm& g, TSideBarForm& s) { m.close(), g.show(), s.show(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto ownedLine = std::make_unique<FakeSerialLine>();
        // Taken before the pointer moves into Program, so that the test can still ask about the
        // line after handing over its ownership.
        FakeSerialLine& line = *ownedLine;
        line.answerAllQueries(true);
        Program program{dir.path(), std::move(ownedLine)};
        // Declared after the program it refers to and before the other two windows. Locals are
        // destroyed in reverse order, so the program outlives its form.
        TMainForm form{program};
        TGraphForm graph;
        TSideBarForm sideBar;
        // With a tray available, close() in the arrangements below hides the main window instead
        // of minimising it.
        form.windows().tray().setAvailable(true);
        form.attachWindows(&graph, &sideBar);
        form.FormCreate();
        form.monitor().shutdownTick();
        c.arrange(form, graph, sideBar);

        // Has to be connected before the command is triggered, since a spy records only the
        // signals that come after it. The count must be exactly one in each arrangement.
        QSignalSpy exited(&program, &Program::exited);
        form.windows().PopupMenu1()->findChild<QAction*>("Exit1")->trigger();
        EXPECT_EQ(exited.count(), 1);
        for (const QWidget* w : std::initializer_list<const QWidget*>{&form, &graph, &sideBar})
            EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
        EXPECT_FALSE(form.windows().tray().icon()->isVisible());
        EXPECT_FALSE(line.Active());
        EXPECT_TRUE(form.logPane()->toPlainText().contains(": Program Exit"));
    }
}

TEST_F(WindowManagerTest, ExitDuringAReplyWaitEndsCleanly)
{
    // The first reply comes late, so the poll is still waiting for it when the timer below looks.
    line.setReply("vI0U?", {{QByteArray("vI0U230\r")}, 400});
    start();
    QSignalSpy exited(&program, &Program::exited);
    // The user picks "Exit" while the poll waits for its first reply.
    QTimer watch;
    // Runs inside pollOnce(), which lets events through while it waits. Exit is therefore
    // triggered in the middle of the poll, and the poll has to return normally afterwards.
    QObject::connect(&watch, &QTimer::timeout, &form, [&] {
        if (!form.monitor().Link().isWaiting()) return;
        // Stopping first means Exit is chosen only once. It also leaves the trace that the
        // assertion after the poll looks for: a timer still active would mean that the exit was
        // not tried at all.
        watch.stop();
        entry("Exit1")->trigger();
    });
    watch.start(5);
    form.monitor().pollOnce();
    ASSERT_FALSE(watch.isActive()) << "the poll never waited";
    EXPECT_EQ(exited.count(), 1);
    EXPECT_FALSE(line.Active());
    EXPECT_TRUE(logged(": Program Exit"));
    // Counted after the exit, then compared after 50 ms of running events, so a timer or a poll
    // that went on would show up as another query.
    const qsizetype sent = line.sent.size();
    QTest::qWait(50);
    EXPECT_EQ(line.sent.size(), sent) << "nothing is sent after the exit";
}

TEST(WindowManagerExit, APortThatWillNotLetGoStillEndsTheProgram)
{
    QTemporaryDir dir;
    auto ownedLine = std::make_unique<StubbornLine>();
    ownedLine->answerAllQueries(true);
    Program program{dir.path(), std::move(ownedLine)};
    TMainForm form{program};
    QSignalSpy exited(&program, &Program::exited);
    // Called with no other windows attached. The exception from the line must be caught inside:
    // the pane gets its message, and the log line and the exited signal still follow.
    form.Exit1Click();
    EXPECT_EQ(exited.count(), 1);
    const QString pane = form.logPane()->toPlainText();
    EXPECT_TRUE(pane.contains("jaja... fehler, ich weiss...\n")) << pane.toStdString();
    EXPECT_TRUE(pane.contains(": Program Exit"));
}

TEST_F(WindowManagerTest, WithoutATrayTheMainWindowStaysReachable)
{
    // Set before start(), so that the main window has no tray to start into although its record
    // says Visible=0.
    windows().tray().setAvailable(false);
    writeIni("[Window1]\r\nVisible=0\r\n[Window3]\r\nVisible=1\r\n");
    start();
    EXPECT_TRUE(form.isVisible() && form.isMinimized()) << "started to the taskbar, not into nothing";
    EXPECT_TRUE(graph.isVisible());

    form.Show1Click();
    form.close();
    EXPECT_TRUE(form.isVisible() && form.isMinimized()) << "the close box minimises";
    EXPECT_FALSE(logged("Program Exit"));

    // The tray menu's entries are the window's own menu, bound to the same handlers.
    form.Show1Click();
    // Queued before the request below, so that it can run even if opening the menu does not return
    // until the menu closes. A failed assertion leaves only this lambda; a menu left open by that
    // makes the wait below run out.
    QTimer::singleShot(0, [&] {
        QMenu* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_EQ(shown, windows().PopupMenu1());
        shown->close();
    });
    emit form.customContextMenuRequested({10, 10});
    ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }, 2000));

    // A tray that comes keeps things as they are; one that goes with the main
    // window in it brings the window back to the taskbar.
    windows().tray().setAvailable(true);
    form.close();
    EXPECT_FALSE(form.isVisible());
    windows().tray().setAvailable(false);
    EXPECT_TRUE(form.isVisible() && form.isMinimized());
    EXPECT_TRUE(graph.isVisible());
}

TEST_F(WindowManagerTest, ALeftClickOnTheTrayBringsTheMainWindowAndAnotherPutsItAway)
{
    writeIni("[Window1]\r\nVisible=0\r\n[Window2]\r\nVisible=0\r\n[Window3]\r\nVisible=1\r\n");
    start();
    ASSERT_FALSE(form.isVisible());
    // Emits the signal itself, so no real tray or mouse is needed.
    emit windows().tray().clicked();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(graph.isVisible()) << "the saved records decide, as with Show main window";
    EXPECT_FALSE(sideBar.isVisible());

    // Visible but behind another window: a click raises it and leaves it.
    QWidget other;
    other.show();
    // Makes the main window visible but not active. That alone decides what the click does: it
    // must stay, while the same click on the active window further down hides it.
    QApplication::setActiveWindow(&other);
    emit windows().tray().clicked();
    EXPECT_TRUE(form.isVisible());

    // In front: the click puts it back into the tray.
    QApplication::setActiveWindow(&form);
    // Without this check, a main window that did not become active would make the next click look
    // wrong for another reason.
    ASSERT_TRUE(form.isActiveWindow());
    emit windows().tray().clicked();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(graph.isVisible());
    EXPECT_FALSE(logged("Program Exit"));
}

TEST_F(WindowManagerTest, TheTrayIconTellsTheStateAndIsDrawnOnlyWhenItChanges)
{
    start();
    QSystemTrayIcon& icon = *windows().tray().icon();
    QSignalSpy polls(&form.monitor(), &Monitor::pollFinished);
    // Waits until this many more polls have finished, counted from the call, so polls that ended
    // earlier do not help.
    const auto polled = [&](int more) {
        const qsizetype until = polls.count() + more;
        return WaitFor([&] { return polls.count() >= until; });
    };
    line.setValue("vBC", "100");
    line.setValue("vBt", "35");
    ASSERT_TRUE(polled(1));
    EXPECT_EQ(windows().tray().status().state, IconState::Mains);
    EXPECT_EQ(icon.toolTip(), "KavrinUPS\nOn mains — 100 %, 35 min left");
    // The key changes when the icon is replaced by a newly drawn one, so an equal key later shows
    // that the old drawing was kept.
    const qint64 onMains = icon.icon().cacheKey();
    line.setValue("vBt", "34");
    // Two polls, because the first to finish may have read the runtime before it changed to 34;
    // the second began after the change.
    ASSERT_TRUE(polled(2));
    EXPECT_EQ(icon.toolTip(), "KavrinUPS\nOn mains — 100 %, 34 min left");
    EXPECT_EQ(icon.icon().cacheKey(), onMains) << "drawn anew although the state stayed";

    line.setValue("vAa", "512");
    line.setValue("vBC", "82");
    ASSERT_TRUE(WaitFor([&] { return windows().tray().status().state == IconState::OnBattery; }));
    // The state can change before the new charge has arrived, so one more finished poll comes
    // before the tooltip is compared.
    ASSERT_TRUE(polled(1));
    EXPECT_EQ(icon.toolTip(), "KavrinUPS\nOn battery — 82 %, 34 min left");
    EXPECT_NE(icon.icon().cacheKey(), onMains);

    // Silent: the last readings no longer count.
    line.answerAllQueries(false);
    line.setReply("?", {});
    // A longer limit than the other waits use, since silence shows only by answers that fail to
    // come.
    ASSERT_TRUE(WaitFor([&] { return windows().tray().status().state == IconState::NotAnswering; }, 20000));
    EXPECT_EQ(icon.toolTip(), "KavrinUPS\nUPS not answering");
}

TEST_F(WindowManagerTest, AtAFirstStartTheOtherWindowsStandBesideTheMainWindow)
{
    start(); // no file: no saved records
    ASSERT_TRUE(form.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NE(graph.pos(), form.pos());
    EXPECT_NE(sideBar.pos(), form.pos());
    // Strictly beyond the main window's right edge, so the gauge panel must not even touch it.
    EXPECT_GT(sideBar.x(), form.x() + form.width()) << "the gauges hide part of the main window";
    // Checks only the top left corner of each window; its other edges may reach past the screen.
    for (const QWidget* w : {static_cast<QWidget*>(&graph), static_cast<QWidget*>(&sideBar)})
        EXPECT_TRUE(screen.contains(w->pos())) << w->objectName().toStdString();
}

TEST_F(WindowManagerTest, SavedRecordsKeepDecidingWhereTheWindowsGo)
{
    // One section is enough to make this no first start. The chart has none, yet it goes to the
    // default position 10, 10 and not beside the main window as it does without a file.
    writeIni("[Window2]\r\nTop=10\r\nLeft=10\r\n");
    start();
    EXPECT_EQ(sideBar.pos(), QPoint(10, 10));
    EXPECT_EQ(graph.pos(), QPoint(10, 10)) << "a record of its own, at its default";
}

TEST_F(WindowManagerTest, TheMenuHasEveryEntryInItsPlace)
{
    // Entry texts by menu, in order; "-" is a separator.
    const QStringList expected = {
        "PopupMenu1: Show main window | - | Windows | - | Exit",
        "Sidebars1: Main window | Graph | Viz-E-Divuv | Recover lost windows | Save window settings",
        "Mainwindow1: Stay on top | Show / hide",
        "Sidebar1: Stay on top | Show / hide",
        "VizEDivuv1: Stay on top | Show / hide",
    };
    QStringList actual;
    QList<QMenu*> menus{windows().PopupMenu1()};
    // Qt lists the submenus in the order in which they were added to their parents, so the
    // expected list also depends on how the menu is built.
    menus += windows().PopupMenu1()->findChildren<QMenu*>();
    for (QMenu* menu : menus) {
        QStringList texts;
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
        actual << menu->objectName() + ": " + texts.join(" | ");
    }
    EXPECT_EQ(actual, expected);
    // start() has not run here, so these are the marks before a file is read.
    for (const char* name : {"Stayontop1", "Stayontop2", "Stayontop3"}) {
        EXPECT_TRUE(entry(name)->isCheckable()) << name;
        EXPECT_FALSE(entry(name)->isChecked()) << name;
    }
}

TEST_F(WindowManagerTest, TheCheckMarksComeFromTheFile)
{
    // Window1 is the main window and belongs to Stayontop3, Window3 is the chart and belongs to
    // Stayontop1. Window2 is left out, so its mark must stay off.
    writeIni("[Window1]\r\nStayOnTop=1\r\n[Window3]\r\nStayOnTop=1\r\n");
    start();
    EXPECT_TRUE(entry("Stayontop3")->isChecked());
    EXPECT_FALSE(entry("Stayontop2")->isChecked());
    EXPECT_TRUE(entry("Stayontop1")->isChecked());
    EXPECT_TRUE(graph.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(LogPane, NewLinesScrollIntoViewUnlessTheUserScrolledUp)
{
    LogPane pane;
    pane.resize(433, 65);
    QScrollBar* bar = pane.verticalScrollBar();
    // An empty scroll range has value and maximum both at 0, so the second condition keeps a pane
    // with nothing to scroll from passing as scrolled to its end.
    const auto atEnd = [bar] { return bar->value() == bar->maximum() && bar->maximum() > 0; };

    // Far more lines than fit into a pane 65 pixels high, all added before it is first shown.
    for (int i = 0; i < 50; ++i) pane.AppendLine(QStringLiteral("hidden %1").arg(i));
    pane.show();
    EXPECT_TRUE(atEnd()) << "lines written while in the tray are in view when it comes back";

    pane.AppendLine("shown");
    EXPECT_TRUE(atEnd());

    bar->setValue(3); // the user scrolls up to read
    pane.AppendLine("while reading");
    // The new line must leave the position alone while the user reads further up. Scrolling back
    // to the end, as below, is enough to make the pane follow again.
    EXPECT_EQ(bar->value(), 3);
    EXPECT_FALSE(pane.Follows());

    bar->setValue(bar->maximum()); // and back down
    pane.AppendLine("following again");
    EXPECT_TRUE(atEnd());
}

} // namespace
