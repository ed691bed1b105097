// One program follows another over the network UPS protocol, in one process
// on loopback: the serving one polls its UPS on a scripted serial line and
// serves it, the following one never opens a serial port.
#include "core/Program.h"
#include "netclient/ServerAddress.h"
#include "platform/BuildVersion.h"
#include "support/FakeSerialLine.h"
#include "support/Files.h"
#include "support/RecordingPowerOff.h"
#include "support/RecordingView.h"
#include "support/ScriptedProgram.h"
#include "support/WaitFor.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Remembers in which order the two programs asked for the power-off.
class OrderedPowerOff : public RecordingPowerOff {
public:
    // Keeps a reference to the caller's list, which both programs append to, so the list has to
    // outlive them.
    OrderedPowerOff(QStringList& order, QString name) : m_order(order), m_name(std::move(name)) {}
    void RequestPowerOff(std::function<void(const PowerOffAnswer&)> done) override
    {
        // Noted before the callback is passed on, so anything the request sets off comes later in
        // the list.
        m_order << m_name;
        RecordingPowerOff::RequestPowerOff(std::move(done));
    }

private:
    QStringList& m_order;
    QString m_name;
};

// Port 0 lets the system choose. The probe closes when it goes out of scope, which frees the port
// for the serving program. If listening fails, serverPort() is 0, which SetUp checks for.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Side : ScriptedProgram<OrderedPowerOff> {
    Side(QStringList& order, const QString& name) : ScriptedProgram(order, name) {}

    // Reads the file anew on each call, so a waiting loop sees later polls.
    QStringList statusRows() const
    {
        return QString::fromLatin1(readFile(dir.filePath("statuslog.csv"))).split("\r\n");
    }
};

class ProgramFollowsServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(port, 0);
        // The server starts first so that the follower finds it listening. Each test begins once
        // the follower has its first event code.
        serving.start(servingIni(true));
        // A serial port is named here as well, and the [Follow] section still wins. The delay of
        // 600 s is far longer than any wait in these tests, so a power-off of the follower cannot
        // come from its own countdown.
        following.start("[COMM]\r\nPort=pts/0\r\n[Main]\r\nSystemShutDownEnabled=1\r\nSystemShutDownDelay=600\r\n"
                        "[Follow]\r\nServer=127.0.0.1:" +
                        QByteArray::number(port) + "\r\nUpsName=kavrin\r\nUser=follower\r\nPassword=s3cret\r\n");
        ASSERT_TRUE(following.program.monitor().Following());
        QSignalSpy polls(&following.program.monitor(), &Monitor::pollFinished);
        ASSERT_TRUE(WaitFor(
            [&] { return following.program.monitor().Readings().EventCode.has_value(); }, 10000))
            << following.view.calls.join('\n').toStdString();
    }

    // The flag switches nothing but the network service. Port, user and password stay as the
    // follower has them, so it can return to the same server after a restart.
    QByteArray servingIni(bool serving) const
    {
        return "[COMM]\r\nPort=pts/0\r\n[Main]\r\nSystemShutDownEnabled=1\r\nSystemShutDownDelay=0\r\n"
               "[Network]\r\nEnabled=" +
               QByteArray(serving ? "1" : "0") + "\r\nPort=" + QByteArray::number(port) +
               "\r\nUser=follower\r\nPassword=s3cret\r\nHostSyncSeconds=30\r\n";
    }

    quint16 port = FreePort();
    // Declared before the two sides, which hold references to it, and therefore destroyed after
    // them.
    QStringList powerOffs;
    Side serving{powerOffs, "serving"};
    Side following{powerOffs, "following"};
};

TEST_F(ProgramFollowsServer, TheFollowerReadsWhatTheServerPolledAndNeverOpensASerialPort)
{
    // Operation time (row 5) and bad inputs (row 10) are not carried by the protocol.
    const auto carried = [](QStringList rows) {
        // The semicolon is part of the prefix, so "5;" cannot also remove a row such as 50. Both
        // lists go through this filter before they are compared.
        rows.removeIf([](const QString& row) { return row.startsWith("5;") || row.startsWith("10;"); });
        return rows;
    };
    // The two programs write their files at different moments, so the comparison is repeated until
    // they agree. The row checked next rules out a match of two empty files.
    ASSERT_TRUE(WaitFor([&] { return carried(following.statusRows()) == carried(serving.statusRows()); }, 10000))
        << following.statusRows().join('\n').toStdString() << "\n---\n"
        << serving.statusRows().join('\n').toStdString();
    EXPECT_TRUE(following.statusRows().contains("6;;Current Event;Normal operation"));
    EXPECT_EQ(following.line.opens, 0);
    EXPECT_EQ(following.program.monitor().Answering(), true);
    EXPECT_TRUE(following.view.calls.contains("identity:" + serving.program.monitor().Identity().Model));
}

TEST_F(ProgramFollowsServer, AForcedShutdownPowersTheFollowerOffBeforeTheServer)
{
    serving.line.setValue("vAa", "512"); // a mains failure, a countdown of 0 s on the serving side
    // Waits for both requests, since the order can be judged only once the slower program has
    // asked too.
    ASSERT_TRUE(WaitFor([&] { return powerOffs.size() == 2; }, 20000)) << powerOffs.join(' ').toStdString();
    EXPECT_EQ(powerOffs, (QStringList{"following", "serving"}));
    const QByteArray log = readFile(following.dir.filePath("eventlog.txt"));
    // Shows the cause of the follower's shutdown: the server's order, not a decision from its own
    // settings.
    EXPECT_TRUE(log.contains(": The followed server shuts its followers down (FSD): initiating shutdown\r\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains(": UPS Status changed from \"Normal operation\" to \"Input ok, On Battery\" !\r\n"));
    EXPECT_TRUE(readFile(serving.dir.filePath("eventlog.txt")).contains(": Network: 1 of 1 follower had left; powering off\r\n"));
}

TEST_F(ProgramFollowsServer, AServerThatGoesAwayIsNotAnsweringUntilItIsBack)
{
    // The file has to be written before Reconnect, which takes up the changed settings. The
    // follower is left alone and must notice the loss by itself.
    writeFile(serving.dir.filePath("KavrinUPS.ini"), servingIni(false));
    serving.program.Reconnect();
    ASSERT_TRUE(WaitFor([&] { return following.program.monitor().Answering() == false; }, 10000));
    EXPECT_TRUE(following.view.calls.contains(
        "notice:UPS not answering: The UPS does not answer; its readings are unknown."));
    EXPECT_FALSE(following.program.monitor().Readings().EventCode.has_value()); // nothing made up
    // The reason, also when the server closed the connection between two polls.
    EXPECT_TRUE(readFile(following.dir.filePath("eventlog.txt"))
                    .contains(QStringLiteral(": Following kavrin@127.0.0.1:%1: the server closed the connection\r\n")
                                  .arg(port)
                                  .toLatin1()))
        << readFile(following.dir.filePath("eventlog.txt")).toStdString();

    writeFile(serving.dir.filePath("KavrinUPS.ini"), servingIni(true));
    serving.program.Reconnect();
    ASSERT_TRUE(WaitFor([&] { return following.program.monitor().Answering() == true; }, 10000));
    // Waited for separately, because an answering server does not yet mean that the event code has
    // been read.
    ASSERT_TRUE(WaitFor([&] { return following.program.monitor().Readings().EventCode.has_value(); }, 10000));
    const QByteArray log = readFile(following.dir.filePath("eventlog.txt"));
    const QString server = QStringLiteral("Following kavrin@127.0.0.1:%1: server").arg(port);
    // However many attempts the outage took, the log has one line for the loss and one for the
    // return.
    EXPECT_EQ(log.count((server + " lost, retrying\r\n").toLatin1()), 1) << log.toStdString();
    EXPECT_EQ(log.count((server + " back\r\n").toLatin1()), 1);
}

} // namespace

namespace {

// The desktop program beside kavrinupsd: a first start follows the service
// that owns the port; a file that names a port of its own keeps to it.
TEST(ProgramFindsTheLocalServer, AFirstStartFollowsTheServiceOnThisMachine)
{
    // This test needs the fixed default port, because a program without settings has no other to
    // try. If something already listens there, the test is skipped rather than failed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, ServerAddress::kDefaultPort))
        GTEST_SKIP() << "port 3493 is taken on this machine";
    // Frees the port for the service, whose [Network] section names none and so uses the default.
    probe.close();
    QStringList powerOffs;
    Side service(powerOffs, "service");
    service.start("[COMM]\r\nPort=pts/0\r\n[Network]\r\nEnabled=1\r\n");

    const struct {
        const char* name;
        QByteArray ini;
        bool follows;
    } cases[] = {
        {"no file yet", {}, true},
        {"a file without a source", "[Main]\r\nSystemShutDownDelay=60\r\n", true},
        {"a port of its own", "[COMM]\r\nPort=ttyUSB0\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop program for each case, with its own settings, beside the one service that
        // keeps running.
        Side desktop(powerOffs, "desktop");
        // Has to come before start(), because the source is already chosen when start() returns:
        // Following() is checked next without any wait.
        desktop.program.setFindLocalServer(true);
        desktop.start(c.ini);
        EXPECT_EQ(desktop.program.monitor().Following(), c.follows);
        EXPECT_EQ(desktop.view.calls.contains(
                      "pane:Following kavrin@localhost served by KavrinUPS " KAVRIN_VERSION
                      " - read-only network UPS server"),
                  c.follows)
            << desktop.view.calls.join('\n').toStdString();
        // Following alone says just which source was chosen; a reading shows that data really
        // arrives from the service.
        if (c.follows) {
            EXPECT_TRUE(WaitFor([&] { return desktop.program.monitor().Readings().EventCode.has_value(); }, 10000));
        }
    }
}

} // namespace
