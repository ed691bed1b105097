// What the desktop program shows through the desktop's notification service,
// against a stand-in service on a private session bus: the start balloon,
// withdrawn once the UPS is connected, and the notices of power events.
#include "support/FakeSerialLine.h"
#include "support/PrivateBus.h"
#include "support/StandInNotifications.h"
#include "support/WaitFor.h"
#include "windows/MainFormU.h"
#include "windows/TrayIcon.h"
#include "windows/WindowManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

class DesktopNotices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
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
        line.setValue("vAa", "0");
    }
    void TearDown() override
    {
        QDBusConnection standInBus(kStandInConnection);
        standInBus.unregisterService(kNotificationsService);
        standInBus.unregisterObject(kNotificationsPath);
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

    QSignalSpy polls(&form.monitor(), &Monitor::pollFinished);
    ASSERT_TRUE(WaitFor([&] { return polls.count() >= 1; }));
    line.setValue("vAa", "512");
    ASSERT_TRUE(WaitFor([&] { return standIn.notified.size() == 2; }));
    EXPECT_EQ(summaries().value(1), "UPS status changed: From \"Normal operation\" to \"Input ok, On Battery\"");
    EXPECT_EQ(standIn.notified[1].replacesId, 0u) << "a power event is no start balloon";
    EXPECT_EQ(standIn.closed.size(), 1u);
    form.Exit1Click();
}

} // namespace
