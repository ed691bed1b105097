// The command transaction end to end: the real serial adapter on a
// pseudo-terminal, with upssim as the UPS.
#include "platform/MessagePump.h"
#include "support/UpsSimProcess.h"
#include "upslink/CStrToInt.h"
#include "upslink/CommandLink.h"
#include "upslink/QtSerialLine.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class LinkOverPty : public ::testing::Test {
protected:
    LinkOverPty(const QStringList& simArguments = {"--baud", "0", "--trace"}) : sim(simArguments) {}

    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        line.setCommPort(sim.portName());
        line.setActive(true);
        ASSERT_TRUE(line.Active());
    }

    // Tells the simulator what to do and waits until it has taken effect.
    void ups(const QString& command) { ASSERT_TRUE(sim.command(command)) << sim.lastError().toStdString(); }

    UpsSimProcess sim;
    QtSerialLine line;
    CommandLink link{line};
};

TEST_F(LinkOverPty, QueryReturnsTheValueAfterTheEchoedName)
{
    ups("set vI0U 230");
    EXPECT_EQ(link.QueryUPS("vI0U", false), "230");
}

TEST_F(LinkOverPty, VersionQueryReturnsTheWholeLine) { EXPECT_EQ(link.QueryUPS("", false), "4.06 3.00"); }

TEST_F(LinkOverPty, NoReplyGivesEmptyTextAfterSixTicks)
{
    ups("mute vBC");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(link.QueryUPS("vBC", false), "");
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(clock.elapsed(), 2000); // bounded by the six ticks, not open-ended
    EXPECT_TRUE(link.RxTimedOut());
}

TEST_F(LinkOverPty, AWaitWithoutReplyWakesOnlyForTheTickThatEndsIt)
{
    ups("mute vBC");
    const int before = link.RxTimeout().Fires();
    EXPECT_EQ(link.QueryUPS("vBC", false), "");
    EXPECT_EQ(link.RxTimeout().Fires() - before, 1); // not one wakeup per tick
    EXPECT_EQ(link.RxTicksLeft(), 0);
    EXPECT_TRUE(link.RxTimedOut());
}

TEST_F(LinkOverPty, ReplySplitOverClustersIsJoined)
{
    ups("set vDM Kavrin Online 1000 RT");
    ups("pause vDM 300"); // longer than the 100 ms cluster delay
    EXPECT_EQ(link.QueryUPS("vDM", false), "Kavrin Online 1000 RT");
}

TEST_F(LinkOverPty, SecondLineInTheSameClusterIsDiscarded)
{
    ups("set vI0U 230");
    ups("set vI0P 99");
    ups("suffix vI0U vI0P77\\r");
    EXPECT_EQ(link.QueryUPS("vI0U", false), "230");
    // The stray line is dropped when the next wait empties the buffer.
    EXPECT_EQ(link.QueryUPS("vI0P", false), "99");
}

TEST_F(LinkOverPty, ValueIsCutAtTwoHundredCharacters)
{
    ups("long vDM 250");
    const QString value = link.QueryUPS("vDM", false);
    EXPECT_EQ(value.size(), 200);
}

TEST_F(LinkOverPty, LineFeedInFrontOfTheReply)
{
    ups("set vIB 0");
    ups("prefix vIB \\n");
    EXPECT_EQ(link.QueryUPS("vIB", false), "0");
}

TEST_F(LinkOverPty, EventCharacterInFrontShiftsTheValue)
{
    ups("set vAa 0");
    ups("prefix vAa !");
    const QString value = link.QueryUPS("vAa", false);
    EXPECT_EQ(value, "a0");
    EXPECT_EQ(cStrToInt(value), -1);
    EXPECT_TRUE(link.EventPending());
}

TEST_F(LinkOverPty, TransactionRequestedInsideAnotherWaitGetsItsOwnReply)
{
    ups("set vI0U 230");
    ups("set vI0P 412");
    ups("slow vI0U 400");
    QString inner;
    QTimer::singleShot(100, [&] {
        ASSERT_TRUE(link.isWaiting()); // really inside the outer wait
        inner = link.QueryUPS("vI0P", false);
    });
    const QString outer = link.QueryUPS("vI0U", false);
    EXPECT_EQ(outer, "230");
    EXPECT_EQ(inner, "412");
    // The inner command went out only after the outer reply was in.
    EXPECT_EQ(sim.receivedCommands(), (QStringList{"vI0U?", "vI0P?"}));
}

TEST_F(LinkOverPty, NoiseAndGarbageNeverHangTheNextTransaction)
{
    ups("garbage 20000");
    ups("noise 500");
    ups("set vI0U 231");
    // Whatever the noise did to the first reply, a later one comes through.
    link.QueryUPS("vI0U", false);
    EXPECT_EQ(link.QueryUPS("vI0U", false), "231");
    EXPECT_LE(link.RxBuffer().size(), CommandLink::kRxBufferLimit + SerialLine::kClusterSize);
}

TEST_F(LinkOverPty, VanishedDeviceEndsTheWaitAndClosesThePort)
{
    ups("slow vI0U 1000");
    QStringList reports;
    QObject::connect(&line, &SerialLine::ProcessError,
                     [&](std::uint32_t, std::uint32_t, const QString& msg) { reports << msg; });
    int lost = 0;
    bool activeWhenLost = true;
    QObject::connect(&line, &SerialLine::PortLost, [&] {
        ++lost;
        activeWhenLost = line.Active();
    });
    QTimer::singleShot(100, [this] { sim.process().kill(); });
    EXPECT_EQ(link.QueryUPS("vI0U", false), "");
    EXPECT_FALSE(line.Active());
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(activeWhenLost);
    EXPECT_FALSE(link.RxTimedOut()); // ended by the lost port, not by the time-out
    EXPECT_TRUE(reports.filter("Port lost").size() == 1) << reports.join("|").toStdString();
    EXPECT_EQ(link.QueryUPS("vI0U", false), ""); // and later transactions fail quickly
}

TEST_F(LinkOverPty, ClosingAndReopeningAreReported)
{
    QStringList reports;
    QObject::connect(&line, &SerialLine::ProcessError,
                     [&](std::uint32_t, std::uint32_t, const QString& msg) { reports << msg; });
    int lost = 0;
    QObject::connect(&line, &SerialLine::PortLost, [&] { ++lost; });
    line.setActive(false);
    line.setActive(false); // closing a closed port says nothing
    line.setActive(true);
    EXPECT_EQ(reports, (QStringList{"Msg start deactivating Port", "Msg start reactivating Port"}));
    EXPECT_EQ(lost, 0); // a close the program asked for is no lost port
    EXPECT_EQ(link.QueryUPS("", false), "4.06 3.00");
}

// At the line's own speed a reply arrives a byte every 8 ms; the line lets
// them gather while a cluster is pending instead of reading each one.
class LinkAtLineSpeed : public LinkOverPty {
protected:
    LinkAtLineSpeed() : LinkOverPty({"--baud", "1200", "--trace"}) { line.setDelays(43, 100); } // the defaults

    // The clusters the reply to command arrives in.
    QList<QByteArray> clustersOf(const QByteArray& command, int replyBytes)
    {
        QList<QByteArray> clusters;
        int received = 0;
        auto connection = QObject::connect(&line, &SerialLine::RxClusterEvent, [&] {
            clusters.append(line.ReadNextCluster());
            received += clusters.last().size();
        });
        QObject::disconnect(&line, &SerialLine::RxClusterEvent, &link, nullptr);
        line.SendString(command);
        MessagePump::WaitUntil([&] { return received >= replyBytes; }, 5000);
        QObject::disconnect(connection);
        return clusters;
    }
};

TEST_F(LinkAtLineSpeed, AShortReplyIsReadWhenItsClusterBeginsAndWhenItIsDue)
{
    ups("set vI0U 230");
    int reads = 0;
    QObject::connect(line.findChild<QSerialPort*>(), &QSerialPort::readyRead, [&] { ++reads; });
    EXPECT_EQ(link.QueryUPS("vI0U", false), "230");
    EXPECT_LE(reads, 2); // not one per byte of "vI0U230\r"
}

TEST_F(LinkAtLineSpeed, AReplyLongerThanTheClusterTimeIsStillCutWhenItsClusterIsDue)
{
    const QByteArray model = "Kavrin Online 3000 RT Extended Runtime XL"; // about 380 ms of line
    ups("set vDM " + QString::fromLatin1(model));
    const QByteArray reply = "vDM" + model + "\r";
    const auto clusters = clustersOf("vDM?\r", static_cast<int>(reply.size()));
    QByteArray joined;
    for (const QByteArray& cluster : clusters) joined += cluster;
    EXPECT_EQ(joined, reply);
    // Each cluster is handed over about 100 ms after its first byte with all
    // that arrived by then (some 12 bytes): neither the whole reply at once
    // nor only the byte that began it.
    ASSERT_GE(clusters.size(), 3);
    for (qsizetype i = 0; i + 1 < clusters.size(); ++i) {
        EXPECT_LT(clusters[i].size(), reply.size() / 2) << "cluster " << i;
        EXPECT_GE(clusters[i].size(), 5) << "cluster " << i;
    }
}

TEST_F(LinkAtLineSpeed, ADeviceThatVanishesWhileAClusterGathersIsSeenWhenTheClusterIsDue)
{
    ups("set vDM Kavrin Online 3000 RT Extended Runtime XL"); // some 380 ms of reply
    int lost = 0;
    QObject::connect(&line, &SerialLine::PortLost, [&] { ++lost; });
    // Killed 50 ms into the reply, while the line is not watching the device.
    QTimer::singleShot(50, [this] { sim.process().kill(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(link.QueryUPS("vDM", false), "");
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(line.Active());
    EXPECT_FALSE(link.RxTimedOut()); // ended by the lost port, not by the 1 s time-out
    EXPECT_LT(clock.elapsed(), 900);
}

TEST(SerialLinePorts, NamesMapToDevicePaths)
{
    EXPECT_EQ(SerialLine::DevicePathFor("COM1"), "/dev/ttyS0");
    EXPECT_EQ(SerialLine::DevicePathFor("com3"), "/dev/ttyS2");
    EXPECT_EQ(SerialLine::DevicePathFor("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialLine::DevicePathFor("pts/3"), "/dev/pts/3");
    EXPECT_EQ(SerialLine::DevicePathFor("/dev/ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(SerialLine::DevicePathFor("COM0"), "/dev/COM0");
}

TEST(SerialLinePorts, PortThatCannotBeOpenedIsReported)
{
    QtSerialLine line;
    QStringList reports;
    QObject::connect(&line, &SerialLine::ProcessError,
                     [&](std::uint32_t, std::uint32_t, const QString& msg) { reports << msg; });
    line.setCommPort("ttyKAVRIN_NONE");
    line.setActive(true);
    EXPECT_FALSE(line.Active());
    EXPECT_EQ(reports.join('\n').toStdString(),
              "Msg start reactivating Port\nError reopening Port\n"
              "Port /dev/ttyKAVRIN_NONE does not exist: check the cable and the port name");
    CommandLink link(line);
    EXPECT_EQ(link.QueryUPS("vI0U", false), ""); // ends at its first message
}

} // namespace
