// The client over real loopback sockets: against stand-ins for other servers
// of the protocol (what a typical USB UPS serves, stale data, no LIST VAR,
// refusals, silence, endless and broken replies), and against the program's
// own server as a logged-in follower.
#include "netclient/UpsClient.h"
#include "netclient/StandInServer.h"
#include "netserver/FollowerServer.h"
#include "netserver/ProtocolClient.h"
#include "platform/QuotedWords.h"
#include "support/WaitFor.h"
#include "upsstate/ModelClass.h"
#include "upsstate/StatusCodes.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Lines = QList<QByteArray>;

// --- the follower ---------------------------------------------------------------

struct Follower {
    // Records what the client signals, so that a test can wait on counts and look at the results
    // afterwards. The handlers are connected here, before a test can call start(), so no early
    // signal is missed. They capture this, so a Follower must stay where it was made.
    Follower()
    {
        QObject::connect(&client, &UpsClient::connected, [this] { ++connects; });
        QObject::connect(&client, &UpsClient::polled, [this](const FollowedState& s) { polls << s; });
        QObject::connect(&client, &UpsClient::failed, [this](UpsClient::Reason r, const QString& text) {
            failures << std::pair{r, text};
        });
        QObject::connect(&client, &UpsClient::loggedOut, [this] { ++logouts; });
    }

    // Polls and waits for its end: polled() or failed().
    bool poll()
    {
        // Earlier results stay in the lists, so the end of this poll shows as a larger sum and not
        // as a list that is no longer empty. The sum is taken before the call, which also covers a
        // client that signals from within poll().
        const qsizetype before = polls.size() + failures.size();
        client.poll();
        // True means that the poll ended, well or badly; a test still has to look at which of the
        // two lists grew.
        return WaitFor([&] { return polls.size() + failures.size() > before; });
    }

    UpsClient client;
    int connects = 0;
    int logouts = 0;
    QList<FollowedState> polls;
    QList<std::pair<UpsClient::Reason, QString>> failures;
};

// What kUsbUps says, in the program's readings.
TUpsReadings usbUpsReadings()
{
    TUpsReadings r;
    r.BatteryCharge = 100;
    // 1319 seconds are 21.98 minutes, and the runtime is cut down to whole minutes.
    r.BatteryRuntime = 21;
    // The server says 13.55, which is 135.5 tenths; the half goes to the even neighbour.
    r.BatteryVoltage = Tenths{136};
    r.InputVoltage = 230;
    r.OutputVoltage = 230;
    r.OutputLoad = 23;
    r.OutputStatus = kOutputOnLine;
    r.BatteryStatus = kBatteryNormal;
    r.EventCode = kEventNormal;
    return r;
}

// Counts by the start of the request, so arguments do not matter: "LIST VAR" finds "LIST VAR ups",
// and "LOGIN" does not take in "LOGOUT".
qsizetype countStarting(const Lines& requests, const QByteArray& start)
{
    return std::count_if(requests.begin(), requests.end(),
                         [&](const QByteArray& r) { return r.startsWith(start); });
}

// A follower asks, and never changes the UPS or the server's shutdown.
void expectOnlyQuestions(const Lines& requests)
{
    for (const QByteArray& request : requests) {
        // The check is a list of what is allowed, so a command newly sent by the client fails here
        // until it is added. split() gives at least one part even for an empty request, so first()
        // has something to return.
        const QByteArray command = request.split(' ').first();
        EXPECT_TRUE(Lines({"LIST", "GET", "USERNAME", "PASSWORD", "LOGIN", "LOGOUT"}).contains(command))
            << request.toStdString();
    }
}

// A server is told apart only by how it answers LIST VAR; the variables behind it are the same in
// all rows.
struct ListCase {
    const char* name;
    const char* listReply; // nullptr: the server has LIST VAR
};

TEST(UpsClient, FollowsAForeignServerByItsListOrVariableByVariable)
{
    const ListCase cases[] = {
        {"LIST VAR", nullptr},
        {"no LIST VAR", "ERR UNKNOWN-COMMAND\n"},
        {"LIST VAR refused as an argument", "ERR INVALID-ARGUMENT\n"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        Foreign foreign;
        // An override matches by the start of the request, so this one catches LIST VAR for
        // whatever UPS, while GET VAR still gets its ordinary answers.
        if (c.listReply) foreign.overrides = {{"LIST VAR", {c.listReply}}};
        StandInServer server(foreign);
        Follower follower;
        follower.client.start(server.address(), "ups");
        follower.client.poll(); // asked for while connecting: goes out once connected
        // Waiting for a failure too ends the wait at once when something goes wrong, and the next
        // line then prints the reason.
        ASSERT_TRUE(WaitFor([&] { return !follower.polls.isEmpty() || !follower.failures.isEmpty(); }));
        ASSERT_TRUE(follower.failures.isEmpty()) << follower.failures.first().second.toStdString();
        // The second poll shows what the client remembers: on a server without LIST VAR it goes
        // straight to GET VAR.
        ASSERT_TRUE(follower.poll());
        ASSERT_EQ(follower.polls.size(), 2);

        for (const FollowedState& state : follower.polls) {
            EXPECT_EQ(state.readings, usbUpsReadings());
            EXPECT_EQ(state.identity.Model, "Back \"Pro\" 1500 \\ LCD");
            // The expected class comes from the number alone, so the quotes and the other words in
            // the model name must make no difference.
            EXPECT_EQ(state.identity.ModelClass, ModelClassOf(" 1500"));
            EXPECT_EQ(state.identity.Manufacturer, "Example Power");
            EXPECT_EQ(state.identity.SerialNo, "3B1234X56789");
            EXPECT_TRUE(state.identity.Release.isEmpty());
            EXPECT_EQ(state.status, "OL CHRG");
            EXPECT_FALSE(state.forcedShutdown);
        }
        // One connection, no login without a user, and LIST VAR asked once
        // only of a server that lacks it.
        EXPECT_EQ(server.connections, 1);
        EXPECT_EQ(follower.connects, 1);
        EXPECT_EQ(countStarting(server.requests, "LOGIN"), 0);
        // Two polls were made, so a server with LIST VAR is asked for it twice. One that refused
        // it the first time is not asked again on this connection.
        EXPECT_EQ(countStarting(server.requests, "LIST VAR"), c.listReply ? 1 : 2);
        EXPECT_EQ(follower.client.ListsVariables(), c.listReply == nullptr);
        expectOnlyQuestions(server.requests);
    }
}

TEST(UpsClient, StaleDataKeepsTheLoginUntilFreshDataComes)
{
    StandInServer server(Foreign{.staleAnswers = 2});
    Follower follower;
    // Blanks, quotes and a backslash would break the request into the wrong words if the client
    // sent the password unquoted.
    const QByteArray password = R"(pass "word" \ x)";
    follower.client.start(server.address(), "ups", "monuser", password);
    ASSERT_TRUE(WaitFor([&] { return follower.connects == 1; }));
    // connected() comes after the login is answered, not when the socket opens: by then the server
    // has seen USERNAME, PASSWORD and LOGIN, in that order, so index 1 below is the password.
    ASSERT_EQ(server.requests.size(), 3);
    // Compared after unquoting, so the test asks for the right words and leaves the exact escaping
    // to the client.
    EXPECT_EQ(QuotedWords(server.requests[1]), (Lines{"PASSWORD", password}));

    for (int stale = 1; stale <= 2; ++stale) {
        ASSERT_TRUE(follower.poll());
        ASSERT_EQ(follower.failures.size(), stale);
        EXPECT_EQ(follower.failures.last().first, UpsClient::Reason::Stale);
        EXPECT_EQ(follower.failures.last().second,
                  QStringLiteral("Following ups@127.0.0.1:%1: the server has no fresh data (DATA-STALE)")
                      .arg(server.address().port));
        // Stale data is the one failure here that keeps the connection; dropping it would cost the
        // follower its login on the server.
        EXPECT_TRUE(follower.client.IsConnected());
    }
    ASSERT_TRUE(follower.poll());
    ASSERT_EQ(follower.polls.size(), 1);
    EXPECT_EQ(follower.polls[0].readings, usbUpsReadings());
    // Three polls, two of them failed, went over one connection and one login.
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(countStarting(server.requests, "LOGIN"), 1);
    EXPECT_FALSE(follower.failures.last().second.contains("word"));
    expectOnlyQuestions(server.requests);
}

// The overrides change single answers of an otherwise normal server, so the client gets as far as
// the step in question before it fails.
struct FailureCase {
    const char* name;
    QList<std::pair<QByteArray, Answer>> overrides;
    UpsClient::Reason reason;
    const char* says; // in the log line, after the UPS and the address
};

TEST(UpsClient, AFailureIsToldWithItsReasonAndEndsTheConnection)
{
    using R = UpsClient::Reason;
    // Lines short enough that the count, not the bytes, is what is too much.
    const QByteArray tooLong =
        "BEGIN LIST VAR ups\n" + QByteArray("VAR ups x \"1\"\n").repeated(UpsClient::kMaxListLines + 1);
    // tooLong has 4097 lines of 14 bytes, about 57 KB with its first line, so it stays under the
    // 64 KiB bound. In the rows, an answer without text stays silent, and its second value closes
    // the connection: "closed on the poll" does both, while "no answer to the password" leaves the
    // client waiting. Where a reply is quoted in the message, its line end is gone and its control
    // bytes appear as blanks.
    const FailureCase cases[] = {
        {"user refused",
         {{"USERNAME", {"ERR INVALID-USERNAME\n"}}},
         R::AccessDenied,
         "USERNAME refused (INVALID-USERNAME)"},
        {"login refused",
         {{"LOGIN", {"ERR ACCESS-DENIED\n"}}},
         R::AccessDenied,
         "LOGIN refused (ACCESS-DENIED)"},
        {"login to an unknown UPS",
         {{"LOGIN", {"ERR UNKNOWN-UPS\n"}}},
         R::UnknownUps,
         "the server does not serve this UPS (UNKNOWN-UPS)"},
        {"list of an unknown UPS",
         {{"LIST VAR", {"ERR UNKNOWN-UPS\n"}}},
         R::UnknownUps,
         "the server does not serve this UPS (UNKNOWN-UPS)"},
        {"list refused",
         {{"LIST VAR", {"ERR ACCESS-DENIED\n"}}},
         R::AccessDenied,
         "LIST VAR refused (ACCESS-DENIED)"},
        {"neither LIST VAR nor GET VAR",
         {{"LIST VAR", {"ERR UNKNOWN-COMMAND\n"}}, {"GET VAR", {"ERR UNKNOWN-COMMAND\n"}}},
         R::Garbage,
         "GET VAR input.voltage refused (UNKNOWN-COMMAND)"},
        {"closed on the poll", {{"LIST VAR", {{}, true}}}, R::Closed, "the server closed the connection"},
        {"closed within the list",
         {{"LIST VAR", {"BEGIN LIST VAR ups\nVAR ups ups.load \"1\"\n", true}}},
         R::Closed,
         "the server closed the connection"},
        {"no answer to the password", {{"PASSWORD", {}}}, R::NoAnswer, "no answer to PASSWORD within 0.2 s"},
        {"no end of the list",
         {{"LIST VAR", {"BEGIN LIST VAR ups\n"}}},
         R::NoAnswer,
         "no answer to LIST VAR within 0.2 s"},
        {"an endless line",
         {{"LIST VAR", {"BEGIN LIST VAR ups\nVAR ups ups.model \"", false, true}}},
         R::Garbage,
         "a reply line longer than 64 KiB"},
        {"a list without end", {{"LIST VAR", {tooLong}}}, R::Garbage, "a list of more than 4096 lines"},
        {"not the protocol",
         {{"LIST VAR", {"HTTP/1.1 400 Bad Request\r\n"}}},
         R::Garbage,
         "a reply to LIST VAR that is not the network UPS protocol: \"HTTP/1.1 400 Bad Request\""},
        {"a quote left open",
         {{"LIST VAR", {"BEGIN LIST VAR ups\nVAR ups ups.load \"12\n"}}},
         R::Garbage,
         "a reply to LIST VAR that is not the network UPS protocol: \"VAR ups ups.load \"12\""},
        {"another UPS's list",
         {{"LIST VAR", {"BEGIN LIST VAR other\n"}}},
         R::Garbage,
         "a reply to LIST VAR that is not the network UPS protocol: \"BEGIN LIST VAR other\""},
        {"another variable",
         {{"LIST VAR", {"ERR UNKNOWN-COMMAND\n"}}, {"GET VAR", {"VAR ups ups.load \"1\"\n"}}},
         R::Garbage,
         "a reply to GET VAR input.voltage that is not the network UPS protocol"},
        {"a control byte in the answer",
         {{"LOGIN", {"\x1b[2J\x07\n"}}},
         R::Garbage,
         "a reply to LOGIN that is not the network UPS protocol: \" [2J \""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInServer server(Foreign{.overrides = c.overrides});
        Follower follower;
        // Only the rows that wait for silence get the short limit, which their messages repeat as
        // 0.2 s. The others keep the default, so a slow machine is not taken for a silent server.
        // It is set before start() so that it already covers the answers to the login.
        if (c.reason == R::NoAnswer) follower.client.setAnswerTimeout(200ms);
        follower.client.start(server.address(), "ups", "monuser", "s3cret");
        // Asked for before the login is through. When the login is refused, this waiting poll must
        // not add a second failure of its own.
        follower.client.poll();
        ASSERT_TRUE(WaitFor([&] { return !follower.failures.isEmpty(); }));
        EXPECT_TRUE(follower.polls.isEmpty());
        ASSERT_EQ(follower.failures.size(), 1);
        EXPECT_EQ(follower.failures[0].first, c.reason);
        const QString said = follower.failures[0].second;
        // Only the beginning is compared, because some rows leave out the end of the message, such
        // as the reply quoted after a wrong GET VAR answer.
        EXPECT_TRUE(said.startsWith(QStringLiteral("Following ups@127.0.0.1:%1: %2")
                                        .arg(server.address().port)
                                        .arg(QString::fromUtf8(c.says))))
            << said.toStdString();
        EXPECT_FALSE(said.contains("s3cret"));
        // A broken reply is quoted in the message and must not split the log entry into two lines.
        EXPECT_FALSE(said.contains('\n'));
        EXPECT_FALSE(follower.client.IsConnected());
        // The server learns of the closed connection through its own socket events, so this needs
        // a wait, unlike the client's state above.
        EXPECT_TRUE(WaitFor([&] { return server.open == 0; }));
        EXPECT_LT(server.endlessBytes, StandInServer::kEndlessLimit); // it stopped reading
        expectOnlyQuestions(server.requests);
    }
}

// Both servers keep to the protocol line by line; what is too much is the sum of a poll's replies.
struct HugeCase {
    const char* name;
    Foreign foreign;
    const char* says;
};

// 4,000 variables of 60 KB each keep every line within its bound and the
// list within its line count; the poll as a whole is 240 MB. The client
// stops reading at 64 KiB and the server counts as not answering.
TEST(UpsClient, APollsRepliesAreBoundedInAllAndWhatLiesPastIsNeverRead)
{
    // 60,000 bytes plus the words around them stay below the 65,536 of a single line, so it takes
    // a second one to pass the limit.
    const QByteArray value(60 * 1000, '7');
    ServedList everyVariableHuge;
    // Without LIST VAR the client asks for the names one at a time, so whichever it asks for first
    // has to be huge.
    for (const QByteArray& name : FollowedVariableNames()) everyVariableHuge << std::pair{name, value};
    const HugeCase cases[] = {
        {"LIST VAR",
         {.overrides = {{"LIST VAR",
                         {"BEGIN LIST VAR ups\n", false, false, "VAR ups ups.load \"" + value + "\"\n", 4000,
                          "END LIST VAR ups\n"}}}},
         "a reply to LIST VAR longer than 64 KiB"},
        {"GET VAR one by one",
         {.overrides = {{"LIST VAR", {"ERR UNKNOWN-COMMAND\n"}}}, .variables = everyVariableHuge},
         "replies to GET VAR longer than 64 KiB in all"},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInServer server(c.foreign);
        Follower follower;
        follower.client.start(server.address(), "ups");
        follower.client.poll();
        // Either outcome ends the wait, so a poll that got through in spite of the size fails on
        // the next line instead of using up the long limit.
        ASSERT_TRUE(
            WaitFor([&] { return !follower.polls.isEmpty() || !follower.failures.isEmpty(); }, 60000));
        ASSERT_EQ(follower.failures.size(), 1);
        EXPECT_TRUE(follower.polls.isEmpty());
        EXPECT_EQ(follower.failures[0].first, UpsClient::Reason::Garbage);
        EXPECT_EQ(follower.failures[0].second,
                  QStringLiteral("Following ups@127.0.0.1:%1: %2").arg(server.address().port).arg(c.says));
        EXPECT_FALSE(follower.client.IsConnected());
        EXPECT_TRUE(WaitFor([&] { return server.open == 0; }));
        // What the socket buffers held when it closed, not the 240 MB.
        EXPECT_LT(server.endlessBytes, 16 * 1024 * 1024);
        // The first reply of some 60 KB fits and the second takes the sum past 64 KiB, so there is
        // no third request.
        EXPECT_LE(countStarting(server.requests, "GET VAR"), 2);
    }
}

TEST(UpsClient, NoServerAtTheAddressIsRefused)
{
    quint16 port = 0;
    {
        // Listening for a moment gets a free port from the system, and leaving the block closes it
        // again, so that nobody listens there. The number is read inside the block because a
        // closed server no longer reports it.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        port = gone.serverPort();
    }
    Follower follower;
    follower.client.start({"127.0.0.1", port}, "ups");
    follower.client.poll();
    ASSERT_TRUE(WaitFor([&] { return !follower.failures.isEmpty(); }));
    EXPECT_EQ(follower.failures[0].first, UpsClient::Reason::Refused);
    // The rest of the message is not compared, as the reason given for a failed connection can
    // differ between systems.
    EXPECT_TRUE(follower.failures[0].second.startsWith(
        QStringLiteral("Following ups@127.0.0.1:%1: cannot connect: ").arg(port)))
        << follower.failures[0].second.toStdString();
    // The lead tries again with start(); until then nothing is asked.
    follower.client.poll();
    EXPECT_EQ(follower.failures.size(), 1);
}

// --- the program's own server -------------------------------------------------------

TUpsReadings servedReadings()
{
    // The count of bad inputs, the operation time and the bypass voltage stay missing, so these
    // readings can come back exactly as they were served.
    TUpsReadings r;
    r.InputVoltage = 231;
    r.InputFrequency = Tenths{499};
    r.InputCurrent = Tenths{23};
    r.InputPower = 540;
    r.InputRangeLow = 176;
    r.InputRangeHigh = 276;
    // Together with the depleted battery and the event below, this is the set of codes that "OB
    // LB" is read back as; another mix could return changed.
    r.OutputStatus = kOutputOnBattery;
    r.OutputFrequency = Tenths{500};
    r.OutputVoltage = 230;
    r.OutputCurrent = Tenths{21};
    r.OutputPower = 480;
    r.OutputLoad = 48;
    r.BatteryStatus = kBatteryDepleted;
    r.BatteryRuntime = 3;
    r.BatteryCharge = 12;
    r.BatteryTemperature = 27;
    r.BatteryVoltage = Tenths{701};
    r.BatteryCurrent = Tenths{-42};
    r.BypassCurrent = Tenths{0};
    r.BypassPower = 0;
    r.EventCode = kEventInputBypassBadOnBattery;
    return r;
}

// Runs the program's FollowerServer on loopback, with a new one for each test, so logins and
// shutdowns do not carry over.
class OwnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A host sync far longer than any test: only the follower's goodbye
        // can end the wait.
        server.Configure({true, "127.0.0.1", 0, "kavrin", "follower", "s3cret", 600, 4, 8, {}}, 1000);
        // address() takes the first endpoint, so a server that could not open its port has to stop
        // the test here. The port was configured as 0, and the real one is known only from this
        // list.
        ASSERT_FALSE(server.Endpoints().isEmpty());
        server.setTimings({.loginDelayStep = 10ms});
        server.Publish(identity, servedReadings());
        // Without this a follower is told that the data is stale, as the last row of the refusal
        // test shows.
        server.setAnswering(true);
    }

    ServerAddress address() const { return {"127.0.0.1", server.Endpoints().first().second}; }

    // Asks over a connection of its own that does not log in, so the question itself does not
    // change the number of logins it asks about.
    Lines ask(const QByteArray& request)
    {
        ProtocolClient reader;
        // An ASSERT cannot be used in a function that returns a value, so a failed connection is
        // noted and the function goes on.
        EXPECT_TRUE(reader.connectTo(QHostAddress::LocalHost, address().port));
        return reader.ask(request);
    }

    const TUpsIdentity identity{"Online \"1000\" \\ 2U", "KO1K21070042", "2.14", "Kavrin", 2};
    // Declared before the server, which writes into it: members are destroyed in reverse order, so
    // the list outlives the server's last log line.
    QStringList logged;
    FollowerServer server{[this](const QString& line) { logged << line; }};
};

TEST_F(OwnServer, AFollowerLoggedInIsWaitedForUntilItSaysGoodbye)
{
    Follower follower;
    follower.client.start(address(), "kavrin", "follower", "s3cret");
    ASSERT_TRUE(WaitFor([&] { return follower.connects == 1; }));
    // The login is already counted when the client reports connected(), so no further wait is
    // needed.
    EXPECT_EQ(ask("GET NUMLOGINS kavrin"), Lines{"NUMLOGINS kavrin 1"});

    ASSERT_TRUE(follower.poll());
    // value(0) gives an empty pair when there is no failure, so the message can be built either
    // way.
    ASSERT_EQ(follower.polls.size(), 1) << follower.failures.value(0).second.toStdString();
    const FollowedState& state = follower.polls[0];
    EXPECT_EQ(state.readings, servedReadings()); // nothing here that the protocol does not carry
    EXPECT_EQ(state.identity.Model, identity.Model);
    EXPECT_EQ(state.identity.SerialNo, identity.SerialNo);
    EXPECT_EQ(state.identity.Release, identity.Release);
    EXPECT_EQ(state.identity.Manufacturer, identity.Manufacturer);
    EXPECT_EQ(state.identity.ModelClass, ModelClassOf(identity.Model));
    EXPECT_FALSE(state.forcedShutdown);

    // The countdown has ended there: the follower hears FSD, and the power-off
    // waits for it.
    int powerOffs = 0;
    // The callback stands for the power-off. It has to run once, and not before the one follower
    // has logged out.
    server.ShutDownFollowers([&] { ++powerOffs; });
    ASSERT_TRUE(follower.poll());
    ASSERT_EQ(follower.polls.size(), 2);
    EXPECT_TRUE(follower.polls[1].forcedShutdown);
    // FSD is put in front of the flags of the published readings, which themselves have not
    // changed.
    EXPECT_EQ(follower.polls[1].status, "FSD OB LB");
    // Having read FSD is not enough: until its goodbye the follower may still be shutting down.
    EXPECT_EQ(powerOffs, 0);

    follower.client.logout();
    ASSERT_TRUE(WaitFor([&] { return follower.logouts == 1; }));
    ASSERT_TRUE(WaitFor([&] { return powerOffs == 1; }));
    EXPECT_EQ(ask("GET NUMLOGINS kavrin"), Lines{"NUMLOGINS kavrin 0"});
    EXPECT_TRUE(logged.contains("Network: 1 of 1 follower had left; powering off"));
    // Neither the forced shutdown nor the connection ending after the goodbye counts as a failure.
    EXPECT_TRUE(follower.failures.isEmpty());

    // Without a connection there is nobody to say goodbye to: told at once.
    follower.client.logout();
    // The signal comes here as well, so a caller can wait for loggedOut() without first asking
    // whether there is a connection.
    EXPECT_TRUE(WaitFor([&] { return follower.logouts == 2; }));
}

// The user name is right in all rows; the UPS, the password or the server's state makes the
// difference.
struct RefusalCase {
    const char* name;
    QByteArray ups;
    QByteArray password;
    bool answering;
    UpsClient::Reason reason;
};

TEST_F(OwnServer, RefusesAsTheProtocolSays)
{
    using R = UpsClient::Reason;
    const RefusalCase cases[] = {
        {"wrong password", "kavrin", "guess", true, R::AccessDenied},
        {"another UPS", "other", "s3cret", true, R::UnknownUps},
        {"the UPS does not answer", "kavrin", "s3cret", false, R::Stale},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The server lasts through all the rows, so its state is set anew in each and does not
        // depend on the row before.
        server.setAnswering(c.answering);
        Follower follower;
        follower.client.start(address(), c.ups, "follower", c.password);
        follower.client.poll();
        ASSERT_TRUE(WaitFor([&] { return !follower.failures.isEmpty(); }));
        EXPECT_EQ(follower.failures[0].first, c.reason) << follower.failures[0].second.toStdString();
        // A refused login or an unknown UPS ends the connection, while stale data leaves it open
        // for the next poll.
        EXPECT_EQ(follower.client.IsConnected(), c.reason == R::Stale);
        // The stale row did log in, so the server counts it as a follower to wait for; a client
        // that was refused must not hold up a shutdown.
        EXPECT_EQ(server.FollowerCount(), c.reason == R::Stale ? 1 : 0);
    }
}

} // namespace
