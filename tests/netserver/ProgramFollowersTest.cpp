// The server inside the program: each poll reaches the followers, a lost
// port makes the data stale at once, a re-read keeps the followers and the data, and the
// power-off at the end of the countdown waits for the followers to leave.
#include "core/Program.h"
#include "netserver/ProtocolClient.h"
#include "support/FakeSerialLine.h"
#include "support/Files.h"
#include "support/RecordingPowerOff.h"
#include "support/RecordingView.h"
#include "support/WaitFor.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Lines = QList<QByteArray>;

// Runs a whole Program on a fake serial line and talks to its network server over a real socket. A
// test calls start(), which writes the configuration and waits for the first poll, then connect(),
// then changes values on the fake line and checks what the client, the event log and the power-off
// recorder see. start() has to come first because it finds the port that connect() uses.
class ProgramFollowers : public ::testing::Test {
protected:
    // The view is attached here, before the program starts, because start() later searches the
    // recorded calls for the port.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        line.actAsAUps();
        line.setValue("vOs", "3");
        line.setValue("vBs", "2");
        line.setValue("vAa", "0");
        view.watch(program);
        program.setPowerOff(&powerOff);
    }

    // The text in comm lands under [COMM] and the text in network under [Network], so each
    // argument holds bare key lines. The assertions here only leave this function, hence the
    // ASSERT_NO_FATAL_FAILURE around each call.
    void start(const QByteArray& network, const QByteArray& comm = "")
    {
        writeFile(dir.filePath("KavrinUPS.ini"),
                  "[COMM]\r\nPort=pts/0\r\n" + comm +
                      "[Main]\r\nSystemShutDownEnabled=1\r\n"
                      "SystemShutDownDelay=0\r\n[Network]\r\nEnabled=1\r\nPort=0\r\n"
                      "User=follower\r\nPassword=s3cret\r\n" +
                      network);
        program.Start();
        program.monitor().shutdownTick(); // the deferred start, without the wait
        const QRegularExpression serving("^pane:.*: Network: serving UPS kavrin on 127\\.0\\.0\\.1:(\\d+)$");
        for (const QString& call : view.calls)
            if (const QRegularExpressionMatch m = serving.match(call); m.hasMatch())
                port = m.captured(1).toUShort();
        // Still 0 means that no serving line was logged; the recorded calls are printed to show
        // why.
        ASSERT_NE(port, 0) << view.calls.join('\n').toStdString();
        QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
        ASSERT_TRUE(WaitFor([&] { return polls.count() > 0; }, 10000));
    }

    // With logIn false nothing is sent: the client is connected and may ask, but does not count as
    // a follower.
    std::unique_ptr<ProtocolClient> connect(bool logIn)
    {
        auto client = std::make_unique<ProtocolClient>();
        EXPECT_TRUE(client->connectTo(QHostAddress::LocalHost, port));
        for (const QByteArray request : {"USERNAME follower", "PASSWORD s3cret", "LOGIN kavrin"}) {
            if (logIn) {
                EXPECT_EQ(client->ask(request), Lines{"OK"});
            }
        }
        return client;
    }

    // Event log lines reach the pane after their time.
    bool paneHas(const QString& line) const
    {
        return std::any_of(view.calls.begin(), view.calls.end(), [&](const QString& call) {
            return call.startsWith("pane:") && call.endsWith(line);
        });
    }
    QByteArray eventLog() const { return readFile(dir.filePath("eventlog.txt")); }

    QTemporaryDir dir;
    std::unique_ptr<FakeSerialLine> ownedLine = std::make_unique<FakeSerialLine>();
    // Bound before ownedLine is moved into program. The move hands over the pointer, not the
    // object, so the reference stays good; the order of these members matters.
    FakeSerialLine& line = *ownedLine;
    Program program{dir.path(), std::move(ownedLine)};
    RecordingView view;
    RecordingPowerOff powerOff;
    quint16 port = 0;
};

TEST_F(ProgramFollowers, ThePowerOffWaitsUntilTheFollowerHasLeft)
{
    ASSERT_NO_FATAL_FAILURE(start("HostSyncSeconds=30\r\n"));
    const std::unique_ptr<ProtocolClient> follower = connect(true);
    EXPECT_EQ(follower->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "OL")"});

    line.setValue("vAa", "512");
    ASSERT_TRUE(WaitFor([&] { return paneHas("Initiating shutdown after 0 seconds..."); }, 10000));
    EXPECT_TRUE(
        paneHas("Network: 1 follower told to shut down (FSD); waiting at most 30 s for them to leave"));
    EXPECT_EQ(follower->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "FSD OB")"});
    // The countdown of 0 seconds is over, yet the logged-in follower still holds the power-off
    // back.
    EXPECT_EQ(powerOff.requests, 0);

    EXPECT_EQ(follower->ask("LOGOUT"), Lines{"OK Goodbye"});
    ASSERT_TRUE(WaitFor([&] { return powerOff.requests == 1; }));
    EXPECT_TRUE(eventLog().contains(": Network: 1 of 1 follower had left; powering off\r\n"))
        << eventLog().toStdString();
}

TEST_F(ProgramFollowers, WithoutFollowersNothingIsDelayedAndMainsBackTakesFsdAway)
{
    ASSERT_NO_FATAL_FAILURE(start("HostSyncSeconds=30\r\n"));
    const std::unique_ptr<ProtocolClient> reader = connect(false); // no login: no follower
    line.setValue("vAa", "512");
    ASSERT_TRUE(WaitFor([&] { return powerOff.requests == 1; }, 10000));
    // FSD is set even when there is nobody to wait for.
    EXPECT_EQ(reader->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "FSD OB")"});
    EXPECT_FALSE(eventLog().contains("Network: follower") || eventLog().contains("told to shut down"))
        << eventLog().toStdString();

    line.setValue("vAa", "0");
    // The end of the countdown does not prove that the served status has changed, so that is
    // waited for separately.
    ASSERT_TRUE(WaitFor([&] { return !program.monitor().Countdown().Counting(); }, 10000));
    EXPECT_TRUE(WaitFor(
        [&] { return reader->ask("GET VAR kavrin ups.status") == Lines{R"(VAR kavrin ups.status "OL")"}; }));
}

TEST_F(ProgramFollowers, ANewEventCodeReachesTheFollowersBeforeTheNextPoll)
{
    // The event stage reads the code a reply time-out after the event
    // character, well before the next poll is due.
    ASSERT_NO_FATAL_FAILURE(start("", "PollDelay=4\r\n"));
    const std::unique_ptr<ProtocolClient> follower = connect(true);
    // Created after start(), so the first poll is not counted.
    QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
    // The value has to change before the event character arrives, as the character is what makes
    // the program read it.
    line.setValue("vAa", "512");
    line.deliver({QByteArray(1, SerialLine::kEventChar)}, 0);
    // value(0) turns a missing reply into an empty one, which just means another try. Only OB is
    // looked for, since the zero shutdown delay may add FSD.
    EXPECT_TRUE(
        WaitFor([&] { return follower->ask("GET VAR kavrin ups.status").value(0).contains("OB"); }, 10000));
    EXPECT_EQ(polls.count(), 0);
}

TEST_F(ProgramFollowers, FreshFromTheFirstPollAndThroughAReconnectButStaleAtOnceWhenThePortIsLost)
{
    ASSERT_NO_FATAL_FAILURE(start("")); // returns as the first poll ends
    const std::unique_ptr<ProtocolClient> follower = connect(true);
    EXPECT_EQ(follower->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "OL")"});
    QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
    program.Reconnect(); // as on SIGHUP: the configuration read again, the UPS answers the handshake
    // No poll has ended since the spy was made, so the OL below is data kept from before the
    // reconnect.
    EXPECT_EQ(polls.count(), 0);
    EXPECT_EQ(follower->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "OL")"});
    // Asked on the same connection: its login has survived too.
    EXPECT_EQ(follower->ask("GET NUMLOGINS kavrin"), Lines{"NUMLOGINS kavrin 1"});

    line.losePort();
    // Asked once, without WaitFor, because the very first answer after the loss must already be
    // stale.
    EXPECT_EQ(follower->ask("GET VAR kavrin ups.status"), Lines{"ERR DATA-STALE"});
    // A refused list is a single line without BEGIN LIST, so reply() returns it as whole.
    EXPECT_EQ(follower->ask("LIST VAR kavrin"), Lines{"ERR DATA-STALE"});
}

} // namespace
