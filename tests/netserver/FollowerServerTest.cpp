// The network UPS protocol over a real loopback socket: each request with its
// exact reply, quoting, the status flags, stale data, the login rules, the
// limits, and the forced shutdown of the followers.
#include "netserver/FollowerServer.h"
#include "netserver/ClientSlots.h"
#include "netserver/FollowerConnection.h"
#include "netserver/ProtocolClient.h"
#include "netserver/UpsStatusFlags.h"
#include "support/FullDescriptorTable.h"
#include "support/WaitFor.h"
#include "upsstate/CodeTables.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = QList<QByteArray>;

// The serial number, firmware and maker come back unchanged in replies, so a value edited here
// must be edited in the expected lines as well. No expected reply shows ModelClass.
TUpsIdentity sampleIdentity()
{
    TUpsIdentity id;
    id.Manufacturer = "Kavrin";
    id.Model = "Online \"1000\" \\ 2U"; // quotes and a backslash to escape
    id.SerialNo = "KO1K21070042";
    id.Release = "2.14";
    id.ModelClass = 2;
    return id;
}

// Raw values as the UPS side holds them, which the replies convert: Tenths{499} is sent as "49.9",
// and a runtime of 21 minutes as 21 * 60 = "1260" seconds. A field left at nullopt has no value
// and drops out of LIST VAR, while a zero is a value and is sent as "0" or "0.0". EventCode has to
// be set, because readings without it count as stale.
TUpsReadings sampleReadings()
{
    TUpsReadings r;
    r.InputVoltage = 231;
    r.InputFrequency = Tenths{499};
    r.InputCurrent = Tenths{23};
    r.InputPower = 540;
    r.InputRangeLow = 176;
    r.InputRangeHigh = 276;
    r.OutputStatus = 3;
    r.OutputFrequency = Tenths{500};
    r.OutputVoltage = 230;
    r.OutputCurrent = Tenths{21};
    r.OutputPower = 480;
    r.OutputLoad = 48;
    r.BatteryStatus = 2;
    r.BatteryRuntime = 21;
    r.BatteryCharge = 100;
    r.BatteryTemperature = 27;
    r.BatteryVoltage = Tenths{821};
    r.BatteryCurrent = std::nullopt; // no reply
    r.BypassVoltage = std::nullopt;  // no reply
    r.BypassCurrent = Tenths{0};
    r.BypassPower = 0;
    r.EventCode = 0;
    return r;
}

// The braces fill NetworkSettings by position, so a field added or moved in that struct shifts the
// values here. Port 0 lets the system choose a free port, which is why tests read the real one
// from Endpoints() and never assume a number.
NetworkSettings settingsWith(const QString& user, const QString& password)
{
    return {true, "127.0.0.1", 0, "kavrin", user, password, 1, 4, 8, {}};
}

// Every wait of the server short enough for a test.
FollowerTimings quickTimings()
{
    using std::chrono::milliseconds;
    // The waits in the tests are tied to these numbers: 700 ms of silence is more than twice
    // silentAnonymous, and a logWindow of 1000 ms is what the log lines print as "1 s". Tests that
    // measure one of these times, or must rule it out, change that field alone.
    return {.silentAnonymous = milliseconds(300),
            .loginGrace = milliseconds(300),
            .loginDelayStep = milliseconds(50),
            .logWindow = milliseconds(1000),
            .acceptRetry = milliseconds(50)};
}

// Each test gets its own server on a loopback port, already configured, marked as answering and
// holding the sample readings, so a plain connect() can ask for fresh data at once. Tests change
// the server through configure, setTimings or Publish and observe it through client replies, its
// counters and the collected log lines.
class FollowerServerTest : public ::testing::Test {
protected:
    // Fresh replies need both conditions set here: the UPS marked as answering, and readings that
    // carry an event code. With either one absent, requests for UPS data get ERR DATA-STALE.
    void SetUp() override
    {
        configure(settingsWith("follower", "s3cret"));
        server.setAnswering(true); // as the monitor says after the first answer
        server.Publish(sampleIdentity(), sampleReadings());
    }

    // Settings that cannot be served leave Endpoints() empty, and the reason is then in the log,
    // so the log is printed with the failure. A failed ASSERT returns from this helper only and
    // not from the test that called it.
    void configure(const NetworkSettings& settings)
    {
        server.Configure(settings, 1000);
        ASSERT_FALSE(server.Endpoints().isEmpty()) << logged.join('\n').toStdString();
    }

    std::unique_ptr<ProtocolClient> connect(const QHostAddress& from = {})
    {
        auto client = std::make_unique<ProtocolClient>();
        const auto [address, port] = server.Endpoints().first();
        EXPECT_TRUE(client->connectTo(address, port, from));
        return client;
    }

    // Returns a client that is already logged in and so counts in FollowerCount(). The order
    // matters, since LOGIN before both credentials is refused with USERNAME-REQUIRED or
    // PASSWORD-REQUIRED. It works only while the server is configured with this same user and
    // password.
    std::unique_ptr<ProtocolClient> follower(const QHostAddress& from = {})
    {
        std::unique_ptr<ProtocolClient> client = connect(from);
        for (const QByteArray request : {"USERNAME follower", "PASSWORD s3cret", "LOGIN kavrin"})
            EXPECT_EQ(client->ask(request), Lines{"OK"});
        return client;
    }

    // Both limits are set before the test opens its first client, so every connection is admitted
    // under them. The port may differ afterwards, which connect() allows for by asking for the
    // endpoint each time.
    void configureClients(int maxClients, int perAddress)
    {
        NetworkSettings settings = settingsWith("follower", "s3cret");
        settings.maxClients = maxClients;
        settings.maxClientsPerAddress = perAddress;
        configure(settings);
        server.Publish(sampleIdentity(), sampleReadings());
    }

    // Must stay declared before the server, whose callback writes into it: members are destroyed
    // in reverse order, so the list outlives the server and can still take a line logged during
    // its destruction.
    QStringList logged;
    FollowerServer server{[this](const QString& line) { logged << line; }};
};

// One request without its line end, and the complete reply: a single line, or for LIST everything
// from BEGIN to END.
struct RequestCase {
    const char* request;
    Lines reply;
};

// All rows share one connection, so a reply with a line too many or too few would also upset the
// rows after it. No row logs in, which is why NUMLOGINS is 0 and the client list is empty.
TEST_F(FollowerServerTest, EachRequestGetsItsExactReply)
{
    // The rows also fix the order of the checks: a foreign UPS name gives UNKNOWN-UPS even for a
    // command that is not supported. battery.current is a known variable without a value, so GET
    // VAR refuses it but GET DESC answers; ups.beeper.status is refused by GET TYPE too. The
    // description of battery.current needs the longer raw string delimiter, because its text
    // contains a closing bracket followed by a quote.
    const RequestCase cases[] = {
        {"NETVER", {"1.3"}},
        {"HELP", {"Commands: HELP VER NETVER GET LIST USERNAME PASSWORD LOGIN LOGOUT STARTTLS"}},
        {"STARTTLS", {"ERR FEATURE-NOT-CONFIGURED"}},
        {"LIST UPS", {"BEGIN LIST UPS", R"(UPS kavrin "Online \"1000\" \\ 2U")", "END LIST UPS"}},
        {"GET VAR kavrin ups.status", {R"(VAR kavrin ups.status "OL")"}},
        {"GET VAR kavrin input.frequency", {R"(VAR kavrin input.frequency "49.9")"}},
        {"GET VAR kavrin output.frequency", {R"(VAR kavrin output.frequency "50.0")"}},
        {"GET VAR kavrin battery.runtime", {R"(VAR kavrin battery.runtime "1260")"}},
        {"GET VAR kavrin ups.model", {R"(VAR kavrin ups.model "Online \"1000\" \\ 2U")"}},
        {"GET VAR kavrin driver.name", {R"(VAR kavrin driver.name "kavrinups")"}},
        // Names match whatever their case, and the reply repeats the client's spelling.
        {"get var KAVRIN input.voltage", {R"(VAR KAVRIN input.voltage "231")"}},
        {R"(GET VAR "kavrin" "ups.status")", {R"(VAR kavrin ups.status "OL")"}},
        {"GET VAR kavrin battery.current", {"ERR VAR-NOT-SUPPORTED"}}, // no reply from the UPS
        {"GET VAR kavrin input.bypass.voltage", {"ERR VAR-NOT-SUPPORTED"}},
        {"GET VAR kavrin input.bypass.current", {R"(VAR kavrin input.bypass.current "0.0")"}},
        {"GET VAR kavrin ups.beeper.status", {"ERR VAR-NOT-SUPPORTED"}},
        {"GET VAR other ups.status", {"ERR UNKNOWN-UPS"}},
        {"GET VAR kavrin", {"ERR INVALID-ARGUMENT"}},
        {"GET VAR kavrin ups.status now", {"ERR INVALID-ARGUMENT"}},
        {"GET", {"ERR INVALID-ARGUMENT"}},
        {"GET WEATHER kavrin", {"ERR INVALID-ARGUMENT"}},
        {"GET TYPE kavrin input.voltage", {"TYPE kavrin input.voltage NUMBER"}},
        {"GET TYPE kavrin ups.model", {"TYPE kavrin ups.model STRING:100"}},
        {"GET TYPE kavrin ups.beeper.status", {"ERR VAR-NOT-SUPPORTED"}},
        // Known variables keep their description while the UPS gives no value.
        {"GET DESC kavrin battery.current", {R"-(DESC kavrin battery.current "Battery current (A)")-"}},
        {"GET UPSDESC kavrin", {R"(UPSDESC kavrin "Online \"1000\" \\ 2U")"}},
        {"GET NUMLOGINS kavrin", {"NUMLOGINS kavrin 0"}},
        {"GET NUMLOGINS other", {"ERR UNKNOWN-UPS"}},
        {"GET CMDDESC kavrin shutdown.return", {"ERR CMD-NOT-SUPPORTED"}}, // no instant commands
        {"GET CMDDESC other shutdown.return", {"ERR UNKNOWN-UPS"}},
        {"GET CMDDESC kavrin", {"ERR INVALID-ARGUMENT"}},
        {"GET TRACKING", {"OFF"}}, // nothing is tracked
        {"GET TRACKING 1bd31808-cb49-4aec-9d75-d056e6f018d2", {"ERR UNKNOWN"}},
        {"GET TRACKING a b", {"ERR INVALID-ARGUMENT"}},
        {"LIST RW kavrin", {"BEGIN LIST RW kavrin", "END LIST RW kavrin"}},
        {"LIST CMD kavrin", {"BEGIN LIST CMD kavrin", "END LIST CMD kavrin"}},
        {"LIST ENUM kavrin input.voltage",
         {"BEGIN LIST ENUM kavrin input.voltage", "END LIST ENUM kavrin input.voltage"}},
        {"LIST RANGE kavrin input.voltage",
         {"BEGIN LIST RANGE kavrin input.voltage", "END LIST RANGE kavrin input.voltage"}},
        {"LIST RANGE kavrin ups.beeper.status", {"ERR VAR-NOT-SUPPORTED"}},
        {"LIST CLIENT kavrin", {"BEGIN LIST CLIENT kavrin", "END LIST CLIENT kavrin"}},
        {"LIST VAR other", {"ERR UNKNOWN-UPS"}},
        {"LIST", {"ERR INVALID-ARGUMENT"}},
        // Read-only: nothing changes the UPS, nobody becomes its primary.
        {"SET VAR kavrin ups.delay.shutdown 20", {"ERR ACCESS-DENIED"}},
        {"INSTCMD kavrin shutdown.return", {"ERR ACCESS-DENIED"}},
        {"FSD kavrin", {"ERR ACCESS-DENIED"}},
        {"PRIMARY kavrin", {"ERR ACCESS-DENIED"}},
        {"MASTER kavrin", {"ERR ACCESS-DENIED"}},
        {"FROBNICATE kavrin", {"ERR UNKNOWN-COMMAND"}},
        {"\x01\xff\x7f garbage", {"ERR UNKNOWN-COMMAND"}},
        {R"(GET VAR "kavrin ups.status)", {"ERR INVALID-ARGUMENT"}}, // a quote left open
        {"GET VAR kavrin ups.status\\", {"ERR INVALID-ARGUMENT"}},   // a lone backslash at the end
        {"NETVER\r", {"1.3"}},                                       // CR LF line ends
    };
    const std::unique_ptr<ProtocolClient> client = connect();
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(client->ask(c.request), c.reply);
    }
    // Only the start of the VER reply is fixed. value(0) yields an empty array if no line came, so
    // a missing reply fails the check instead of indexing past the end.
    EXPECT_TRUE(client->ask("VER").value(0).startsWith("KavrinUPS "));
    // An empty line asks nothing: the next reply is the next request's.
    client->send("\n  \t\n");
    EXPECT_EQ(client->ask("NETVER"), Lines{"1.3"});
}

// The whole list is compared, so a variable that is added, lost, renamed or moved out of
// alphabetical order fails here.
TEST_F(FollowerServerTest, ListVarGivesEveryVariableWithAValueInProtocolNamesAndUnits)
{
    // Numbers keep the decimal point whatever the locale says.
    const QLocale before;
    // German writes a decimal comma, so a value formatted through the locale would be sent as
    // "82,1" where a follower expects "82.1". Qt's default locale and the C library's are separate
    // settings, and both are switched.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Published again under the German locale, so the test covers values formatted when they are
    // published as well as values formatted when they are asked for.
    server.Publish(sampleIdentity(), sampleReadings());
    const std::unique_ptr<ProtocolClient> client = connect();
    const Lines reply = client->ask("LIST VAR kavrin");
    // Both locales belong to the whole process, so they are put back before the comparison and no
    // later test inherits them.
    std::setlocale(LC_NUMERIC, numeric.c_str());
    QLocale::setDefault(before);

    // battery.current and input.bypass.voltage are absent because the sample has no value for
    // them, while input.bypass.current is listed as "0.0". OutputPower 480 and OutputLoad 48
    // appear as ups.realpower and ups.load, and the maker, model and serial number appear under
    // both device and ups.
    const Lines expected = {
        "BEGIN LIST VAR kavrin",
        R"(VAR kavrin battery.charge "100")",
        R"(VAR kavrin battery.runtime "1260")",
        R"(VAR kavrin battery.temperature "27")",
        R"(VAR kavrin battery.voltage "82.1")",
        R"(VAR kavrin device.mfr "Kavrin")",
        R"(VAR kavrin device.model "Online \"1000\" \\ 2U")",
        R"(VAR kavrin device.serial "KO1K21070042")",
        R"(VAR kavrin driver.name "kavrinups")",
        R"(VAR kavrin input.bypass.current "0.0")",
        R"(VAR kavrin input.bypass.realpower "0")",
        R"(VAR kavrin input.current "2.3")",
        R"(VAR kavrin input.frequency "49.9")",
        R"(VAR kavrin input.realpower "540")",
        R"(VAR kavrin input.transfer.high "276")",
        R"(VAR kavrin input.transfer.low "176")",
        R"(VAR kavrin input.voltage "231")",
        R"(VAR kavrin output.current "2.1")",
        R"(VAR kavrin output.frequency "50.0")",
        R"(VAR kavrin output.voltage "230")",
        R"(VAR kavrin ups.firmware "2.14")",
        R"(VAR kavrin ups.load "48")",
        R"(VAR kavrin ups.mfr "Kavrin")",
        R"(VAR kavrin ups.model "Online \"1000\" \\ 2U")",
        R"(VAR kavrin ups.realpower "480")",
        R"(VAR kavrin ups.serial "KO1K21070042")",
        R"(VAR kavrin ups.status "OL")",
        "END LIST VAR kavrin",
    };
    EXPECT_EQ(reply, expected);
}

TEST_F(FollowerServerTest, DeviceTextCannotBreakAReplyLine)
{
    // A line break inside the model text would end the reply early, and the rest would reach the
    // follower as a second line claiming a low battery, enough to make it shut down.
    TUpsIdentity id = sampleIdentity();
    id.Model = "Evil\r\nVAR kavrin ups.status \"OB LB\"";
    server.Publish(id, sampleReadings());
    const std::unique_ptr<ProtocolClient> client = connect();
    // The carriage return and the line feed each become one space, hence the two spaces after
    // "Evil", and the inner quotes are escaped. The whole text stays inside one quoted value.
    EXPECT_EQ(client->ask("GET VAR kavrin ups.model"),
              Lines{R"(VAR kavrin ups.model "Evil  VAR kavrin ups.status \"OB LB\"")"});
    EXPECT_EQ(client->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "OL")"});
}

// The three codes that decide ups.status, set together on otherwise normal readings, and the
// status text they must give.
struct StatusCase {
    const char* name;
    std::int32_t output;
    std::int32_t battery;
    std::int32_t event;
    const char* flags;
};

// The status combines three sources. Output and event code settle the power path, and the battery
// status and event code can add further flags.
TEST_F(FollowerServerTest, StatusFlagsComeFromOutputBatteryAndEventCodes)
{
    // An event code can overrule the output status: output 3 alone gives OL, but with event 0x200
    // it gives OB, and with 0x6000 it gives OFF. Battery status 3 adds LB, event 1 adds RB and a
    // running self-test adds CAL behind the path. Where the output code is unknown or absent, the
    // event code decides, so 9 with event 77 is OL and -1 with 0x200 is OB.
    const StatusCase cases[] = {
        {"normal", 3, 2, 0, "OL"},
        {"mains failed, output still on line", 3, 2, 0x200, "OB"},
        {"output on battery", 5, 2, 0, "OB"},
        {"input and bypass bad", 3, 2, 0x222, "OB"},
        {"battery depleted on battery", 5, 3, 0x200, "OB LB"},
        {"change battery", 3, 2, 1, "OL RB"},
        {"self-test", 3, 2, kEventTestRunning, "OL CAL"},
        {"powered off", 3, 2, 0x6000, "OFF"},
        {"output offline", 2, 2, 0, "OFF"},
        {"output unknown: the event code tells", 9, 9, 77, "OL"},
        {"no output status on battery", -1, 2, 0x200, "OB"},
    };
    const std::unique_ptr<ProtocolClient> client = connect();
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        TUpsReadings r = sampleReadings();
        r.OutputStatus = c.output;
        r.BatteryStatus = c.battery;
        r.EventCode = c.event;
        // The connection stays open across all rows, so each reply must come from the readings
        // just published and not from what the client was told before.
        server.Publish(sampleIdentity(), r);
        EXPECT_EQ(client->ask("GET VAR kavrin ups.status"),
                  Lines{QByteArray("VAR kavrin ups.status \"") + c.flags + '"'});
    }
}

struct OutputStatusCase {
    std::int32_t output;
    const char* flags; // with a normal battery and event code
};

// Calls the status function directly, without a server or a socket. The first check fixes the
// exact text for normal battery and event codes; the loops then try 7 outputs, 4 battery codes, 8
// event codes and both shutdown states, 448 combinations, for the one rule that must hold in all
// of them.
TEST(UpsStatusFlags, EveryOutputStatusGivesFlagsAFollowerUnderstands)
{
    // Every output status of the code tables, and codes they do not know.
    const OutputStatusCase outputs[] = {
        {-1, "OL"}, {2, "OFF"}, {3, "OL"}, {5, "OB"}, {0, "OL"}, {4, "OL"}, {7, "OL"},
    };
    // A follower takes an empty status for a lost UPS, and must never read
    // two power paths at once: exactly one of OL, OB, OFF, whatever the
    // battery status and the event code say beside the output status.
    const std::int32_t batteries[] = {-1, 2, 3, 9};
    // Contains the codes from the status table above along with -1 and 77, so the rule is also
    // tried on values that select no special case.
    const std::int32_t events[] = {-1, 0, 1, 0x200, 0x222, 0x6000, kEventTestRunning, 77};
    for (const OutputStatusCase& c : outputs) {
        SCOPED_TRACE(c.output);
        // Only the three codes are filled in and the measurements keep their defaults, so the
        // flags must not depend on any of those.
        TUpsReadings normal;
        normal.OutputStatus = c.output;
        normal.BatteryStatus = 2;
        normal.EventCode = 0;
        EXPECT_EQ(UpsStatusFlags(normal, false), c.flags);
        for (const std::int32_t battery : batteries)
            for (const std::int32_t event : events)
                for (const bool forced : {false, true}) {
                    TUpsReadings r = normal;
                    r.BatteryStatus = battery;
                    r.EventCode = event;
                    // An empty status splits into nothing that matches a path, so it fails the
                    // count below just as two paths would. FSD, LB, RB and CAL are not paths and
                    // may stand beside one.
                    const QList<QByteArray> flags = UpsStatusFlags(r, forced).split(' ');
                    const auto paths = std::count_if(flags.begin(), flags.end(), [](const QByteArray& f) {
                        return f == "OL" || f == "OB" || f == "OFF";
                    });
                    EXPECT_EQ(paths, 1) << "battery " << battery << ", event " << event << ": "
                                        << flags.join(' ').toStdString();
                }
    }
}

TEST_F(FollowerServerTest, AnEventCodeReadBetweenPollsReachesTheStatusAtOnce)
{
    const std::unique_ptr<ProtocolClient> client = connect();
    // Only the event code is replaced. The published output status is still 3, which alone would
    // read OL, so the OB below can come from nothing but the new code.
    server.PublishEventCode(0x200);
    EXPECT_EQ(client->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "OB")"});
    // The poll's measurements stay beside it.
    EXPECT_EQ(client->ask("GET VAR kavrin input.voltage"), Lines{R"(VAR kavrin input.voltage "231")"});
}

// One thing that happens to a server with fresh data, and whether UPS data must be refused
// afterwards.
struct StaleCase {
    const char* name;
    std::function<void(FollowerServer&)> happen;
    bool stale;
};

// Data is fresh only while the UPS is answering and the latest event code is known. Losing either
// must turn data requests into ERR DATA-STALE, since a follower given old values would trust a
// status that may no longer be true.
TEST_F(FollowerServerTest, StaleDataIsNeverServedAsFresh)
{
    // Builds a step that publishes the sample readings with one edit applied. The edit is captured
    // by value because the step runs later, when this call and its argument are gone.
    const auto publish = [](std::function<void(TUpsReadings&)> edit) {
        return [edit](FollowerServer& s) {
            TUpsReadings r = sampleReadings();
            edit(r);
            s.Publish(sampleIdentity(), r);
        };
    };
    const auto answering = [](bool answering) {
        return [answering](FollowerServer& s) { s.setAnswering(answering); };
    };
    // A missing event code makes everything stale, whether it came with a poll or was read between
    // polls. Configuring the link again does not, so followers see no gap on a reload.
    const StaleCase cases[] = {
        {"a fresh poll", publish([](TUpsReadings&) {}), false},
        {"no event code", publish([](TUpsReadings& r) { r.EventCode = std::nullopt; }), true},
        {"a poll without one reply", publish([](TUpsReadings& r) { r = TUpsReadings{}; }), true},
        {"the UPS not answering", answering(false), true},
        {"the link reconfigured: a reconnect keeps serving",
         [](FollowerServer& s) { s.Configure(settingsWith("follower", "s3cret"), 1000); }, false},
        {"an answer after the silence",
         [&](FollowerServer& s) {
             answering(false)(s);
             answering(true)(s);
         },
         false},
        {"an event code read between polls", [](FollowerServer& s) { s.PublishEventCode(0x200); }, false},
        {"no reply to the event code between polls",
         [](FollowerServer& s) { s.PublishEventCode(std::nullopt); }, true},
        {"an event code while the UPS is not answering",
         [&](FollowerServer& s) {
             // The silence has to come first: the row shows that an event code alone does not end
             // it, even the normal code 0. Only setAnswering(true) does, as in the row about an
             // answer after the silence.
             answering(false)(s);
             s.PublishEventCode(0);
         },
         true},
    };
    const std::unique_ptr<ProtocolClient> client = connect();
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the server back to fresh data before each row, because several rows leave it stale
        // and the next would otherwise start from there.
        server.Publish(sampleIdentity(), sampleReadings());
        server.setAnswering(true);
        c.happen(server);
        const Lines stale{"ERR DATA-STALE"};
        // Compares only whether the reply is the stale error, not its content, since the status
        // text differs between rows: after event code 0x200 a fresh reply says OB, not OL.
        EXPECT_EQ(client->ask("GET VAR kavrin ups.status") == stale, c.stale);
        EXPECT_EQ(client->ask("LIST VAR kavrin") == stale, c.stale);
        // What is no UPS data still answers.
        EXPECT_EQ(client->ask("GET TYPE kavrin ups.status"), Lines{"TYPE kavrin ups.status STRING:32"});
        // Three lines are BEGIN, the one UPS and END: the UPS stays listed while its data is
        // refused.
        EXPECT_EQ(client->ask("LIST UPS").size(), 3);
    }
}

// The user and password here are the ones the server is configured with. What the client sends is
// in the steps, so the two can differ.
struct LoginCase {
    const char* name;
    QString user;
    QString password;
    QList<std::pair<QByteArray, QByteArray>> steps; // request, reply
};

// Credentials are judged only at LOGIN. USERNAME and PASSWORD are answered OK even when they are
// wrong, and a wrong user and a wrong password get the same refusal, so the client does not learn
// which one failed.
TEST_F(FollowerServerTest, OnlyTheConfiguredUserAndPasswordLogIn)
{
    server.setTimings(quickTimings()); // refusals are held back only briefly
    const QList<LoginCase> cases = {
        {"right user and password",
         "follower",
         "s3cret",
         {{"USERNAME follower", "OK"},
          {"PASSWORD s3cret", "OK"},
          {"LOGIN kavrin", "OK"},
          {"GET NUMLOGINS kavrin", "NUMLOGINS kavrin 1"},
          {"LOGIN kavrin", "ERR ALREADY-LOGGED-IN"}}},
        {"quoted password with escapes",
         "follower",
         R"(pa ss"w\rd)",
         {{"USERNAME follower", "OK"}, {R"(PASSWORD "pa ss\"w\\rd")", "OK"}, {"LOGIN kavrin", "OK"}}},
        {"wrong password",
         "follower",
         "s3cret",
         {{"USERNAME follower", "OK"}, {"PASSWORD s3cre", "OK"}, {"LOGIN kavrin", "ERR ACCESS-DENIED"}}},
        {"wrong user",
         "follower",
         "s3cret",
         {{"USERNAME admin", "OK"}, {"PASSWORD s3cret", "OK"}, {"LOGIN kavrin", "ERR ACCESS-DENIED"}}},
        {"no user configured: nobody",
         "",
         "s3cret",
         {{"USERNAME \"\"", "OK"}, {"PASSWORD s3cret", "OK"}, {"LOGIN kavrin", "ERR ACCESS-DENIED"}}},
        {"no password configured: nobody",
         "follower",
         "",
         {{"USERNAME follower", "OK"}, {"PASSWORD \"\"", "OK"}, {"LOGIN kavrin", "ERR ACCESS-DENIED"}}},
        {"no username",
         "follower",
         "s3cret",
         {{"PASSWORD s3cret", "OK"}, {"LOGIN kavrin", "ERR USERNAME-REQUIRED"}}},
        {"no password",
         "follower",
         "s3cret",
         {{"USERNAME follower", "OK"}, {"LOGIN kavrin", "ERR PASSWORD-REQUIRED"}}},
        {"another UPS",
         "follower",
         "s3cret",
         {{"USERNAME follower", "OK"}, {"PASSWORD s3cret", "OK"}, {"LOGIN other", "ERR UNKNOWN-UPS"}}},
        {"a second username",
         "follower",
         "s3cret",
         {{"USERNAME follower", "OK"}, {"USERNAME admin", "ERR ALREADY-SET-USERNAME"}}},
        {"arguments missing",
         "follower",
         "s3cret",
         {{"USERNAME", "ERR INVALID-ARGUMENT"},
          {"PASSWORD", "ERR INVALID-ARGUMENT"},
          {"LOGIN", "ERR INVALID-ARGUMENT"}}},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        configure(settingsWith(c.user, c.password));
        // A new connection for each row, because a username can be given only once per connection
        // and a login would carry over into the next row.
        const std::unique_ptr<ProtocolClient> client = connect();
        for (const auto& [request, reply] : c.steps) {
            SCOPED_TRACE(request.toStdString());
            EXPECT_EQ(client->ask(request), Lines{reply});
        }
    }
    // The log is searched after all rows together, so neither a successful nor a refused login may
    // have written the configured password into it.
    EXPECT_FALSE(logged.join('\n').contains("s3cret"));
}

TEST_F(FollowerServerTest, AFollowerIsListedUntilItLogsOutAndTheConnectionCloses)
{
    // This variable hides the fixture's follower() helper within the test, so the login is spelled
    // out by hand below.
    const std::unique_ptr<ProtocolClient> follower = connect();
    const std::unique_ptr<ProtocolClient> reader = connect();
    for (const QByteArray request : {"USERNAME follower", "PASSWORD s3cret", "LOGIN kavrin"})
        ASSERT_EQ(follower->ask(request), Lines{"OK"});
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // further macro arguments.
    EXPECT_EQ(reader->ask("LIST CLIENT kavrin"),
              (Lines{"BEGIN LIST CLIENT kavrin", "CLIENT kavrin 127.0.0.1", "END LIST CLIENT kavrin"}));
    // Nothing is answered after the goodbye, even when it was asked at once.
    follower->send("LOGOUT\nNETVER\n");
    EXPECT_TRUE(follower->closedByServer());
    // The exact text shows that NETVER, which arrived together with LOGOUT, was dropped: there is
    // no "1.3" behind the goodbye.
    EXPECT_EQ(follower->received(), "OK Goodbye\n");
    // The client can see the close before the server has finished with the connection, so the
    // count is awaited before another client asks for it.
    ASSERT_TRUE(WaitFor([&] { return server.FollowerCount() == 0; }));
    EXPECT_EQ(reader->ask("GET NUMLOGINS kavrin"), Lines{"NUMLOGINS kavrin 0"});
    EXPECT_TRUE(logged.contains("Network: follower 127.0.0.1 logged in"));
    EXPECT_TRUE(logged.contains("Network: follower 127.0.0.1 left"));
}

// --- limits -------------------------------------------------------------------

TEST_F(FollowerServerTest, ALineLongerThanOneKibCloses)
{
    // A line of exactly the maximum length is still read as a request and fails only because no
    // such command exists. This connection stays open to show at the end that closing the other
    // one did not touch it.
    const std::unique_ptr<ProtocolClient> fits = connect();
    EXPECT_EQ(fits->ask(QByteArray(FollowerConnection::kMaxLineBytes, 'x')), Lines{"ERR UNKNOWN-COMMAND"});
    // Cut off as soon as it is too long, without waiting for its end.
    const std::unique_ptr<ProtocolClient> tooLong = connect();
    // No line end is sent, so the server has to act on the length alone. One that waited for the
    // newline would go on collecting bytes for as long as the client kept sending.
    tooLong->send(QByteArray(FollowerConnection::kMaxLineBytes + 2, 'x'));
    EXPECT_TRUE(tooLong->closedByServer());
    // The connection is closed without an error line, so a client sees only the end of the stream.
    EXPECT_TRUE(tooLong->received().isEmpty());
    EXPECT_EQ(fits->ask("NETVER"), Lines{"1.3"});
}

TEST_F(FollowerServerTest, BinaryGarbageStopsNothing)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. The loop
    // below puts a newline at most 1000 bytes after the previous one, which keeps every line
    // within the 1 KiB that would close the connection.
    QByteArray garbage(256 * 1024, '\0');
    QRandomGenerator random(15);
    for (char& c : garbage) c = static_cast<char>(random.bounded(256));
    // Short lines, so only the bytes are bad and not their length.
    for (qsizetype i = 100; i < garbage.size(); i += 1 + random.bounded(1000)) garbage[i] = '\n';
    const std::unique_ptr<ProtocolClient> vandal = connect();
    // The leading newline ends whatever piece of garbage is still open, so NETVER stands on a line
    // of its own.
    vandal->send(garbage + "\nNETVER\n");
    // Replies come in the order of the requests, so once the stream ends with the answer to
    // NETVER, all the garbage before it has been dealt with.
    ASSERT_TRUE(WaitFor([&] { return vandal->received().endsWith("\n1.3\n"); }, 10000));
    for (const QByteArray& line : vandal->received().split('\n'))
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith("ERR ") || line == "1.3") << line.toStdString();
        }
    const std::unique_ptr<ProtocolClient> other = connect();
    EXPECT_EQ(other->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "OL")"});
}

// The server has to stop taking requests from a client whose answers pile up. Otherwise the few
// bytes of each request would turn into a far larger answer held in memory, and one client could
// use up the process.
TEST_F(FollowerServerTest, AClientThatNeverReadsCannotMakeTheServerBufferWithoutBound)
{
    const std::unique_ptr<ProtocolClient> hog = connect();
    hog->socket.setReadBufferSize(1); // takes nothing in: the answers back up
    // More than the kernel's buffers on both sides hold: 32 MB of requests
    // for 3 GB of answers.
    const QByteArray requests = QByteArray("LIST VAR kavrin\n").repeated(2 * 1024 * 1024);
    hog->send(requests);
    // First the limit has to be reached at all; without this wait the upper bound below could hold
    // merely because little had been answered yet.
    ASSERT_TRUE(
        WaitFor([&] { return server.PendingOutputBytes() > FollowerConnection::kMaxPendingOutput; }, 20000));
    // Settled: the hog's own sending has stopped moving for a while.
    QElapsedTimer still;
    still.start();
    // Counts what the client has not yet handed to its kernel. While the server still reads, this
    // number falls; once it has stood still for more than 300 ms, the server has stopped reading
    // and the buffers between the two are full.
    qint64 unsent = hog->socket.bytesToWrite();
    ASSERT_TRUE(WaitFor(
        [&] {
            if (hog->socket.bytesToWrite() != unsent) {
                unsent = hog->socket.bytesToWrite();
                still.restart();
            }
            return still.elapsed() > 300;
        },
        20000));
    // Requests left over on the client's side show that the server stopped reading, and did not
    // read everything and throw the surplus away.
    EXPECT_GT(unsent, 0); // TCP holds the hog back
    // One answer past the mark at most.
    EXPECT_LE(server.PendingOutputBytes(), FollowerConnection::kMaxPendingOutput + 4096);
    const std::unique_ptr<ProtocolClient> other = connect();
    EXPECT_EQ(other->ask("NETVER"), Lines{"1.3"});
}

// --- slots --------------------------------------------------------------------

TEST_F(FollowerServerTest, ASilentFollowerKeepsItsSlotAndASilentReaderGivesItsOwnOnlyWhenItIsWanted)
{
    server.setTimings(quickTimings()); // 300 ms of silence stand for the 30 s
    configureClients(4, 8);            // three slots for readers, one kept for followers
    // Logs in first and then says nothing until the end of the test, so it is silent for longer
    // than any other client and would be the first to go if silence counted against followers.
    const std::unique_ptr<ProtocolClient> quietFollower = follower();
    // A reader with a long interval, as collectd, which never logs in.
    const std::unique_ptr<ProtocolClient> reader = connect();
    EXPECT_EQ(reader->ask("NETVER"), Lines{"1.3"});
    QElapsedTimer readerSilent;
    readerSilent.start();
    // Nobody wants a slot: silence alone closes nobody. Both stay silent past
    // twice the limit, as a follower polling every 65 s would against 30 s.
    ASSERT_TRUE(WaitFor([&] { return readerSilent.elapsed() > 700; }, 5000));
    EXPECT_EQ(reader->ask("NETVER"), Lines{"1.3"});

    // The request just answered ended the reader's silence, so it has to be silent past the limit
    // of 300 ms once more before it may be displaced.
    readerSilent.restart();
    ASSERT_TRUE(WaitFor([&] { return readerSilent.elapsed() > 700; }, 5000));
    // Now every slot is wanted: the silent reader gives way, the follower,
    // silent for longer still, does not.
    std::vector<std::unique_ptr<ProtocolClient>> newcomers;
    // Follower and reader hold two of the four slots, so two newcomers fill the table and the
    // third takes the reader's place. That leaves the follower and three clients that have just
    // spoken.
    for (int i = 0; i < 3; ++i) {
        newcomers.push_back(connect());
        EXPECT_EQ(newcomers.back()->ask("NETVER"), Lines{"1.3"}) << i;
    }
    EXPECT_TRUE(reader->closedByServer());
    // Nobody can be displaced now: the follower is exempt and the three newcomers have not been
    // silent long enough, so this client is closed.
    const std::unique_ptr<ProtocolClient> oneTooMany = connect();
    EXPECT_TRUE(oneTooMany->closedByServer());
    EXPECT_EQ(quietFollower->ask("GET NUMLOGINS kavrin"), Lines{"NUMLOGINS kavrin 1"});
    EXPECT_EQ(server.FollowerCount(), 1);
}

// With four slots, readers may settle in three and the last is kept for followers. Since a client
// is unknown until it logs in, anyone may enter that last slot, but only for as long as the login
// grace allows.
TEST_F(FollowerServerTest, AFollowerGetsInWhileReadersHoldEverySlotOfTheirOwn)
{
    FollowerTimings timings = quickTimings();
    // With a minute of allowed silence no reader can be displaced during the test, so whatever is
    // closed below is closed for another reason.
    timings.silentAnonymous = std::chrono::minutes(1); // the readers are all busy
    server.setTimings(timings);
    configureClients(4, 8);
    std::vector<std::unique_ptr<ProtocolClient>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(connect());
        ASSERT_EQ(readers.back()->ask("NETVER"), Lines{"1.3"});
    }
    // Beyond the readers' share a client is let in on probation: without a
    // login within the grace it is closed.
    const std::unique_ptr<ProtocolClient> noLogin = connect();
    EXPECT_EQ(noLogin->ask("NETVER"), Lines{"1.3"});
    // The client has been answered and has not been silent beyond the limit; it is closed because
    // the 300 ms of login grace ran out.
    EXPECT_TRUE(noLogin->closedByServer());

    // With every slot taken, the probation of longest standing gives way to
    // a newcomer, which a flood of new connections cannot keep out.
    timings.loginGrace = std::chrono::minutes(1);
    server.setTimings(timings);
    // The grace is now a minute, so this client can be closed within the test only by the newcomer
    // taking its place, not by its own time running out.
    const std::unique_ptr<ProtocolClient> onProbation = connect();
    EXPECT_EQ(onProbation->ask("NETVER"), Lines{"1.3"});
    const std::unique_ptr<ProtocolClient> arriving = follower();
    EXPECT_TRUE(onProbation->closedByServer());
    EXPECT_EQ(server.FollowerCount(), 1);

    // Nobody left to give way: the next is closed at once, said once.
    for (int i = 0; i < 2; ++i) {
        // Three busy readers and one logged-in follower hold the four slots, and none of them may
        // be displaced. Two clients are turned away, to show below that the log mentions it once
        // and not per client.
        const std::unique_ptr<ProtocolClient> turnedAway = connect();
        EXPECT_TRUE(turnedAway->closedByServer());
        EXPECT_TRUE(turnedAway->received().isEmpty());
    }
    EXPECT_EQ(logged.count("Network: 4 clients connected (MaxClients), more are turned away"), 1);
    readers.front()->socket.disconnectFromHost();
    // The server learns of the departure only through its event loop. Connecting before the count
    // has fallen from 4 to 3 could still find every slot taken.
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 3; }));
    const std::unique_ptr<ProtocolClient> again = connect();
    EXPECT_EQ(again->ask("NETVER"), Lines{"1.3"});
}

TEST_F(FollowerServerTest, OneAddressHoldsAtMostMaxClientsPerAddress)
{
    server.setTimings(quickTimings());
    // Eight slots in all and two per address, so the total is never reached and each refusal here
    // comes from the address limit.
    configureClients(8, 2);
    const std::unique_ptr<ProtocolClient> silent = connect();
    const std::unique_ptr<ProtocolClient> busy = connect();
    ASSERT_EQ(silent->ask("NETVER"), Lines{"1.3"});
    for (int i = 0; i < 2; ++i) {
        const std::unique_ptr<ProtocolClient> third = connect();
        EXPECT_TRUE(third->closedByServer());
    }
    EXPECT_EQ(logged.count("Network: 127.0.0.1 holds 2 connections (MaxClientsPerAddress), more from it are "
                           "turned away"),
              1);
    // Another host is not held back by this one.
    const std::unique_ptr<ProtocolClient> otherHost = connect(QHostAddress("127.0.0.2"));
    EXPECT_EQ(otherHost->ask("NETVER"), Lines{"1.3"});

    // A silent client of the address gives way to a newcomer from it.
    QElapsedTimer since;
    since.start();
    // The wait itself keeps the busy client talking: its request stands before the time check, so
    // it is sent on every round. After 500 ms the other client is past the 300 ms limit and this
    // one is not.
    ASSERT_TRUE(WaitFor([&] { return busy->ask("NETVER") == Lines{"1.3"} && since.elapsed() > 500; }, 5000));
    // The address already holds its two connections, so room can come only from one of them. The
    // silent client is closed, while the one that kept asking stays.
    const std::unique_ptr<ProtocolClient> newcomer = connect();
    EXPECT_EQ(newcomer->ask("NETVER"), Lines{"1.3"});
    EXPECT_TRUE(silent->closedByServer());
    EXPECT_EQ(busy->ask("NETVER"), Lines{"1.3"});
}

// When the process has no descriptor left, accept fails while the waiting connection stays queued
// and keeps the listener readable. The server therefore pauses between attempts, and has to resume
// by itself once a descriptor is free.
TEST_F(FollowerServerTest, AFailingAcceptRestsAndTakesTheWaitingClientOnceADescriptorIsFree)
{
    server.setTimings(quickTimings()); // a retry every 50 ms
    // A client taken first: a listener whose accepting once ended normally
    // must still notice a failure (Qt's own takes it for "nothing more").
    const std::unique_ptr<ProtocolClient> first = connect();
    ASSERT_EQ(first->ask("NETVER"), Lines{"1.3"});
    // Declared outside the block below, because it must outlive the descriptor shortage and
    // receive its reply afterwards.
    ProtocolClient waiting;
    {
        const FullDescriptorTable full(1); // the client's own socket takes the last one
        ASSERT_TRUE(full.Lowered());
        const auto [address, port] = server.Endpoints().first();
        // The kernel completes the connection; the server cannot accept it.
        ASSERT_TRUE(waiting.connectTo(address, port));
        // Sent while the server cannot accept yet. The kernel holds the bytes, and they are
        // answered later without the client asking again.
        waiting.send("NETVER\n");
        // Five retries at 50 ms show a listener that keeps trying. The bound that follows allows
        // one failure for the first attempt and one per retry, so at most 6 failures for 5
        // retries.
        ASSERT_TRUE(WaitFor([&] { return server.AcceptRetries() >= 5; }));
        // Each retry tries once: a listener that tried again at once would
        // fail thousands of times a second, a core spent on nothing.
        EXPECT_LE(server.AcceptFailures(), server.AcceptRetries() + 1);
        EXPECT_TRUE(waiting.received().isEmpty());
    }
    // Leaving the block released the descriptors, and the next retry takes the queued client and
    // answers its earlier request.
    EXPECT_EQ(waiting.reply(), Lines{"1.3"});
    // However many attempts failed, the log has one line for the start of the trouble and one for
    // its end.
    EXPECT_EQ(logged.filter("Network: cannot take a new client").size(), 1)
        << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains("Network: taking new clients again"));
}

// --- logins and their log -----------------------------------------------------

TEST_F(FollowerServerTest, FailedLoginsSlowTheirConnectionDownWithoutHoldingOthers)
{
    // A longer step than the usual 50 ms, so that a delay of one step and a delay of two can be
    // told apart on a busy machine.
    FollowerTimings timings = quickTimings();
    timings.loginDelayStep = std::chrono::milliseconds(300);
    server.setTimings(timings);
    const std::unique_ptr<ProtocolClient> guesser = connect();
    const std::unique_ptr<ProtocolClient> other = connect();
    ASSERT_EQ(guesser->ask("USERNAME follower"), Lines{"OK"});
    ASSERT_EQ(guesser->ask("PASSWORD guess"), Lines{"OK"});

    QElapsedTimer held;
    held.start();
    // Both requests go out together. NETVER could be answered at once, but it has to wait behind
    // the held refusal, because a client matches replies to requests by their order.
    guesser->send("LOGIN kavrin\nNETVER\n");
    // The event loop goes on meanwhile.
    EXPECT_EQ(other->ask("NETVER"), Lines{"1.3"});
    // The other client already has its answer while this one has none: the delay belongs to the
    // connection and does not block the event loop.
    EXPECT_TRUE(guesser->received().isEmpty());
    EXPECT_EQ(guesser->reply(), Lines{"ERR ACCESS-DENIED"});
    // Taken before the next reply is read, so it measures the delay of the first refusal alone.
    const qint64 first = held.elapsed();
    EXPECT_EQ(guesser->reply(), Lines{"1.3"}); // in order, after the held answer
    held.restart();
    EXPECT_EQ(guesser->ask("LOGIN kavrin"), Lines{"ERR ACCESS-DENIED"});
    // One step, then two. The bounds sit halfway between the step counts:
    // a coarse timer may fire 5 % early, and the clocks round apart.
    EXPECT_GE(first, 150);
    // With a step of 300 ms the first bound, 150, lies between no delay and one step, and the
    // second, 450, between one step (300) and two (600).
    EXPECT_GE(held.elapsed(), 450);
}

// A client that keeps guessing must not be able to flood the log. The first failure from an
// address is logged at once; further ones in the same window are only counted and reported in one
// line when it ends.
TEST_F(FollowerServerTest, FailedLoginsAreLoggedOncePerAddressAndWindowWithTheirCount)
{
    FollowerTimings timings = quickTimings();
    timings.logWindow = std::chrono::milliseconds(1500);
    server.setTimings(timings);
    // Every guess uses a connection of its own, so each is held for a single step of 50 ms and the
    // five from one address fit well within the 1.5 s window.
    const auto guess = [&](const QHostAddress& from) {
        const std::unique_ptr<ProtocolClient> guesser = connect(from);
        for (const QByteArray request : {"USERNAME follower", "PASSWORD s3cre7"})
            EXPECT_EQ(guesser->ask(request), Lines{"OK"});
        EXPECT_EQ(guesser->ask("LOGIN kavrin"), Lines{"ERR ACCESS-DENIED"});
    };
    for (int i = 0; i < 5; ++i) guess(QHostAddress::LocalHost);
    guess(QHostAddress("127.0.0.2"));
    // Six failures give two lines so far, one for each address.
    EXPECT_EQ(logged.filter("failed login").size(), 2) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains("Network: failed login from 127.0.0.1"));
    EXPECT_TRUE(logged.contains("Network: failed login from 127.0.0.2"));
    ASSERT_TRUE(WaitFor(
        [&] { return logged.contains("Network: 4 more failed logins from 127.0.0.1 in the last 1.5 s"); }));
    EXPECT_EQ(logged.filter("failed login").size(), 3) << logged.join('\n').toStdString();
    // The shorter text is part of both the guessed and the configured password, so neither of them
    // may appear in the log.
    EXPECT_FALSE(logged.join('\n').contains("s3cre"));
}

TEST_F(FollowerServerTest, ArrivalsAndDeparturesOfOneAddressAreLoggedOncePerWindow)
{
    server.setTimings(quickTimings()); // a window of 1 s
    // Five visits give one line for the first arrival and one for the first departure, and the
    // other four of each kind are only counted.
    for (int i = 0; i < 5; ++i) {
        const std::unique_ptr<ProtocolClient> visitor = follower();
        EXPECT_EQ(visitor->ask("LOGOUT"), Lines{"OK Goodbye"});
        EXPECT_TRUE(visitor->closedByServer());
        // Waiting for the server to drop the connection makes sure that each departure is recorded
        // before the next visit begins.
        ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; }));
    }
    EXPECT_EQ(logged.count("Network: follower 127.0.0.1 logged in"), 1);
    EXPECT_EQ(logged.count("Network: follower 127.0.0.1 left"), 1);
    ASSERT_TRUE(WaitFor([&] {
        return logged.contains("Network: follower 127.0.0.1 logged in 4 more times in the last 1 s") &&
               logged.contains("Network: follower 127.0.0.1 left 4 more times in the last 1 s");
    }));
    // Two lines written at once and two summaries. The filter would also catch any single visit
    // logged in between.
    EXPECT_EQ(logged.filter("follower 127.0.0.1").size(), 4) << logged.join('\n').toStdString();
}

// --- forced shutdown ----------------------------------------------------------

class ForcedShutdown : public FollowerServerTest {
protected:
    void requestPowerOff()
    {
        // The callback that would power the UPS off only counts here, so the tests can tell a
        // power-off that has not come yet, one that came once and one that came twice.
        server.ShutDownFollowers([this] { ++powerOffs; });
    }
    int powerOffs = 0;
};

// A connected client that never logged in does not delay the power-off. The callback runs inside
// the call itself, as the count is checked without waiting for anything.
TEST_F(ForcedShutdown, WithoutFollowersThePowerOffComesAtOnce)
{
    const std::unique_ptr<ProtocolClient> reader = connect(); // not logged in: no follower
    requestPowerOff();
    EXPECT_EQ(powerOffs, 1);
    // FSD is put in front of the normal flags and also shown to readers, so the power path can
    // still be read beside it.
    EXPECT_EQ(reader->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "FSD OL")"});
    EXPECT_FALSE(logged.join('\n').contains("told")) << logged.join('\n').toStdString();
}

// A logged-in follower finds out about the shutdown by asking for the status, where FSD now
// appears, and it counts as gone once its connection ends. The power-off is held back until every
// follower that was told has gone.
TEST_F(ForcedShutdown, FollowersAreToldAndThePowerOffWaitsUntilTheyHaveLeft)
{
    const std::unique_ptr<ProtocolClient> first = follower();
    const std::unique_ptr<ProtocolClient> second = follower();
    requestPowerOff();
    requestPowerOff(); // the countdown asks again: still one wait
    EXPECT_EQ(powerOffs, 0);
    EXPECT_TRUE(server.WaitingForFollowers());
    EXPECT_EQ(first->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "FSD OL")"});
    EXPECT_TRUE(logged.contains(
        "Network: 2 followers told to shut down (FSD); waiting at most 1 s for them to leave"));

    EXPECT_EQ(first->ask("LOGOUT"), Lines{"OK Goodbye"});
    // Drops the connection without LOGOUT, as a machine that is going down may do. It has to count
    // as having left, or the power-off would wait for the whole limit.
    second->socket.abort(); // a follower that simply goes down
    // Exactly one power-off comes although it was requested twice before the wait ended.
    ASSERT_TRUE(WaitFor([&] { return powerOffs == 1; }));
    EXPECT_TRUE(logged.contains("Network: 2 of 2 followers had left; powering off"));
    requestPowerOff(); // a repeated request after the wait goes straight through
    EXPECT_EQ(powerOffs, 2);
}

TEST_F(ForcedShutdown, AFollowerThatStaysIsWaitedForHostSyncSecondsOnly)
{
    const std::unique_ptr<ProtocolClient> stubborn = follower();
    QElapsedTimer waited;
    waited.start();
    requestPowerOff();
    ASSERT_TRUE(WaitFor([&] { return powerOffs == 1; }, 5000));
    // The limit is 1 s. The bound is a little lower, because a coarse timer may fire up to 5 %
    // early.
    EXPECT_GE(waited.elapsed(), 900);
    EXPECT_TRUE(logged.contains("Network: 0 of 1 follower had left; powering off"));
    // The follower stays connected and still reads FSD after the power-off was called for, so the
    // end of the wait alone does not clear the flag.
    EXPECT_EQ(stubborn->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "FSD OL")"});

    // The mains came back before the computer went down: FSD goes.
    server.CancelForcedShutdown();
    EXPECT_EQ(stubborn->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "OL")"});
}

TEST_F(ForcedShutdown, OnlyTheFollowersToldAreWaitedForNotOneThatLogsInAgain)
{
    // With a limit of 60 s and a test that waits at most 5 s, only the departure of the followers
    // can bring the power-off, not the time running out.
    NetworkSettings settings = settingsWith("follower", "s3cret");
    settings.hostSyncSeconds = 60; // the power-off must not wait this out
    configure(settings);
    const std::unique_ptr<ProtocolClient> first = follower();
    const std::unique_ptr<ProtocolClient> second = follower();
    requestPowerOff();
    EXPECT_EQ(first->ask("LOGOUT"), Lines{"OK Goodbye"});
    // The first departure has to be seen by the server before the same user logs in again, so that
    // the new login is clearly a later one.
    ASSERT_TRUE(WaitFor([&] { return server.FollowerCount() == 1; }));
    // Its power-off came back without ending its machine, and it logs in again.
    const std::unique_ptr<ProtocolClient> again = follower();
    EXPECT_EQ(second->ask("LOGOUT"), Lines{"OK Goodbye"});
    // Both followers that were told have left, so the power-off comes while the later login is
    // still connected. Waiting for the follower count to reach 0 would have lasted the whole 60 s.
    ASSERT_TRUE(WaitFor([&] { return powerOffs == 1; }, 5000)) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains("Network: 2 of 2 followers had left; powering off"));
    EXPECT_EQ(server.FollowerCount(), 1);
}

// Once followers have been told, they are already going down, so withdrawing the request must not
// leave them off with nothing to bring them back. Cancelling works only after the wait is over, as
// the test with the staying follower shows.
TEST_F(ForcedShutdown, TheDecidedPowerOffIsNotCancelledDuringTheWait)
{
    const std::unique_ptr<ProtocolClient> first = follower();
    requestPowerOff();
    server.CancelForcedShutdown();
    EXPECT_EQ(first->ask("GET VAR kavrin ups.status"), Lines{R"(VAR kavrin ups.status "FSD OL")"});
    // The last follower leaves and the power-off still follows, which shows that the cancel did
    // not end the wait either.
    first->socket.abort();
    ASSERT_TRUE(WaitFor([&] { return powerOffs == 1; }));
}

// --- configuration ------------------------------------------------------------

struct SettingsCase {
    const char* name;
    std::function<void(NetworkSettings&)> edit;
    const char* logged;
};

TEST(FollowerServerSettings, BadSettingsServeNothingAndSayWhyOnce)
{
    const SettingsCase cases[] = {
        {"address", [](NetworkSettings& n) { n.listen = "127.0.0.1, 127.1"; },
         "Network: not serving: Listen: \"127.1\" is not a full IPv4 address (four numbers from 0 to 255 "
         "with "
         "dots between, as in 127.0.0.1)"},
        {"name", [](NetworkSettings& n) { n.upsName = "my ups"; },
         "Network: not serving: UpsName \"my ups\" is not one word of at most 64 letters, digits, '.', '_' "
         "or '-'"},
        {"a text too long to read",
         [](NetworkSettings& n) {
             n.password.clear();
             n.unusable = "[Network] Password is longer than 2047 characters";
         },
         "Network: not serving: [Network] Password is longer than 2047 characters"},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList logged;
        FollowerServer server{[&](const QString& line) { logged << line; }};
        NetworkSettings settings = settingsWith("follower", "s3cret");
        c.edit(settings);
        server.Configure(settings, 1000);
        // The same bad settings are applied again, as on a reload. The comparison with a single
        // line below shows that the reason is not repeated.
        server.Configure(settings, 1000);
        EXPECT_TRUE(server.Endpoints().isEmpty());
        EXPECT_EQ(logged, QStringList{c.logged});
    }
}

struct ListenCase {
    const char* listen;
    std::variant<QList<QHostAddress>, QString> result; // the addresses, or the problem
};

TEST(FollowerServerSettings, ListenTakesFullAddressesAndHostNamesOnly)
{
    // A resolver with one known name, so the table does not depend on DNS.
    const HostResolver resolve = [](const QString& name) -> std::variant<QList<QHostAddress>, QString> {
        // As DNS: letters in either case, the root's dot or none.
        if (QString(name).toLower().remove(QRegularExpression("\\.$")) == "ups-host.example")
            return QList<QHostAddress>{QHostAddress("192.0.2.7"), QHostAddress("2001:db8::7")};
        // This text has to appear unchanged at the end of the message for a name that does not
        // resolve.
        return QStringLiteral("Host not found");
    };
    // This helper and the two after it build the expected messages. Which one a row uses shows how
    // the word was read: digits and dots alone as IPv4, anything with a colon or square brackets
    // as IPv6, and the rest as a host name.
    const auto quad = [](const char* word) {
        return QStringLiteral(
                   "Listen: \"%1\" is not a full IPv4 address (four numbers from 0 to 255 with dots "
                   "between, as in 127.0.0.1)")
            .arg(QLatin1String(word));
    };
    const auto ipv6 = [](const char* word) {
        return QStringLiteral("Listen: \"%1\" is not an IPv6 address").arg(QLatin1String(word));
    };
    const auto neither = [](const char* word) {
        return QStringLiteral("Listen: \"%1\" is neither an IP address nor a host name")
            .arg(QLatin1String(word));
    };
    using Addresses = QList<QHostAddress>;
    const ListenCase cases[] = {
        // Shorthand the C library would read as an address nobody meant.
        {"0", quad("0")},
        {"127.1", quad("127.1")},
        {"2130706433", quad("2130706433")},
        {"127.0.0.01", quad("127.0.0.01")}, // octal to inet_aton
        {"256.0.0.1", quad("256.0.0.1")},
        {"1.2.3.4.5", quad("1.2.3.4.5")},
        {"127.0.0.", quad("127.0.0.")},
        {"127.0.0.1 127.1", quad("127.1")},
        {"0x7f.0.0.1", neither("0x7f.0.0.1")},
        {"::ffff:127.1", ipv6("::ffff:127.1")},
        {"fe80::zz", ipv6("fe80::zz")},
        {"1:2:3:4:5:6:7:8:9", ipv6("1:2:3:4:5:6:7:8:9")},
        {"[127.0.0.1]", ipv6("[127.0.0.1]")},
        {"bad_name", neither("bad_name")},
        {"-host", neither("-host")},
        {"host-", neither("host-")},
        {"a..b", neither("a..b")},
        {"10.1.2.x-", neither("10.1.2.x-")},
        {"no-such-host.example",
         QStringLiteral("Listen: host name \"no-such-host.example\" does not resolve: Host not found")},
        {" , ", QStringLiteral("Listen names no address")},
        // What serves.
        {"127.0.0.1", Addresses{QHostAddress::LocalHost}},
        {"0.0.0.0", Addresses{QHostAddress::AnyIPv4}},
        {"255.255.255.255", Addresses{QHostAddress::Broadcast}},
        {"::1", Addresses{QHostAddress::LocalHostIPv6}},
        {"[::1]", Addresses{QHostAddress::LocalHostIPv6}},
        {"::", Addresses{QHostAddress::AnyIPv6}},
        {"::ffff:127.0.0.1", Addresses{QHostAddress("::ffff:127.0.0.1")}},
        {"ups-host.example", Addresses{QHostAddress("192.0.2.7"), QHostAddress("2001:db8::7")}},
        {"UPS-Host.example.", Addresses{QHostAddress("192.0.2.7"), QHostAddress("2001:db8::7")}},
        {"127.0.0.1, ::1 127.0.0.1", Addresses{QHostAddress::LocalHost, QHostAddress::LocalHostIPv6}},
    };
    for (const ListenCase& c : cases) {
        SCOPED_TRACE(c.listen);
        NetworkSettings network = settingsWith("follower", "s3cret");
        network.listen = c.listen;
        const std::variant<ServerSettings, QString> checked = CheckedServerSettings(network, resolve);
        if (const QString* problem = std::get_if<QString>(&c.result)) {
            ASSERT_TRUE(std::holds_alternative<QString>(checked));
            EXPECT_EQ(std::get<QString>(checked), *problem);
        } else {
            // The text after << is evaluated only when the check fails, so std::get<QString> is
            // reached only when the variant really holds a message. Evaluated on a good result it
            // would throw.
            ASSERT_TRUE(std::holds_alternative<ServerSettings>(checked))
                << std::get<QString>(checked).toStdString();
            EXPECT_EQ(std::get<ServerSettings>(checked).addresses, std::get<Addresses>(c.result));
        }
    }
    // The system's resolver: localhost is in every hosts file.
    NetworkSettings network = settingsWith("follower", "s3cret");
    network.listen = "localhost";
    const std::variant<ServerSettings, QString> checked = CheckedServerSettings(network);
    ASSERT_TRUE(std::holds_alternative<ServerSettings>(checked)) << std::get<QString>(checked).toStdString();
    // Checks for the address within the list and not for the exact list, since localhost may
    // resolve to ::1 as well.
    EXPECT_TRUE(std::get<ServerSettings>(checked).addresses.contains(QHostAddress::LocalHost));
}

struct FileLimitCase {
    rlim_t softLimit;
    int maxClients;
    int clientLimit; // 0: not serving
    QStringList logged;
};

// 128 descriptors are kept for the program itself and the rest may go to clients. A limit of 300
// leaves 300 - 128 = 172, which cuts 4096 down but leaves 100 as it is; a limit of 128 leaves
// none, so nothing is served.
TEST(FollowerServerSettings, MaxClientsIsFittedToTheOpenFileLimitAndSaidOnce)
{
    // The limit applies to the whole test process, so the original is kept and put back after each
    // row.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const FileLimitCase cases[] = {
        {300,
         4096,
         172,
         {"Network: MaxClients 4096 is more than the open-file limit of 300 allows; serving at most 172 "
          "clients"}},
        {300, 100, 100, {}},
        {128,
         10,
         0,
         {"Network: not serving: the open-file limit of 128 leaves no descriptor for clients (128 are kept "
          "for "
          "the program's own files)"}},
    };
    for (const FileLimitCase& c : cases) {
        SCOPED_TRACE(c.softLimit);
        rlimit lowered = saved;
        // A soft limit above the hard limit is refused by setrlimit, hence the minimum. The hard
        // limit stays as it was, because an ordinary process that lowers it cannot raise it again.
        lowered.rlim_cur = std::min(c.softLimit, saved.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        QStringList logged;
        FollowerServer server{[&](const QString& line) { logged << line; }};
        NetworkSettings settings = settingsWith("follower", "s3cret");
        settings.maxClients = c.maxClients;
        server.Configure(settings, 1000); // at start
        server.Configure(settings, 1000); // read again on SIGHUP: nothing new to say
        ::setrlimit(RLIMIT_NOFILE, &saved);
        // By now the original limit is back, so the checks see what the server worked out while
        // the limit was low.
        EXPECT_EQ(server.Endpoints().isEmpty(), c.clientLimit == 0);
        if (c.clientLimit > 0) {
            EXPECT_EQ(server.ClientLimit(), c.clientLimit);
        }
        // Counts only lines about the limit, because a server that does serve also logs its
        // addresses. Two Configure calls must not give two lines, and the loop below then checks
        // the exact text.
        EXPECT_EQ(logged.filter("MaxClients").size() + logged.filter("not serving").size(), c.logged.size())
            << logged.join('\n').toStdString();
        for (const QString& line : c.logged) EXPECT_TRUE(logged.contains(line)) << line.toStdString();
    }
}

TEST(FollowerServerSettings, AReReadKeepsTheFollowersAndAChangedPortMovesThem)
{
    QStringList logged;
    FollowerServer server{[&](const QString& line) { logged << line; }};
    NetworkSettings settings = settingsWith("follower", "s3cret");
    // Two listeners, so that one can be taken away later while the other stays. An IPv6 address
    // may be written in brackets here and is logged in brackets, which keeps its colons apart from
    // the port.
    settings.listen = "127.0.0.1 [::1]";
    server.Configure(settings, 1000);
    const auto endpoints = server.Endpoints();
    // Has to be an ASSERT, because the lines below index both endpoints.
    ASSERT_EQ(endpoints.size(), 2) << logged.join('\n').toStdString();
    EXPECT_EQ(endpoints[1].first, QHostAddress::LocalHostIPv6);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], QStringLiteral("Network: serving UPS kavrin on 127.0.0.1:%1, [::1]:%2")
                             .arg(endpoints[0].second)
                             .arg(endpoints[1].second));

    ProtocolClient client;
    ASSERT_TRUE(client.connectTo(endpoints[1].first, endpoints[1].second));
    EXPECT_EQ(client.ask("NETVER"), Lines{"1.3"});
    server.Configure(settings, 1000); // SIGHUP: the same settings read again
    // The configured port is 0, so a listener that was closed and opened again would most likely
    // get another number. Equal endpoints show that the sockets were left alone.
    EXPECT_EQ(server.Endpoints(), endpoints);
    EXPECT_EQ(client.ask("NETVER"), Lines{"1.3"});

    // Takes away the IPv6 address the client is connected through. Its connection is closed
    // together with that listener, so the follower has to connect again to an address still
    // served.
    settings.listen = "127.0.0.1";
    server.Configure(settings, 1000);
    EXPECT_TRUE(client.closedByServer());
    // Switching the server off closes the remaining listener as well, and the log says that
    // serving has ended.
    settings.enabled = false;
    server.Configure(settings, 1000);
    EXPECT_TRUE(server.Endpoints().isEmpty());
    EXPECT_EQ(logged.last(), "Network: not serving any more");
}

} // namespace
