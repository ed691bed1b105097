// Handshake, identification and poll end to end: the monitor on the real
// serial adapter, upssim as the UPS on a pseudo-terminal.
#include "monitoring/Monitor.h"
#include "monitoring/ReadingsPoll.h"
#include "support/RecordingView.h"
#include "support/UpsSimProcess.h"
#include "upslink/QtSerialLine.h"

#include <gtest/gtest.h>

namespace {

class PollOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        settings.port = sim.portName();
        settings.pollIntervalMs = 0; // polls are started by the tests
        settings.extraDelay = 20;    // replies come unpaced; keep the tests quick
        monitor.setConfigReader([this] { return settings; });
        monitor.setEventLog([this](const QString& m) { logged << m; });
    }

    void ups(const QString& command) { ASSERT_TRUE(sim.command(command)) << sim.lastError().toStdString(); }

    void connect()
    {
        monitor.connectToUps();
        ASSERT_TRUE(monitor.Connected());
        ASSERT_TRUE(sim.waitForLine("RX vDm?")); // the simulator's trace may lag behind
        sim.clearReceived();
        // As in the poll stage: no event stage runs inside the poll's waits.
        monitor.AutoPollTimer().setEnabled(false);
    }

    UpsSimProcess sim{{"--baud", "0", "--trace"}};
    QtSerialLine line;
    Monitor monitor{line};
    RecordingView view{monitor};
    LinkSettings settings;
    QStringList logged;
};

TEST_F(PollOverPty, HandshakeAndIdentificationOnTheWire)
{
    ups("set vDM Kavrin Online 2000 RT");
    ups("set vDm Kavrin");
    monitor.connectToUps();
    EXPECT_TRUE(monitor.Connected());
    EXPECT_EQ(sim.receivedCommands(), (QStringList{"?", "?", "?", "vDM?", "vDS?", "vDV?", "vDm?"}));
    EXPECT_TRUE(view.calls.contains("pane:IMV Protocol Version: 4.06 3.00"));
    EXPECT_EQ(monitor.Identity().Model, "Kavrin Online 2000 RT");
    EXPECT_EQ(monitor.Identity().Manufacturer, "Kavrin");
    EXPECT_EQ(monitor.Identity().ModelClass, 4);
    EXPECT_TRUE(view.calls.contains("fit:1200"));
    EXPECT_EQ(logged.value(0), "Connecting " + sim.portName());
    EXPECT_EQ(view.status, "Connected");
}

TEST_F(PollOverPty, WrongProtocolVersionIsRefused)
{
    ups("version 4.07 3.00");
    monitor.connectToUps();
    EXPECT_FALSE(monitor.Connected());
    EXPECT_EQ(view.status, "Error!");
    EXPECT_TRUE(logged.contains("Unknown protocol or no Kavrin UPS connected!"));
    EXPECT_EQ(sim.receivedCommands(), (QStringList{"?", "?", "?"}));
}

TEST_F(PollOverPty, FullPollInOrderWithTenthsAndAFailedReading)
{
    connect();
    ups("set vI0f 499");
    ups("set vBU 135");
    ups("set vI0U 231");
    ups("set vAa 0");
    ups("mute vBC");
    monitor.pollOnce();

    const QStringList expected{"vIB?", "vI0f?", "vI0U?", "vI0I?", "vI0P?", "vI0l?", "vI0h?", "vOs?",
                               "vOf?", "vO0U?", "vO0I?", "vO0P?", "vO0L?", "vBs?",  "vBt?",  "vBU?",
                               "vBC?", "vBI?",  "vBT?",  "vZa?",  "vP0U?", "vP0I?", "vP0P?", "vAa?"};
    EXPECT_EQ(sim.receivedCommands(), expected);
    const TUpsReadings& r = monitor.Readings();
    EXPECT_EQ(r.InputFrequency, Tenths{499});
    EXPECT_EQ(r.BatteryVoltage, Tenths{135});
    EXPECT_EQ(r.InputVoltage, 231);
    EXPECT_EQ(r.BatteryCharge, std::nullopt); // the one reading without a reply
    EXPECT_GT(r.BatteryRuntime, 0); // its neighbours are read as usual
    EXPECT_TRUE(r.BatteryCurrent.has_value());
    EXPECT_EQ(r.EventCode, 0);
    EXPECT_EQ(view.status, "Idle");
    EXPECT_TRUE(view.calls.contains("event:Normal operation"));
}

TEST_F(PollOverPty, EventCharacterDuringThePollSkipsTheEventCode)
{
    connect();
    ups("set vAa 512");
    ups("prefix vBU !"); // the UPS's event character arrives mid-poll
    monitor.pollOnce();
    EXPECT_TRUE(monitor.Link().EventPending());
    EXPECT_EQ(sim.receivedCommands().size(), kMeasurementQueries);
    EXPECT_FALSE(sim.receivedCommands().contains("vAa?"));
    EXPECT_EQ(monitor.Readings().EventCode, std::nullopt); // not read: left for the event stage
}

TEST_F(PollOverPty, NoiseCostsOnlyTheReadingItHitsAndTheNextPollIsRight)
{
    connect();
    ups("set vI0U 229");
    ups("set vO0P 300");
    ups("prefix vI0U \\x01\\xff#garbage");
    ups("long vO0P 5000");
    monitor.pollOnce();
    EXPECT_EQ(monitor.Readings().InputVoltage, std::nullopt);
    EXPECT_EQ(monitor.Readings().OutputPower, std::nullopt);

    ups("prefix vI0U");
    ups("set vO0P 300");
    monitor.pollOnce();
    EXPECT_EQ(monitor.Readings().InputVoltage, 229);
    EXPECT_EQ(monitor.Readings().OutputPower, 300);
}

TEST_F(PollOverPty, LateAndMisdirectedRepliesAreNeverAnotherReading)
{
    connect();
    ups("set vI0f 501");
    ups("set vI0U 230");
    ups("set vBU 272");
    ups("set vBC 87");
    ups("slow vI0f 1300"); // comes after its own wait is over, during vI0U's
    ups("prefix vBC vBU"); // answers as if asked for the battery voltage
    monitor.pollOnce();
    const TUpsReadings& r = monitor.Readings();
    EXPECT_EQ(r.InputFrequency, std::nullopt); // its reply came too late
    EXPECT_EQ(r.InputVoltage, 230);     // not 501
    EXPECT_EQ(r.BatteryVoltage, Tenths{272});
    EXPECT_EQ(r.BatteryCharge, std::nullopt);  // a reply in another command's name
    EXPECT_TRUE(r.BatteryCurrent.has_value()); // and the reads after it are right again
}

} // namespace
