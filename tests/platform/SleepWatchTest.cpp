// logind's word that the computer sleeps, heard on a private bus with a
// stand-in logind; the system bus address leads nowhere.
#include "platform/SleepWatch.h"
#include "platform/LogindPowerOff.h"
#include "support/NoLoginManager.h"
#include "support/PrivateBus.h"
#include "support/StandInLogin1.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr auto kImpostorConnection = "impostor";

class SleepWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = bus.start();
        if (!why.isEmpty()) GTEST_SKIP() << "no private D-Bus: " << why.toStdString();
        qputenv(LogindPowerOff::kTestBusVariable, bus.address().toUtf8());
        const QString notRegistered = standIn.registerOn(bus.address());
        ASSERT_TRUE(notRegistered.isEmpty()) << notRegistered.toStdString();
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(kStandInLogin1Connection);
        QDBusConnection::disconnectFromBus(kImpostorConnection);
        NoLoginManager{};
    }

    // Every kind of word heard so far, in order.
    QStringList heard(const SleepWatch& watch)
    {
        QObject::connect(&watch, &SleepWatch::goingToSleep, &context, [this] { words << "sleep"; });
        QObject::connect(&watch, &SleepWatch::resumed, &context, [this] { words << "resumed"; });
        return words;
    }

    PrivateBus bus;
    StandInLogin1 standIn;
    QObject context;
    QStringList words;
};

TEST_F(SleepWatchTest, HearsLogindAnnounceTheSleepAndTheResume)
{
    SleepWatch watch;
    ASSERT_TRUE(watch.Watching()) << watch.Problem().toStdString();
    heard(watch);

    standIn.announceSleep(true);
    standIn.announceSleep(false);
    ASSERT_TRUE(WaitFor([&] { return words.size() == 2; }));
    EXPECT_EQ(words.join(' ').toStdString(), "sleep resumed");
}

// Pausing the monitoring at will would be a way around the shutdown: the same
// signal from any other program on the bus is not heard.
TEST_F(SleepWatchTest, AnotherSenderOfTheSignalIsNotHeard)
{
    SleepWatch watch;
    heard(watch);
    QDBusConnection impostor = QDBusConnection::connectToBus(bus.address(), kImpostorConnection);
    ASSERT_TRUE(impostor.isConnected());
    QDBusMessage fake = QDBusMessage::createSignal(kLogin1Path, kLogin1Interface, "PrepareForSleep");
    fake << true;
    ASSERT_TRUE(impostor.send(fake));
    // A call answered after the fake went out: the bus has passed it on.
    ASSERT_TRUE(impostor.interface()->isServiceRegistered(kLogin1Service).value());

    standIn.announceSleep(false);
    ASSERT_TRUE(WaitFor([&] { return !words.isEmpty(); }));
    EXPECT_EQ(words.join(' ').toStdString(), "resumed");
}

// logind waits for the lock before the computer sleeps: it is let go only
// once the program has done what it does before a sleep.
TEST_F(SleepWatchTest, HoldsADelayLockUntilTheSleepIsHandledAndTakesItAgainAfterTheResume)
{
    SleepWatch watch;
    ASSERT_TRUE(WaitFor([&] { return watch.HoldsDelayLock(); }));
    EXPECT_EQ(standIn.inhibits.join('|').toStdString(), "sleep delay");
    EXPECT_TRUE(standIn.lockHeld());
    std::optional<bool> heldWhileHandled;
    QObject::connect(&watch, &SleepWatch::goingToSleep, &context,
                     [&] { heldWhileHandled = standIn.lockHeld(); });

    standIn.announceSleep(true);
    ASSERT_TRUE(WaitFor([&] { return !standIn.lockHeld(); }));
    EXPECT_EQ(heldWhileHandled, true);

    standIn.announceSleep(false);
    ASSERT_TRUE(WaitFor([&] { return watch.HoldsDelayLock(); }));
    EXPECT_EQ(standIn.inhibits.size(), 2);
    EXPECT_TRUE(standIn.lockHeld());
}

TEST_F(SleepWatchTest, NoBusIsNoWatchAndSaysWhy)
{
    qputenv(LogindPowerOff::kTestBusVariable, bus.unusedAddress().toUtf8());
    SleepWatch watch;
    EXPECT_FALSE(watch.Watching());
    EXPECT_TRUE(watch.Problem().startsWith("no system bus: ")) << watch.Problem().toStdString();
}

} // namespace
