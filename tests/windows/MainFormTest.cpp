// The main window over an in-memory line: what it shows, how it applies the
// configuration file, and that its pages and close box keep to their rules.
#include "MainWindowFixture.h"
#include "support/WaitFor.h"
#include "windows/AutoSizeLabel.h"
#include "windows/ErrorBoxes.h"
#include "windows/GraphFormU.h"
#include "windows/LogPane.h"
#include "windows/MainFormU.h"
#include "windows/ProgramSettingsPage.h"
#include "windows/SideBarFormU.h"
#include "windows/StatusPage.h"
#include "windows/StatusPageTexts.h"
#include "windows/TrayIcon.h"
#include "windows/UpsSettingsPage.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class MainFormTest : public MainWindowFixture {
protected:
    // Gives the in-memory line a model name on top of what the shared fixture sets up; the
    // start-up test below finds it again on the Status page.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        line.setValue("vDM", "Kavrin 1500");
    }
};

// start() is not called here, so these are the texts the window has from its construction alone.
TEST_F(MainFormTest, FrameAndInitialTexts)
{
    EXPECT_EQ(form.size(), QSize(457, 447));
    EXPECT_EQ(form.Sheet1()->count(), 3);
    EXPECT_EQ(form.Sheet1()->tabText(0), "Status");
    EXPECT_EQ(form.Sheet1()->tabText(1), "Program Settings");
    EXPECT_EQ(form.Sheet1()->tabText(2), "UPS Settings");
    EXPECT_EQ(form.Sheet1()->tabPosition(), QTabWidget::West);
    EXPECT_EQ(form.logPane()->toPlainText(), "log");
    // Before the first reading every value reads as a missing one, never as
    // the name of its label.
    for (const char* name : {"lblManufacturer", "lblBStatus", "lblBVolt", "lblRuntime", "lblOLoad", "lblVoltIn"})
        EXPECT_EQ(form.statusPage()->value(name), "N/A") << name;
    EXPECT_EQ(form.statusPage()->lblEvent()->text(), "N/A");
    for (const char* box : {"SBCapa", "SModem"}) {
        const auto* edit = form.findChild<QLineEdit*>(box);
        ASSERT_TRUE(edit) << box;
        EXPECT_EQ(edit->text(), "") << box;
        EXPECT_EQ(edit->placeholderText(), "N/A") << box;
    }
    EXPECT_EQ(form.statusPage()->lblStatus()->text(), "Idle");
    // A single ampersand in a button's text marks a shortcut letter, so it is doubled to appear as
    // one.
    EXPECT_EQ(form.settingsPage()->btnSaveINI()->text(), "Save all settings && Reconnect");
    EXPECT_FALSE(form.findChild<QLineEdit*>("TX")->isEnabled());
}

TEST_F(MainFormTest, StartWithoutIniUsesDefaultsAndCreatesNoFile)
{
    start();
    // Defaults are applied in memory only; the event log is the file that a first start does leave
    // behind.
    EXPECT_FALSE(QFile::exists(iniPath()));
    EXPECT_EQ(form.settingsPage()->COM()->text(), "COM1");
    EXPECT_EQ(form.settingsPage()->UpdateInterval()->text(), "1");
    EXPECT_EQ(form.settingsPage()->SystemShutDownDelay()->text(), "150");
    EXPECT_FALSE(form.settingsPage()->SystemShutDownEnabled()->isChecked());
    EXPECT_EQ(line.RTOExtraDelayTime(), 100);
    EXPECT_EQ(line.WTOCharDelayTime(), 43);
    EXPECT_EQ(form.currentPage(), Page::Status);
    EXPECT_EQ(form.statusPage()->value("lblModel"), "Kavrin 1500");
    EXPECT_TRUE(form.logPane()->toPlainText().contains(": Program started"));
    EXPECT_TRUE(QFile::exists(dir.filePath("eventlog.txt")));
}

TEST_F(MainFormTest, TrackBarsClampTheFileAndStoreTheClampedValue)
{
    // Both delays lie outside their bars: 900 is above the top of 500 and -5 below the bottom of
    // 0. The bar's value, not the file's, must reach the line and the settings, so that bar, port
    // and settings agree.
    writeIni("[COMM]\r\nExtraDelay=900\r\nCharDelay=-5\r\nPort=pts/77\r\n");
    start();
    EXPECT_EQ(form.settingsPage()->ExtraDelay()->value(), 500);
    EXPECT_EQ(line.RTOExtraDelayTime(), 500);
    EXPECT_EQ(line.WTOExtraDelayTime(), 500);
    EXPECT_EQ(program.Config().settings.ExtraDelay, 500);
    EXPECT_EQ(program.Config().settings.CharDelay, 0);
    EXPECT_EQ(line.CommPort(), "pts/77");
    // The bars show no number: their tooltips tell the value, also one set
    // from the file with the bars' signals blocked.
    EXPECT_EQ(form.settingsPage()->ExtraDelay()->toolTip(), "500 ms");
    EXPECT_EQ(form.settingsPage()->CharDelay()->toolTip(), "0 µs per character");
    form.settingsPage()->CharDelay()->setValue(60);
    EXPECT_EQ(form.settingsPage()->CharDelay()->toolTip(), "60 µs per character");
}

TEST_F(MainFormTest, OtherPagesCannotBeChosenBeforeTheDeferredStart)
{
    // FormCreate alone leaves the program between creation and its deferred start; the
    // shutdownTick call further down runs that start by hand instead of waiting for a timer.
    form.FormCreate();
    EXPECT_EQ(form.currentPage(), Page::ProgramSettings);
    EXPECT_FALSE(form.Sheet1()->isTabEnabled(0));
    EXPECT_FALSE(form.Sheet1()->isTabEnabled(2));
    // Asks for the Status page from code, as a click on a disabled tab would do nothing anyway;
    // the page must still not change.
    form.Sheet1()->setCurrentIndex(0);
    EXPECT_EQ(form.currentPage(), Page::ProgramSettings);
    form.monitor().shutdownTick();
    EXPECT_TRUE(form.Sheet1()->isTabEnabled(2));
}

TEST_F(MainFormTest, PollFillsTheStatusPageAndTheStatusFile)
{
    line.setValue("vI0U", "230");
    // The line reports the frequency in tenths, so 500 is shown as 50.0 Hz.
    line.setValue("vI0f", "500");
    line.setValue("vAa", "0");
    start();
    // The window belongs to the fixture and outlives this test body. With this object as the
    // connection's context, the connection ends with the body, and no later poll can write to the
    // local flag.
    QObject done;
    bool polled = false;
    QObject::connect(&form.monitor(), &Monitor::pollFinished, &done, [&] { polled = true; });
    ASSERT_TRUE(WaitFor([&] { return polled; }, 5000));
    EXPECT_EQ(form.statusPage()->value("lblVoltIn"), "230V @ 50.0 Hz");
    EXPECT_EQ(form.statusPage()->lblEvent()->text(), "Normal operation");
    // QRect::right() is the last column inside the rectangle, hence the + 1 to get the edge. The
    // edge has to stay at 422 whatever the width of the text.
    EXPECT_EQ(form.statusPage()->lblEvent()->geometry().right() + 1, 422); // right-aligned
    EXPECT_TRUE(QFile::exists(dir.filePath("statuslog.csv")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainFormTest, SaveWithANonIntegerDelayReportsAndDoesNotReconnect)
{
    // The comment and the missing keys matter: a save that wrote even one setting, or tidied the
    // file, would change these bytes.
    const QByteArray before = "; by hand\r\n[COMM]\r\nPollDelay=1\r\n";
    writeIni(before);
    start();
    // Drops the handshake that start() sent, so that anything found in the list later comes from
    // the save.
    line.sent.clear();
    form.settingsPage()->SystemShutDownDelay()->setText("abc");
    form.settingsPage()->btnSaveINI()->click();
    // value(0) gives an empty string when no error was reported, so the check fails cleanly
    // instead of reading past the end of the list.
    EXPECT_EQ(errors.value(0), "'abc' is not a valid integer value");
    EXPECT_TRUE(line.sent.isEmpty()); // no handshake
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before); // the refused save wrote none of its keys
}

TEST_F(MainFormTest, SaveAndReconnectWritesTheFileAndRunsTheHandshakeAgain)
{
    start();
    form.settingsPage()->COM()->setText("ttyUSB0123456");
    // setText does not move the keyboard focus, so the signal for leaving the box is sent by hand.
    // For the interval below, that step is what turns -7 into 0.
    emit form.settingsPage()->COMExit();
    form.settingsPage()->UpdateInterval()->setText("-7");
    emit form.settingsPage()->UpdateIntervalExit();
    EXPECT_EQ(form.settingsPage()->UpdateInterval()->text(), "0");
    line.sent.clear();
    form.settingsPage()->btnSaveINI()->click();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(line.sent.value(0), "?\r");
    // The name typed has 13 characters. The box shows ten after the save because the reconnect
    // reads the settings back and puts them on the page again.
    EXPECT_EQ(form.settingsPage()->COM()->text(), "ttyUSB0123"); // read back, cut to 10
    EXPECT_EQ(form.currentPage(), Page::Status);
}

TEST_F(MainFormTest, CloseBoxOnlyHidesAndExitLogsProgramExit)
{
    start();
    form.show();
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.logPane()->toPlainText().contains("Program Exit"));
    // Closing the window must not stop the watching of the UPS: the port stays open until
    // Exit1Click closes it and writes the exit line to the log.
    EXPECT_TRUE(line.Active());
    form.Exit1Click();
    EXPECT_FALSE(line.Active());
    EXPECT_TRUE(form.logPane()->toPlainText().contains(": Program Exit"));
}

TEST_F(MainFormTest, StayOnTopFromTheFileKeepsTheMainWindowAndThePoll)
{
    start();
    form.show();
    ASSERT_TRUE(form.monitor().DelayTimer().Enabled());
    writeIni("[Window1]\r\nStayOnTop=1\r\n");
    form.monitor().connectToUps(); // a reconnect reads the file again
    // Qt hides a window when its flags change, so the program has to show it again after setting
    // this one. The two checks below make sure that this neither loses the window nor stops the
    // timer behind the polls.
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.monitor().DelayTimer().Enabled());
}

TEST_F(MainFormTest, EveryLabelThatThePollWritesExistsOnTheStatusPage)
{
    // A name with no label behind it would drop its value silently.
    for (const StatusLabelText& label : StatusPageTexts(TUpsReadings{})) {
        const auto* found = form.statusPage()->findChild<AutoSizeLabel*>(label.labelName);
        EXPECT_NE(found, nullptr) << label.labelName.toStdString();
    }
}

TEST_F(MainFormTest, MovingADelayBarWhileRunningChangesTheOpenPort)
{
    start();
    ASSERT_TRUE(line.Active());
    // The one extra delay goes to both the read and the write timeout of the port, and into the
    // settings, so the next save keeps it. The character delay below reaches both timeouts
    // likewise.
    form.settingsPage()->ExtraDelay()->setValue(300);
    EXPECT_EQ(line.RTOExtraDelayTime(), 300);
    EXPECT_EQ(line.WTOExtraDelayTime(), 300);
    form.settingsPage()->CharDelay()->setValue(80);
    EXPECT_EQ(line.RTOCharDelayTime(), 80);
    EXPECT_EQ(line.WTOCharDelayTime(), 80);
    EXPECT_EQ(program.Config().settings.ExtraDelay, 300);
    EXPECT_TRUE(line.Active()); // no reconnect
}

TEST_F(MainFormTest, TheOtherWindowsFollowTheirSavedVisibility)
{
    // Gauge panel hidden, chart shown by their records; the main window hidden.
    writeIni("[Window1]\r\nVisible=0\r\n[Window2]\r\nVisible=0\r\n[Window3]\r\nVisible=1\r\n");
    TGraphForm graph;
    TSideBarForm sideBar;
    // The windows are attached before start(), which is the step that applies their saved records.
    form.attachWindows(&graph, &sideBar);
    // The three flags of a step are the visibility expected afterwards of the main window, the
    // chart and the gauge panel, in that order. Showing or closing the main window changes the
    // first flag and leaves the other two as the records set them.
    const QList<VisibilityStep> steps = {
        {"start-up", [&] { start(); }, false, true, false},
        {"Show main window", [&] { form.Show1Click(); }, true, true, false},
        {"close box: the main window hides, the others keep their records", [&] { form.close(); }, false,
         true, false},
    };
    walk(steps, graph, sideBar);
}

TEST_F(MainFormTest, ConfirmationDefaultsToYesAndOnlyYesGoesOn)
{
    struct Case {
        const char* name;
        int key;
        bool goesOn;
    };
    const Case cases[] = {
        {"Enter takes the default", Qt::Key_Return, true},
        {"Escape", Qt::Key_Escape, false},
        {"N", Qt::Key_N, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Confirm does not return until the box is answered, so the key press is queued beforehand
        // and runs inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = form.findChild<QMessageBox*>();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, static_cast<Qt::Key>(c.key));
        });
        EXPECT_EQ(form.Confirm("Switch the UPS off?"), c.goesOn);
    }
}

// Needs no main window: a bare widget as parent is enough, and Show returns at once, so several
// boxes can be open together.
TEST(ErrorBoxes, OneBoxPerDistinctTextWhileItIsOpen)
{
    QWidget parent;
    ErrorBoxes boxes(&parent);
    boxes.Show("disk full");
    boxes.Show("port gone");
    boxes.Show("disk full"); // the next poll fails the same way
    EXPECT_EQ(boxes.OpenTexts(), (QStringList{"disk full", "port gone"}));
    for (QMessageBox* box : parent.findChildren<QMessageBox*>())
        if (box->text() == "disk full") box->close();
    // A closed box is deleted through a posted event, and no event loop runs here to deliver it.
    // Sending the deferred deletions by hand makes the box really go before the same text is shown
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    boxes.Show("disk full"); // closed by the user: it may come again
    // The text shown again now stands last: it got a new box and did not take back its old place.
    EXPECT_EQ(boxes.OpenTexts(), (QStringList{"port gone", "disk full"}));
}

TEST_F(MainFormTest, TheLogPaneKeepsItsLastLinesOnly)
{
    // A hundred lines more than the pane holds: the oldest number left is then 101, and the text
    // the pane started with is gone too.
    for (int i = 1; i <= LogPane::kMaxLines + 100; ++i) form.AppendLogLine(QString::number(i));
    const QStringList lines = form.logPane()->toPlainText().split('\n');
    EXPECT_EQ(lines.size(), LogPane::kMaxLines);
    EXPECT_EQ(lines.last(), QString::number(LogPane::kMaxLines + 100));
}

TEST_F(MainFormTest, UpsSettingsPageControlsSitWhereDesigned)
{
    UpsSettingsPage* page = form.upsSettingsPage();
    ASSERT_EQ(form.Sheet1()->widget(2), page);
    EXPECT_EQ(form.Sheet1()->tabText(2), "UPS Settings");
    // Page coordinates: the left column's panel sits at 8, 8.
    const auto placed = [page](QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
    struct Case {
        QWidget* control;
        QRect at;
    };
    const Case cases[] = {
        {page->SVoltage(), {16, 16, 73, 65}},   {page->SFreq(), {96, 16, 73, 65}},
        {page->SBuzzer(), {176, 16, 73, 65}},   {page->SBCapa(), {168, 120, 49, 21}},
        {page->SModem(), {24, 176, 217, 21}},   {page->bSSave(), {16, 272, 235, 25}},
        {page->Button2(), {280, 24, 33, 25}},   {page->StartUpDelay(), {380, 24, 37, 21}},
        {page->Button3(), {280, 104, 33, 25}},  {page->ShutDownDelay(), {380, 104, 37, 21}},
        {page->Button4(), {280, 160, 33, 25}},  {page->RebootDelay(), {380, 160, 37, 21}},
        {page->Button1(), {280, 216, 137, 25}}, {page->Button5(), {280, 248, 137, 25}},
    };
    for (const Case& c : cases) EXPECT_EQ(placed(c.control), c.at) << c.control->objectName().toStdString();
    // For these two only the corner is fixed; their width and height are not part of the check.
    EXPECT_EQ(page->SNumReceptacles()->mapTo(page, QPoint(0, 0)), QPoint(24, 216));
    EXPECT_EQ(page->SAutoRestart()->mapTo(page, QPoint(0, 0)), QPoint(128, 240));
    EXPECT_EQ(page->lblTestStatus()->text(), "none");
    EXPECT_EQ(page->RebootDelay()->text(), "10");
    // The delay captions end before their boxes, whatever the font.
    for (QLabel* caption : page->findChildren<QLabel*>()) {
        if (!QStringList{"Delay secs:", "Boot delay", "secs:"}.contains(caption->text())) continue;
        // The captions have to fit between the OK buttons, which end at 280 + 33 = 313, and the
        // boxes, which begin at 380. The last caption column may be 377 at most, which keeps two
        // columns free before the box.
        const QRect at = placed(caption);
        EXPECT_LT(at.right() + 2, 380) << caption->text().toStdString() << " touches its box";
        EXPECT_GT(at.left(), 313) << caption->text().toStdString() << " runs into the OK button";
        // A label narrower than its text would pass the two position checks and still show a
        // clipped caption, so the text is measured in the label's own font.
        EXPECT_EQ(QFontMetrics(caption->font()).horizontalAdvance(caption->text()) <= at.width(), true)
            << caption->text().toStdString() << " is cut";
    }
    EXPECT_TRUE(page->SShutdownS()->isChecked());
    // -1 means that no choice is marked, which is right as long as nothing has been read from the
    // UPS.
    EXPECT_EQ(page->SBuzzer()->itemIndex(), -1);
}

TEST_F(MainFormTest, UpsSettingsPageReadsEachTimeItComesOnScreen)
{
    // Raw answers that the page has to translate: 240 selects the voltage choice with index 2,
    // 1234 is in tenths and shows as 123.4, and the -1 appears unchanged as the shutdown delay.
    line.setValue("vFc", "240");
    line.setValue("vFk", "1234");
    line.setValue("vZ0d", "NA");
    line.setValue("vCn", "4");
    line.setValue("vCa", "1");
    line.setValue("vCb", "-1");
    // This one is a command ending in an exclamation mark, not a query for a value, so it gets a
    // scripted reply of its own.
    line.setReply("vCC8193360!", {{QByteArray("vCC8193360\r")}});
    start();
    form.show();
    // Counts a single query that a read of the page sends once, so the number of these equals the
    // number of reads.
    const auto reads = [this] { return line.sent.count("vFd?\r"); };
    UpsSettingsPage* page = form.upsSettingsPage();
    form.Sheet1()->setCurrentIndex(2); // the read runs as the page comes on screen
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(page->SVoltage()->itemIndex(), 2);
    EXPECT_EQ(page->SFreq()->itemIndex(), -1); // "1" is no frequency
    EXPECT_EQ(page->SBuzzer()->itemIndex(), 0);
    EXPECT_EQ(page->SBCapa()->text(), "123.4");
    EXPECT_FALSE(page->SModem()->isEnabled());
    EXPECT_EQ(page->SNumReceptacles()->text(), "4");
    EXPECT_TRUE(page->SShutdownO()->isChecked());
    EXPECT_EQ(page->ShutDownDelay()->text(), "-1");
    EXPECT_TRUE(form.logPane()->toPlainText().contains("Reading UPS Settings..."));
    EXPECT_TRUE(page->bSSave()->isEnabled());

    // Hidden to the tray and back on the same page: not a new showing.
    form.hide();
    // The current tab is still the same one, so the page becoming visible with its window must not
    // be taken for a choice of the page. Only the change of tabs below causes a second read.
    form.show();
    EXPECT_EQ(reads(), 1);
    form.Sheet1()->setCurrentIndex(0);
    form.Sheet1()->setCurrentIndex(2);
    EXPECT_EQ(reads(), 2);
    form.hide();
}

// "Network server" and a save switch the readings' source: the serial port is
// left alone, and the UPS Settings page says where the UPS is served.
TEST_F(MainFormTest, ChoosingANetworkServerSwitchesTheSourceAndTheUpsSettingsPageSaysWhere)
{
    start();
    form.show();
    ProgramSettingsPage* settings = form.settingsPage();
    settings->SourceServer()->click();
    // Typing adds to whatever the box holds, so the exact server text expected in the file also
    // shows that the box began empty.
    QTest::keyClicks(settings->FollowServer(), "127.0.0.1:1"); // nothing listens there
    line.sent.clear();
    settings->btnSaveINI()->click();
    EXPECT_TRUE(errors.isEmpty());
    // Following tells which source is chosen, not whether a server answered, so it holds although
    // nobody listens at this port.
    EXPECT_TRUE(form.program().monitor().Following());
    EXPECT_TRUE(line.sent.isEmpty()); // no handshake on the serial port
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The UPS name was not typed in this test: it comes from the default, and the page's text
    // below joins it to the server with an at sign.
    EXPECT_TRUE(ini.readAll().contains("[Follow]\r\nServer=127.0.0.1:1\r\nUpsName=kavrin\r\n"));

    form.Sheet1()->setCurrentIndex(2);
    UpsSettingsPage* page = form.upsSettingsPage();
    EXPECT_TRUE(page->lblServedBy()->isVisible());
    EXPECT_EQ(page->lblServedBy()->text(), "UPS served by kavrin@127.0.0.1:1: its settings are changed there.");
    EXPECT_FALSE(page->bSSave()->isEnabled());
    EXPECT_FALSE(page->Button1()->isEnabled());
    EXPECT_EQ(line.sent.count("vFd?\r"), 0); // no read of the UPS's settings

    form.Sheet1()->setCurrentIndex(1);
    settings->SourceSerial()->click();
    settings->btnSaveINI()->click();
    EXPECT_FALSE(form.program().monitor().Following());
    // The list was last cleared before the first save and nothing has gone out on the port since,
    // so the handshake must be its first entry.
    EXPECT_EQ(line.sent.value(0), "?\r"); // the handshake on the serial port again
    form.Sheet1()->setCurrentIndex(2);
    EXPECT_FALSE(page->lblServedBy()->isVisible());
    EXPECT_TRUE(page->bSSave()->isEnabled());
    form.hide();
}

TEST_F(MainFormTest, UpsSettingsPageBusyAndTestLooks)
{
    UpsSettingsPage* page = form.upsSettingsPage();
    // The page is told about the task directly, with no command on the line, so this checks the
    // look of the buttons alone.
    page->ShowUpsBusy(UpsTask::SystemTest);
    for (QPushButton* b :
         {page->bSSave(), page->Button2(), page->Button3(), page->Button4(), page->Button5()})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(page->Button1()->isEnabled()); // pressed again, it leaves the wait
    // The end of a task has to give the buttons back, or the page would stay locked after the
    // first test.
    page->ShowUpsBusy(UpsTask::None);
    EXPECT_TRUE(page->Button5()->isEnabled());

    struct Case {
        TestLook look;
        const char* text;
        QColor colour;
    };
    const Case cases[] = {{TestLook::Running, "Please wait...", QColor(255, 255, 0)},
                          {TestLook::Passed, "SYS PASSED", QColor(0, 128, 0)},
                          {TestLook::Failed, "BAT FAILED ", QColor(255, 0, 0)}};
    for (const Case& c : cases) {
        page->ShowTestStatus(c.look, c.text);
        // Compared to the letter, so the blank at the end of the failure text has to survive. The
        // colour is looked up as WindowText, the palette role a label draws its text with.
        EXPECT_EQ(page->lblTestStatus()->text(), c.text);
        EXPECT_EQ(page->lblTestStatus()->palette().color(QPalette::WindowText), c.colour);
    }
}

TEST_F(MainFormTest, PagesLookAsDesigned)
{
    // Pictures for a person to compare with the layout tables.
    const QByteArray shots = qgetenv("KAVRIN_SHOTS");
    // Skipping keeps an ordinary run from writing pictures and shows in the results that nothing
    // was checked here.
    if (shots.isEmpty()) GTEST_SKIP() << "set KAVRIN_SHOTS=<folder> to save the pages as PNG";
    // The other tabs stay disabled until the program has started, so the pages can only be gone
    // through after this.
    start();
    for (int i = 0; i < form.Sheet1()->count(); ++i) {
        form.Sheet1()->setCurrentIndex(i);
        // grab() paints the window into a picture without its having to be on screen; the page
        // index becomes part of the file name, so the pages do not overwrite each other.
        form.grab().save(
            QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("mainform-page%1.png").arg(i)));
    }
}

} // namespace
