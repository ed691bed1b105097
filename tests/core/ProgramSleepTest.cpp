// The program while the computer sleeps, told by a stand-in logind on a
// private bus: the UPS on a scripted serial line, or a server followed over
// loopback. The clock beneath the limits jumps an hour over the sleep, as a
// clock that counts it would.
#include "core/Program.h"
#include "platform/LogindPowerOff.h"
#include "support/FakeSerialLine.h"
#include "support/Files.h"
#include "support/NoLoginManager.h"
#include "support/PrivateBus.h"
#include "support/RecordingPowerOff.h"
#include "support/RecordingView.h"
#include "support/ScriptedProgram.h"
#include "support/StandInLogin1.h"
#include "support/WaitFor.h"
#include "upslink/Identification.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kAnHourMs = 3600 * 1000;

// On battery a count of 600 s runs; the limits of 30 s on battery and 20 s
// of silence would each power the computer off if the hour asleep counted.
constexpr auto kOnBatteryIni = "[COMM]\r\nPort=ttyUSB0\r\n[Main]\r\nSystemShutDownEnabled=1\r\n"
                               "SystemShutDownDelay=600\r\n[Policy]\r\nMaxSecondsOnBattery=30\r\n"
                               "LostOnBatterySeconds=20\r\n";

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One program over a scripted UPS, its clock movable.
struct Side : ScriptedProgram<RecordingPowerOff> {
    Side()
    {
        monitor().setClockSource([this] { return QDeadlineTimer::current().deadline() + jumpMs; });
    }

    QString log() const { return QString::fromLatin1(readFile(dir.filePath("eventlog.txt"))); }
    qsizetype logged(const QString& message) const { return log().count(": " + message + "\r\n"); }

    qint64 jumpMs = 0;
};

class ProgramSleeps : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = bus.start();
        if (!why.isEmpty()) GTEST_SKIP() << "no private D-Bus: " << why.toStdString();
        const QString notRegistered = standIn.registerOn(bus.address());
        ASSERT_TRUE(notRegistered.isEmpty()) << notRegistered.toStdString();
    }

    void TearDown() override
    {
        sides.clear();
        QDBusConnection::disconnectFromBus(kStandInLogin1Connection);
        NoLoginManager{};
    }

    // A program made now; only one that hears logind sleeps with the stand-in.
    Side& make(bool hearsLogind = true)
    {
        NoLoginManager{};
        if (hearsLogind) qputenv(LogindPowerOff::kTestBusVariable, bus.address().toUtf8());
        sides.push_back(std::make_unique<Side>());
        return *sides.back();
    }

    void sleep(Side& side)
    {
        standIn.announceSleep(true);
        ASSERT_TRUE(WaitFor([&] { return side.monitor().Asleep(); }));
        // An hour with the lid shut.
        side.jumpMs += kAnHourMs;
    }

    // A UPS on battery, its countdown past its first second.
    void countOnBattery(Side& ups)
    {
        ups.line.setValue("vAa", "512");
        ups.start(kOnBatteryIni);
        const ShutdownCountdown& countdown = ups.monitor().Countdown();
        ASSERT_TRUE(WaitFor([&] { return countdown.Counting() && countdown.Position() >= 1; }, 10000));
    }

    // Nothing that would end in a power-off, at logind or anywhere else.
    void expectNoPowerOff(const Side& side) const
    {
        EXPECT_EQ(side.powerOff.requests, 0);
        EXPECT_TRUE(standIn.calls.isEmpty());
        EXPECT_FALSE(side.log().contains("initiating shutdown")) << side.log().toStdString();
    }

    PrivateBus bus;
    StandInLogin1 standIn;
    std::vector<std::unique_ptr<Side>> sides;
};

TEST_F(ProgramSleeps, TheHourAsleepOnBatteryIsNoLimitAndTheCountGoesOnWithItsSecondsAfterOneHandshake)
{
    Side& ups = make();
    const ShutdownCountdown& countdown = ups.monitor().Countdown();
    ASSERT_NO_FATAL_FAILURE(countOnBattery(ups));

    sleep(ups);
    const int position = countdown.Position();
    const int opens = ups.line.opens;
    const qsizetype sent = ups.line.sent.size();
    EXPECT_FALSE(ups.monitor().ShutdownTimer().isTicking());
    EXPECT_FALSE(ups.monitor().DelayTimer().Enabled());
    const qsizetype callsAsleep = ups.view.calls.size();

    QSignalSpy polls(&ups.monitor(), &Monitor::readingsPolled);
    standIn.announceSleep(false);
    ASSERT_TRUE(WaitFor(
        [&] { return !polls.isEmpty() && !ups.view.calls.mid(callsAsleep).filter("progress:").isEmpty(); },
        10000));
    // The next second of the same count, not a new one or its end.
    EXPECT_EQ(ups.view.calls.mid(callsAsleep).filter("progress:").front(),
              QStringLiteral("progress:%1/600").arg(position + 1));
    EXPECT_TRUE(countdown.Counting());

    EXPECT_EQ(ups.line.opens, opens + 1);
    EXPECT_EQ(ups.line.sent.mid(sent).count("?\r"), kVersionQueries) << "one handshake";
    const QString log = ups.log();
    EXPECT_EQ(ups.logged("System going to sleep"), 1);
    EXPECT_EQ(ups.logged("System resumed"), 1);
    EXPECT_LT(log.indexOf("System going to sleep"), log.indexOf("System resumed"));
    EXPECT_FALSE(log.contains("lost, retrying")) << log.toStdString();
    EXPECT_FALSE(ups.view.calls.contains("silent"));
    expectNoPowerOff(ups);
}

TEST_F(ProgramSleeps, MainsBackAfterTheResumeStopsTheCountBeforeItTicksAgain)
{
    Side& ups = make();
    const ShutdownCountdown& countdown = ups.monitor().Countdown();
    ASSERT_NO_FATAL_FAILURE(countOnBattery(ups));

    sleep(ups);
    const qsizetype callsAsleep = ups.view.calls.size();
    ups.line.setValue("vAa", "0");
    standIn.announceSleep(false);
    ASSERT_TRUE(WaitFor([&] { return !countdown.Counting(); }, 10000));
    const QStringList after = ups.view.calls.mid(callsAsleep);
    EXPECT_EQ(after.filter("progress:"), QStringList{"progress:0/600"});
    EXPECT_TRUE(after.contains("pane:Stopping ShutDownTimer"));
    expectNoPowerOff(ups);
}

// The server dropped its followers while this one slept: after the resume it
// connects anew at once, not after a failed poll and a "lost" line.
TEST_F(ProgramSleeps, AFollowerConnectsAnewToItsServerAfterTheResume)
{
    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    const QByteArray serving = "[COMM]\r\nPort=pts/0\r\n[Network]\r\nPort=" + QByteArray::number(port) +
                               "\r\nUser=follower\r\nPassword=s3cret\r\nEnabled=";
    Side& server = make(false);
    server.start(serving + "1\r\n");
    Side& follower = make();
    follower.start("[COMM]\r\nPort=pts/0\r\n[Follow]\r\nServer=127.0.0.1:" + QByteArray::number(port) +
                   "\r\nUpsName=kavrin\r\nUser=follower\r\nPassword=s3cret\r\n");
    ASSERT_TRUE(follower.monitor().Following());
    // The server's first answer may come before its own first poll: stale.
    ASSERT_TRUE(WaitFor([&] { return follower.monitor().Readings().EventCode.has_value(); }, 10000));

    sleep(follower);
    const qsizetype callsAsleep = follower.view.calls.size();
    for (const char* enabled : {"0", "1"}) {
        const qsizetype lines = server.log().size();
        writeFile(server.dir.filePath("KavrinUPS.ini"), serving + enabled + "\r\n");
        server.program.Reconnect();
        ASSERT_TRUE(WaitFor([&] { return server.log().mid(lines).contains("Network: "); }));
    }
    EXPECT_FALSE(server.monitor().Asleep()) << "only the follower sleeps";

    QSignalSpy polls(&follower.monitor(), &Monitor::readingsPolled);
    standIn.announceSleep(false);
    ASSERT_TRUE(WaitFor([&] { return !polls.isEmpty(); }, 10000));
    EXPECT_TRUE(follower.monitor().Readings().EventCode.has_value());
    EXPECT_EQ(follower.monitor().Answering(), true);
    EXPECT_FALSE(follower.view.calls.mid(callsAsleep).contains("silent"))
        << follower.view.calls.mid(callsAsleep).join('\n').toStdString();
    EXPECT_FALSE(follower.log().contains("lost, retrying")) << follower.log().toStdString();
    EXPECT_EQ(follower.logged("System resumed"), 1);
    EXPECT_EQ(follower.line.opens, 0);
    expectNoPowerOff(follower);
}

} // namespace
