// What the desktop program shows through the desktop's notification service,
// against a stand-in service on a private session bus: the start balloon,
// withdrawn once the UPS is connected, and the notices of power events.
#include "support/FakeSerialLine.h"
#include "support/PrivateBus.h"
#include "support/RecordingPowerOff.h"
#include "support/StandInNotifications.h"
#include "support/WaitFor.h"
#include "windows/MainFormU.h"
#include "windows/ProgramSettingsPage.h"
#include "windows/StatusPage.h"
#include "windows/TrayIcon.h"
#include "windows/WindowManager.h"

#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

class DesktopNotices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An empty reason means that the bus runs. Otherwise the reason is kept for SetUp, which
        // skips each test with it.
        bus.emplace();
        why = bus->start();
        // Before anything opens the session bus: the program's own
        // connection must lead to the private one, not to the user's desktop.
        if (why.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    }
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(kStandInConnection);
        bus.reset();
    }
    void SetUp() override
    {
        if (!why.isEmpty()) GTEST_SKIP() << "no private D-Bus: " << why.toStdString();
        QDBusConnection standInBus = QDBusConnection::connectToBus(bus->address(), kStandInConnection);
        ASSERT_TRUE(standInBus.registerObject(kNotificationsPath, &standIn, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(standInBus.registerService(kNotificationsService));
        line.actAsAUps();
        // This value is what the program reads as the event code: 0 is normal operation, and the
        // tests switch it to 512 for a mains failure with the battery in use.
        line.setValue("vAa", "0");
    }
    void TearDown() override
    {
        QDBusConnection standInBus(kStandInConnection);
        standInBus.unregisterService(kNotificationsService);
        standInBus.unregisterObject(kNotificationsPath);
    }
    // Called before FormCreate, so that the settings are in place when the form starts up. The
    // program object already exists by then and knows the folder.
    void writeIni(const QByteArray& content)
    {
        QFile ini(dir.filePath("KavrinUPS.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(content);
    }
    QStringList summaries() const
    {
        QStringList out;
        for (const Notified& n : standIn.notified) out << n.summary + ": " + n.body;
        return out;
    }

    static inline std::optional<PrivateBus> bus;
    static inline QString why;
    StandInNotifications standIn;
    QTemporaryDir dir;
    // The order of these members matters. The reference is bound while ownedLine still holds the
    // line, then the pointer is moved into the program, and the form is built on the program last.
    // Afterwards ownedLine is empty and the tests reach the line through the reference.
    std::unique_ptr<FakeSerialLine> ownedLine = std::make_unique<FakeSerialLine>();
    FakeSerialLine& line = *ownedLine;
    Program program{dir.path(), std::move(ownedLine)};
    TMainForm form{program};
};

TEST_F(DesktopNotices, TheStartBalloonIsWithdrawnAndPowerEventsAreShown)
{
    form.FormCreate();
    ASSERT_TRUE(WaitFor([&] { return standIn.notified.size() == 1; }));
    EXPECT_EQ(summaries(), QStringList{"Kavrin: Connecting to UPS, please wait..."});
    EXPECT_EQ(standIn.notified[0].expireTimeout, 20000);

    form.monitor().shutdownTick(); // the deferred start
    ASSERT_TRUE(WaitFor([&] { return standIn.closed.size() == 1; })) << "the balloon stayed";
    EXPECT_EQ(standIn.closed[0], StandInNotifications::kFirstId);

    // One poll has to finish with the value 0 before it is changed. A power event is told as a
    // move from one code to another, and without that poll there would be no "Normal operation" to
    // start from.
    QSignalSpy polls(&form.monitor(), &Monitor::pollFinished);
    ASSERT_TRUE(WaitFor([&] { return polls.count() >= 1; }));
    line.setValue("vAa", "512");
    ASSERT_TRUE(WaitFor([&] { return standIn.notified.size() == 2; }));
    EXPECT_EQ(summaries().value(1), "UPS status changed: From \"Normal operation\" to \"Input ok, On Battery\"");
    // In the notification protocol a replaces id of 0 asks for a new notice, and any other value
    // overwrites the notice with that id.
    EXPECT_EQ(standIn.notified[1].replacesId, 0u) << "a power event is no start balloon";
    EXPECT_EQ(standIn.closed.size(), 1u);
    form.Exit1Click();
}

TEST_F(DesktopNotices, EachKindKeepsItsOwnNoticeThroughAMainsFailureThatEndsInAPowerOff)
{
    writeIni("[Main]\r\nSystemShutDownEnabled=1\r\nSystemShutDownDelay=2\r\n");
    RecordingPowerOff powerOff;
    program.setPowerOff(&powerOff);
    form.FormCreate();
    form.monitor().shutdownTick(); // the deferred start
    ASSERT_TRUE(WaitFor([&] { return standIn.closed.size() == 1; }));
    // Searches from the newest notice back, so a summary that was sent more than once gives its
    // latest sending, and null means that none has come yet.
    const auto notice = [&](const QString& summary) -> const Notified* {
        for (auto n = standIn.notified.rbegin(); n != standIn.notified.rend(); ++n)
            if (n->summary == summary) return &*n;
        return nullptr;
    };
    const auto idOf = [&](const Notified* n) {
        return StandInNotifications::kFirstId + uint(n - standIn.notified.data());
    };

    const QProgressBar& bar = *form.statusPage()->ShutdownProgress();
    line.setValue("vAa", "512");
    ASSERT_TRUE(WaitFor([&] { return notice("Shutdown countdown started"); }, 5000));
    // The text counts down while the bar fills: with a maximum of 10 and a value of 3 it would
    // read "Shutdown in 7 s".
    EXPECT_EQ(bar.format(), QStringLiteral("Shutdown in %1 s").arg(bar.maximum() - bar.value()));
    EXPECT_TRUE(bar.isTextVisible());
    ASSERT_TRUE(WaitFor([&] { return powerOff.requests == 1 && notice("Shutting down now"); }, 10000))
        << summaries().join('\n').toStdString();
    // The three are looked up together once the last has arrived, because pointers into the list
    // may not outlive its growth.
    const Notified* mainsFailed = notice("UPS status changed");
    const Notified* counting = notice("Shutdown countdown started");
    const Notified* poweringOff = notice("Shutting down now");
    ASSERT_TRUE(mainsFailed && counting);
    // None of the three replaced another: each is still on the desktop.
    for (const Notified* n : {mainsFailed, counting, poweringOff}) EXPECT_EQ(n->replacesId, 0u) << n->summary.toStdString();
    EXPECT_EQ(poweringOff->body, "The computer is being powered off.");
    // Urgency 2 is critical and 1 is normal in the notification protocol.
    EXPECT_EQ(poweringOff->hints.value("urgency").toInt(), 2) << "the power-off is critical";
    EXPECT_EQ(counting->hints.value("urgency").toInt(), 1);
    // The bar wraps and asks again; it says the request was made instead.
    const int at = form.monitor().Countdown().Position();
    // A changed position proves that the countdown has ticked on since the request, so the text
    // and the full bar checked next are what later ticks leave standing.
    ASSERT_TRUE(WaitFor([&] { return form.monitor().Countdown().Position() != at; }, 3000));
    EXPECT_EQ(bar.format(), "Power-off requested");
    EXPECT_EQ(bar.value(), bar.maximum());
    // The ids are kept as plain numbers before the power returns and further notices join the
    // list.
    const uint mainsFailedId = idOf(mainsFailed);
    const uint countingId = idOf(counting);

    // The power comes back after the power-off was asked for: each notice
    // replaces its own kind's, and none says the computer stays on.
    line.setValue("vAa", "0");
    ASSERT_TRUE(WaitFor([&] { return notice("Shutdown countdown stopped"); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return notice("UPS status changed") != mainsFailed; }, 5000));
    EXPECT_EQ(notice("Shutdown countdown stopped")->body, "The power-off has already been requested.");
    // The stop notice has another summary than the start notice and still replaces it: what counts
    // is the kind of notice, here the countdown, not its title.
    EXPECT_EQ(notice("Shutdown countdown stopped")->replacesId, countingId);
    EXPECT_EQ(notice("UPS status changed")->replacesId, mainsFailedId);
    for (const Notified& n : standIn.notified) EXPECT_FALSE(n.body.contains("stays on")) << n.body.toStdString();
    EXPECT_EQ(bar.format(), "");
    EXPECT_EQ(bar.value(), 0);
    form.Exit1Click();
}

// Notifications=0 silences the automatic notices, but a press of the test button is an express
// request and must get through.
TEST_F(DesktopNotices, TheTestNoticeShowsAlsoWithTheNoticesOff)
{
    writeIni("[Policy]\r\nNotifications=0\r\n");
    form.FormCreate();
    form.monitor().shutdownTick();
    form.settingsPage()->btnTestNotice()->click();
    // Looks for the notice anywhere in the list, so the test does not depend on what else was
    // shown before it.
    ASSERT_TRUE(WaitFor([&] { return summaries().contains(
                                  "KavrinUPS test notice: Sent by hand, to try the desktop notices and the EventCommand."); }))
        << summaries().join('\n').toStdString();
    form.Exit1Click();
}

} // namespace
