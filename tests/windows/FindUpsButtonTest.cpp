// "Find UPS" on the Program Settings page: the real finder, on a thread of
// its own, over upssim's pseudo-terminals linked into a device folder of the
// test's own; the program's port is the first simulator's.
#include "core/UpsSearch.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"
#include "windows/MainFormU.h"
#include "windows/ProgramSettingsPage.h"

#include "MainWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FindUpsButtonTest : public MainWindowFixture {};

// The program's own port is skipped and said to be; the other UPS goes into
// the box and the settings, for the next save; the button is back on.
TEST_F(FindUpsButtonTest, FillsInThePortThatAnsweredAndLeavesTheProgramsOwn)
{
    UpsSimProcess own{{"--baud", "0", "--trace"}};
    UpsSimProcess other{{"--baud", "0"}};
    ASSERT_TRUE(own.isRunning()) << own.lastError().toStdString();
    ASSERT_TRUE(other.isRunning()) << other.lastError().toStdString();
    QTemporaryDir devices;
    ASSERT_TRUE(QFile::link(own.devicePath(), devices.filePath("ttyUSB0")));
    ASSERT_TRUE(QFile::link(other.devicePath(), devices.filePath("ttyUSB1")));
    writeIni("[COMM]\r\nPort=" + own.portName().toLatin1() + "\r\n");
    start();
    ASSERT_TRUE(line.Active());

    ProgramSettingsPage& page = *form.settingsPage();
    auto* search = page.findChild<UpsSearch*>();
    ASSERT_NE(search, nullptr);
    search->setPlaces({devices.path(), devices.filePath("no-tty"), devices.filePath("no-lock")});
    page.btnFindUps()->click();
    EXPECT_FALSE(page.btnFindUps()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return page.btnFindUps()->isEnabled(); }, 10000));

    EXPECT_EQ(page.COM()->text(), "ttyUSB1");
    EXPECT_EQ(program.Config().settings.Port, "ttyUSB1");
    const QString log = form.findChild<QPlainTextEdit*>("log")->toPlainText();
    const QString dev = devices.path();
    for (const QString& expected :
         {dev + "/ttyUSB0: the port this program watches the UPS on, not probed (disconnect first)",
          dev + "/ttyUSB1: Kavrin UPS, protocol 4.06 3.00, model Kavrin Online 1000",
          QStringLiteral("Port set to ttyUSB1: \"Save all settings & Reconnect\" puts it to use.")})
        EXPECT_TRUE(log.contains(expected)) << log.toStdString();
    EXPECT_TRUE(own.receivedCommands().isEmpty()) << own.receivedCommands().join(' ').toStdString();
}

} // namespace
