// End-to-end checks of the upssim simulator: a real pseudo-terminal, opened the way the
// monitoring program opens its serial port, and the simulator's control interface.

#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"
#include "upslink/QtSerialLine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The program's side of the line, with plain POSIX calls.
class PortClient {
public:
    explicit PortClient(const QString& path)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and
        // O_NONBLOCK leaves the waiting to poll(), where the deadlines apply.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        termios settings{};
        tcgetattr(m_fd, &settings);
        // Raw mode stops the terminal layer from echoing, holding back input until a line ends or
        // turning carriage returns into line feeds. Each of these would change the bytes the tests
        // compare.
        cfmakeraw(&settings);
        tcsetattr(m_fd, TCSANOW, &settings);
    }
    ~PortClient()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // True once the device end has gone away under the open port (a hang-up).
    bool hungUp(std::chrono::milliseconds timeout = 3s)
    {
        const QDeadlineTimer deadline(timeout);
        while (!deadline.hasExpired()) {
            pollfd pfd{m_fd, POLLIN, 0};
            // Zero is a time-out and a negative result may be an interrupted call; either way the
            // loop condition decides whether time is left.
            if (::poll(&pfd, 1, static_cast<int>(deadline.remainingTime())) <= 0) continue;
            // poll() reports these two without being asked for them in events.
            if (pfd.revents & (POLLHUP | POLLERR)) return true;
            char byte;
            [[maybe_unused]] const auto ignored = ::read(m_fd, &byte, 1); // stray output before the hang-up
        }
        return false;
    }

    void send(const QByteArray& bytes)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
        // function returning void.
        ASSERT_EQ(::write(m_fd, bytes.constData(), bytes.size()), bytes.size());
    }

    // Reads until `count` bytes arrived or the deadline passed; returns what came.
    QByteArray read(qsizetype count, std::chrono::milliseconds timeout = 3s)
    {
        return readUntil([count](const QByteArray& got) { return got.size() >= count; }, timeout);
    }

    // Reads until `lines` carriage returns arrived.
    QByteArray readLines(int lines = 1, std::chrono::milliseconds timeout = 3s)
    {
        return readUntil([lines](const QByteArray& got) { return got.count('\r') >= lines; }, timeout);
    }

    // Reads until done(bytes so far); starts firstByte when the first byte arrives.
    template <typename Done>
    QByteArray readUntil(Done done, std::chrono::milliseconds timeout, QElapsedTimer* firstByte = nullptr)
    {
        QByteArray got;
        const QDeadlineTimer deadline(timeout);
        // Running out of time is no failure here: the bytes so far are returned, and the caller's
        // comparison shows what is missing.
        while (!done(got) && !deadline.hasExpired()) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(deadline.remainingTime())) <= 0) continue;
            // One byte at a time: nothing after the awaited bytes is taken off the line.
            char byte;
            if (::read(m_fd, &byte, 1) != 1) continue;
            // Started at the first byte, the timer leaves out the delay before the reply and
            // measures only how long its bytes were spread.
            if (got.isEmpty() && firstByte) firstByte->start();
            got.append(byte);
        }
        return got;
    }

private:
    int m_fd = -1;
};

// Gives each test a simulator of its own and an open port on it. Two channels lead to the
// simulator: m_port carries the UPS protocol, and m_sim carries control commands and the trace.
// Nothing orders one against the other, so tests that use both must wait for a trace line or an
// answer in between.
class UpsSimTest : public ::testing::Test {
protected:
    void start(const QStringList& arguments = {"--baud", "0", "--trace", "--seed", "1"})
    {
        // A test may call start() again for other arguments. The new simulator is then running
        // before the old one is stopped, and the old port is closed once the new one has been
        // opened.
        m_sim = std::make_unique<UpsSimProcess>(arguments);
        ASSERT_TRUE(m_sim->isRunning()) << m_sim->lastError().toStdString();
        m_port = std::make_unique<PortClient>(m_sim->devicePath());
        ASSERT_TRUE(m_port->isOpen()) << m_sim->devicePath().toStdString();
    }
    // A fatal failure in here keeps the test body from running, so the bodies can use m_sim and
    // m_port without checking them.
    void SetUp() override { start(); }

    QByteArray ask(const QByteArray& command)
    {
        // Expects the line to be empty beforehand: bytes still unread from earlier come back in
        // front of the answer.
        m_port->send(command);
        return m_port->readLines();
    }
    void control(const QString& line)
    {
        // Returns after the simulator's "OK", so the change is in force before the next query goes
        // to the port.
        ASSERT_TRUE(m_sim->command(line)) << m_sim->lastError().toStdString();
    }
    // Waits until the simulator has taken the command line off the port.
    void awaitReceived(const QByteArray& line)
    {
        // Relies on --trace, and uses up the output lines as far as the one it finds.
        ASSERT_TRUE(m_sim->waitForLine(QStringLiteral("RX ") + QString::fromLatin1(line)))
            << line.toStdString();
    }

    std::unique_ptr<UpsSimProcess> m_sim;
    // Declared after m_sim, so the port is closed before the simulator is stopped.
    std::unique_ptr<PortClient> m_port;
};

TEST_F(UpsSimTest, QueriesAnswerWithEchoedNameValueAndCarriageReturn)
{
    struct Row {
        QByteArray command;
        QByteArray expected;
    };
    // The last row states its length because the text would otherwise end at the NUL: two line
    // feeds, one NUL and the five characters of the query make 8.
    const std::vector<Row> exact{
        {"?\r", "4.06 3.00\r"},
        {"vDM?\r", "vDMKavrin Online 1000\r"},
        {"vDm?\r", "vDmKavrin\r"},
        {"vOs?\r", "vOs3\r"},
        {"vBs?\r", "vBs2\r"},
        {"vAa?\r", "vAa0\r"},
        {"vZ0d?\r", "vZ0dNA\r"},
        {"vCb?\r", "vCb-1\r"},
        {"vFk?\r", "vFk72\r"},
        {QByteArray("\n\0\nvFd?\r", 8), "vFd500\r"}, // line feeds and NULs between commands
    };
    for (const Row& row : exact) {
        SCOPED_TRACE(row.command.toStdString());
        EXPECT_EQ(ask(row.command), row.expected);
    }

    struct Range {
        const char* name;
        int min;
        int max;
    };
    // Only bounds are checked for these values; a row with equal bounds, such as vO0U, is still
    // exact.
    const std::vector<Range> ranges{
        {"vI0U", 228, 232}, {"vI0f", 499, 501}, {"vO0U", 230, 230}, {"vOf", 500, 500},
        {"vBU", 400, 420},  {"vBC", 0, 100},    {"vO0L", 1, 100},   {"vZa", 1, 2'000'000'000},
    };
    for (const Range& row : ranges) {
        SCOPED_TRACE(row.name);
        const QByteArray reply = ask(QByteArray(row.name) + "?\r");
        ASSERT_TRUE(reply.startsWith(row.name) && reply.endsWith('\r')) << reply.toStdString();
        bool ok = false;
        // For vI0U, "vI0U230\r" loses the four characters of the name and then the carriage
        // return, which leaves "230".
        const int value = reply.mid(qstrlen(row.name)).chopped(1).toInt(&ok);
        ASSERT_TRUE(ok) << reply.toStdString();
        EXPECT_GE(value, row.min);
        EXPECT_LE(value, row.max);
    }
}

TEST_F(UpsSimTest, SetCommandsChangeWhatLaterQueriesRead)
{
    struct Step {
        QByteArray sent;
        QByteArray reply;
    };
    // The steps share one simulator and build on each other. Sixty digits sent to vZ0d come back
    // as fifty, so a long text is cut and not refused. A refused write to vZ2c is answered too,
    // with the value that stays: 6 before the unlock, then 4 once a single write has used the
    // unlock up.
    const std::vector<Step> steps{
        {"vFc240!\r", "vFc240\r"},
        {"vFc?\r", "vFc240\r"},
        {"vO0U?\r", "vO0U240\r"}, // the inverter follows its setting
        {"vCa1!\r", "vCa1\r"},
        {"vCa?\r", "vCa1\r"},
        {"vCb30!\r", "vCb30\r"},
        {"vCb?\r", "vCb30\r"},
        {"vZ0d" + QByteArray(60, '7') + "!\r", "vZ0d" + QByteArray(50, '7') + "\r"},
        // option bits need an unlock right before each write
        {"vZ2c4!\r", "vZ2c6\r"},
        {"vZ2c?\r", "vZ2c6\r"},
        {"vCC1234567!\r", "vCC1234567\r"},
        {"vZ2c4!\r", "vZ2c4\r"},
        {"vZ2c2!\r", "vZ2c4\r"},
        {"vZ2c?\r", "vZ2c4\r"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sent.toStdString());
        EXPECT_EQ(ask(step.sent), step.reply);
    }
}

TEST_F(UpsSimTest, ControlSetPinsMeasurementsAndDerivedValuesFollow)
{
    control("set vO0L 50");
    EXPECT_EQ(ask("vO0P?\r"), "vO0P300\r"); // 50 % of the 600 W of a "1000" model
    control("set vDM Kavrin Online 2000");
    // The load is still pinned at 50 %, so 600 W here means that the new model name brought a
    // rating of 1200 W.
    EXPECT_EQ(ask("vO0P?\r"), "vO0P600\r");
    EXPECT_EQ(ask("vDM?\r"), "vDMKavrin Online 2000\r");
    // Lifts the pin on vO0L; the next reading has to differ from the pinned 50.
    control("drift vO0L");
    EXPECT_NE(ask("vO0L?\r"), "vO0L50\r");
}

TEST_F(UpsSimTest, VersionAnswerIsControlled)
{
    control("version 4.06");
    EXPECT_EQ(ask("?\r"), "4.06\r");
    // Without a text the answer is empty, but its carriage return is still sent.
    control("version");
    EXPECT_EQ(ask("?\r"), "\r");
    // Makes the answer 25 digits long, counting 1 to 9 and 0 over and over; the carriage return
    // comes on top.
    control("long ? 25");
    EXPECT_EQ(ask("?\r"), "1234567890123456789012345\r");
}

// Silence is proven without waiting for a time-out: a probe sent after the silent command must
// be the first thing answered.
TEST_F(UpsSimTest, UnknownAndMutedCommandsGetNoReply)
{
    struct Row {
        const char* name;
        QStringList setup;
        QByteArray unanswered;
    };
    const std::vector<Row> rows{
        {"unknown name", {}, "vXX?"},
        {"no question or bang", {}, "vOs"},
        {"query of a set-only command", {}, "vCc?"},
        {"set of a query-only command", {}, "vI0U230!"},
        {"muted query", {"mute vOs"}, "vOs?"},
        {"muted set", {"mute vFc"}, "vFc240!"},
        {"everything muted", {"mute *"}, "vBs?"},
        {"muted version query", {"mute ?"}, "?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& line : row.setup) control(line);
        m_port->send(row.unanswered + '\r');
        // The command travels over the port and the unmute over standard input. Without this wait
        // the unmute could overtake the command, which would then be answered after all.
        awaitReceived(row.unanswered);
        // Sent for the rows without a mute as well, and it also lifts mutes set for a single name.
        control("unmute *");
        EXPECT_EQ(ask("vBs?\r"), "vBs2\r");
    }
    // The muted row sent 240, so the old 230 shows that the set was dropped and not merely left
    // unanswered.
    EXPECT_EQ(ask("vFc?\r"), "vFc230\r") << "a muted set must not take effect";
}

TEST_F(UpsSimTest, PrefixAndSuffixUnderstandEscapes)
{
    struct Row {
        QStringList controls;
        QByteArray command;
        QByteArray expected;
    };
    // C++ halves the backslashes, so the simulator receives the escapes as text and decodes them
    // itself. In the third row \x21 becomes "!", \0 a NUL and the doubled backslash a single one:
    // 3 bytes before the 5 of "vBs2\r" make 8. The last row shows that a prefix command without a
    // text removes the prefix.
    const std::vector<Row> rows{
        {{"prefix vIB \\n"}, "vIB?\r", "\nvIB0\r"},
        {{"suffix vOs vI0P99\\r"}, "vOs?\r", "vOs3\rvI0P99\r"},
        {{"prefix vBs \\x21\\0\\\\"}, "vBs?\r", QByteArray("!\0\\vBs2\r", 8)},
        {{"prefix vCn \\n", "prefix vCn"}, "vCn?\r", "vCn2\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command.toStdString());
        for (const QString& line : row.controls) control(line);
        m_port->send(row.command);
        // Reads by length, because an expected reply may hold more than one carriage return, as
        // with the suffix row.
        EXPECT_EQ(m_port->read(row.expected.size()), row.expected);
    }
}

TEST_F(UpsSimTest, EventSendsTheEventCharacterAlone)
{
    control("event 512");
    // The event character comes without a carriage return, so it is read by count; readLines()
    // would wait for its time-out.
    EXPECT_EQ(m_port->read(1), "!");
    EXPECT_EQ(ask("vAa?\r"), "vAa512\r");
    // Sends the character but leaves vAa at 512. It is not read separately here, so it stands in
    // front of the next answer.
    control("bang");
    EXPECT_EQ(ask("vAa?\r"), "!vAa512\r");
}

TEST_F(UpsSimTest, BurstsSendTheirBytes)
{
    control("garbage 300");
    const QByteArray garbage = m_port->read(300);
    ASSERT_EQ(garbage.size(), 300);
    for (const char c : garbage) {
        // Printable characters only, so no carriage return can end a line early, and no "!" that
        // would pass for an event.
        EXPECT_TRUE(c >= ' ' && c < 127 && c != '!') << int(c);
    }
    control("noise 50");
    // Only the number of bytes is checked, not what they are.
    EXPECT_EQ(m_port->read(50).size(), 50);
    control("raw vI0U\\x32\\r");
    EXPECT_EQ(m_port->read(6), "vI0U2\r");
}

TEST_F(UpsSimTest, SelfTestRunsThenReportsItsResult)
{
    struct Row {
        const char* name;
        QStringList setup;
        QList<QByteArray> starters;
        bool starts;
        QByteArray result;
    };
    // The rows share one simulator, so a setting lasts into the rows below. The first row depends
    // on the result the simulator starts with and must stay ahead of the one that sets "testresult
    // 0".
    const std::vector<Row> rows{
        {"system test", {}, {"vTi2!\r", "vTi3!\r"}, true, "vTr1\r"},
        {"battery test failing", {"testresult 0"}, {"vTi2!\r", "vTi4!\r"}, true, "vTr0\r"},
        {"test without vTi2 first", {}, {"vTi3!\r"}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        control("testtime 0.3");
        for (const QString& line : row.setup) control(line);
        // A starter is answered with its own text less the "!": "vTi2!\r" gives "vTi2\r". This
        // holds for a starter that begins no test, too.
        for (const QByteArray& starter : row.starters) EXPECT_EQ(ask(starter), starter.chopped(2) + '\r');
        if (!row.starts) {
            // Had a test begun, its event character would stand in front of this answer.
            EXPECT_EQ(ask("vAa?\r"), "vAa0\r");
            continue;
        }
        EXPECT_EQ(m_port->read(1), "!") << "event character at the start";
        // Has to be asked within the 0.3 seconds that the test runs. 8388608 is 2 to the power of
        // 23, a single bit that is set during the test and gone at its end.
        EXPECT_EQ(ask("vAa?\r"), "vAa8388608\r");
        EXPECT_EQ(m_port->read(1), "!") << "event character at the end";
        EXPECT_EQ(ask("vAa?\r"), "vAa0\r");
        EXPECT_EQ(ask("vTr?\r"), row.result);
    }
}

TEST_F(UpsSimTest, SlowAndPausedRepliesKeepTheirOrder)
{
    struct Row {
        const char* control;
        QByteArray commands;
        QByteArray expected;
        qint64 minMs;
    };
    // The lower limit is 250 for a delay of 300, which leaves room for timer tolerance.
    const std::vector<Row> rows{
        {"slow vOs 300", "vOs?\rvBs?\r", "vOs3\rvBs2\r", 250},
        {"pause vCn 300", "vCn?\rvBs?\r", "vCn2\rvBs2\r", 250},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        control(row.control);
        QElapsedTimer clock;
        clock.start();
        // Both commands go out together, so the second is already waiting while the first reply is
        // delayed; it must not be answered first.
        m_port->send(row.commands);
        EXPECT_EQ(m_port->read(row.expected.size()), row.expected);
        EXPECT_GE(clock.elapsed(), row.minMs);
    }
}

TEST_F(UpsSimTest, SilentDropsCommandsUntilItEnds)
{
    control("silent 400");
    QElapsedTimer clock;
    clock.start();
    m_port->send("vOs?\r");
    // Proves that the command arrived during the silence. If it were only postponed, its "vOs3"
    // would come before the reply to the probes below.
    awaitReceived("vOs?");
    QByteArray reply;
    const QDeadlineTimer deadline(5s);
    // Probes again about every 100 ms, since probes sent during the silence are lost as well.
    while (reply.isEmpty() && !deadline.hasExpired()) {
        m_port->send("vBs?\r");
        reply = m_port->readLines(1, 100ms);
    }
    EXPECT_TRUE(reply.startsWith("vBs2\r")) << reply.toStdString();
    // The clock starts only after the "OK", when part of the 400 ms may be over, hence the lower
    // limit.
    EXPECT_GE(clock.elapsed(), 350);
}

TEST_F(UpsSimTest, TraceReportsReceivedCommandsAndReplies)
{
    m_sim->clearReceived();
    for (const QByteArray& command : {QByteArray("vI0U?\r"), QByteArray("vFc230!\r"), QByteArray("?\r")})
        ask(command);
    // A reply can reach the port before its trace line is read from standard output. Waiting for
    // the last "TX" line ensures that the earlier trace lines are in the lists too.
    ASSERT_TRUE(m_sim->waitForLine("TX 4.06 3.00"));
    EXPECT_EQ(m_sim->receivedCommands(), QStringList({"vI0U?", "vFc230!", "?"}));
    EXPECT_TRUE(m_sim->lines().contains("TX vFc230"));
}

TEST_F(UpsSimTest, BadControlCommandsAnswerErr)
{
    for (const char* line : {"bogus", "set vXX 1", "prefix vIB \\q", "raw \\x4", "slow vOs abc", "log maybe",
                             "drift vFc", "testtime -1", "mute"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(m_sim->command(line));
        // command() also returns false on a time-out; the prefix shows that the simulator really
        // refused the line.
        EXPECT_TRUE(m_sim->lastError().startsWith("ERR ")) << m_sim->lastError().toStdString();
    }
    // After all the refusals the simulator must still take commands.
    control("status");
    const auto status = m_sim->waitForLine("STATUS ");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->contains("vDM=\"Kavrin Online 1000\"")) << status->toStdString();
}

TEST_F(UpsSimTest, PacesRepliesLikeA1200BaudLine)
{
    start({"--baud", "1200"});
    control("long vDM 60");
    // Three characters of name, 60 of value and the carriage return make 64.
    const QByteArray expected = "vDM" + QByteArray("123456789012345678901234567890") +
                                QByteArray("123456789012345678901234567890") + '\r';
    QElapsedTimer sent;
    sent.start();
    m_port->send("vDM?\r");
    QElapsedTimer sinceFirstByte;
    const QByteArray reply = m_port->readUntil(
        [&](const QByteArray& got) { return got.size() >= expected.size(); }, 5s, &sinceFirstByte);
    EXPECT_EQ(reply, expected);
    // 64 characters of 10 bits at 1200 baud take 533 ms; allow generously for start-up jitter.
    EXPECT_GE(sent.elapsed(), 400);
    // The total time alone would also fit a reply that is held back and then sent in one piece.
    EXPECT_GE(sinceFirstByte.elapsed(), 350) << "the bytes must be spread over the wire time";
}

TEST_F(UpsSimTest, ScenarioRunsBesideTheLineAndStdinEofDoesNotEndIt)
{
    QTemporaryFile scenario;
    ASSERT_TRUE(scenario.open());
    scenario.write("# low line, then a brown-out\n\nset vI0U 215\nwait 300\nset vI0U 190\n");
    // Writes the text out for the simulator to read; the file itself stays until the object is
    // destroyed at the end of the test.
    scenario.close();
    start({"--baud", "0", "--scenario", scenario.fileName()});
    // Ends the simulator's standard input, so control() cannot be used from here on; the later
    // change comes from the scenario.
    m_sim->process().closeWriteChannel();

    // Has to be answered within the scenario's wait of 300 ms, before 190 replaces 215.
    EXPECT_EQ(ask("vI0U?\r"), "vI0U215\r");
    // Scenario lines are acknowledged on standard output just like commands sent by a test.
    ASSERT_TRUE(m_sim->waitForLine("OK set vI0U 190"));
    EXPECT_EQ(ask("vI0U?\r"), "vI0U190\r");

    m_sim->process().terminate();
    ASSERT_TRUE(m_sim->process().waitForFinished(3000));
    // A process killed by the signal would count as crashed, so this shows that the simulator
    // handles SIGTERM and exits by itself.
    EXPECT_EQ(m_sim->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_sim->process().exitCode(), 0);
}

// The simulator's cable: unplug, plug and replug, with --link following the port.
class UpsSimCable : public UpsSimTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        start({"--baud", "0", "--trace", "--link", m_link});
    }

    // Where the link points now ("/dev/pts/5"), empty when there is no link.
    QString linkTarget() const { return QFile::symLinkTarget(m_link); }

    QByteArray askThroughLink(const QByteArray& command)
    {
        // Opens the link anew for each question, so it reaches whatever port the link names at
        // that moment.
        PortClient client(m_link);
        // ASSERT cannot be used in a function that returns a value; this text makes the caller's
        // comparison fail with a readable reason.
        if (!client.isOpen()) return "(link does not open)";
        client.send(command);
        return client.readLines();
    }

    QTemporaryDir m_folder;
    // Built from m_folder and therefore declared after it.
    const QString m_link = m_folder.filePath("ups");
};

TEST_F(UpsSimCable, ReplugMovesTheLinkToAWorkingNewPort)
{
    // A pinned value serves as a mark: finding 231 behind the new port shows that the device kept
    // its state.
    control("set vI0U 231");
    const QString before = linkTarget();
    EXPECT_EQ(before, m_sim->devicePath());
    EXPECT_EQ(askThroughLink("vI0U?\r"), "vI0U231\r");

    control("replug");
    // The old port is gone for the program that has it open, as with a pulled USB adapter.
    EXPECT_TRUE(m_port->hungUp());
    const auto note = m_sim->waitForLine("NOTE port pts/");
    ASSERT_TRUE(note);
    const QString after = linkTarget();
    // "NOTE port " is 10 characters long, so "NOTE port pts/5" leaves "pts/5".
    EXPECT_EQ("/dev/" + note->mid(10), after);
    EXPECT_NE(after, before) << "the old port is still held open, so the new one needs a new name";
    EXPECT_EQ(askThroughLink("vI0U?\r"), "vI0U231\r"); // the same device behind the new port
    control("status");
    const auto status = m_sim->waitForLine("STATUS ");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->endsWith(" port=" + after.mid(5))) << status->toStdString();
}

TEST_F(UpsSimCable, UnpluggedPortIsGoneUntilPlugged)
{
    control("unplug");
    EXPECT_TRUE(m_port->hungUp());
    ASSERT_TRUE(m_sim->waitForLine("NOTE port unplugged"));
    // The link goes with its device, as udev removes an adapter's: left in
    // place, it would name a terminal number the next pseudo-terminal on the
    // machine may take.
    EXPECT_FALSE(QFileInfo(m_link).isSymLink());
    control("unplug"); // already out: nothing happens
    control("status");
    const auto status = m_sim->waitForLine("STATUS ");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->endsWith(" port=unplugged")) << status->toStdString();

    control("plug");
    ASSERT_TRUE(m_sim->waitForLine("NOTE port pts/"));
    EXPECT_EQ(askThroughLink("?\r"), "4.06 3.00\r");
}

TEST_F(UpsSimCable, ReplugWithAPauseAnswersWhenTheNewPortIsUp)
{
    // Written directly, because command() would return only with the "OK" after the pause, too
    // late to look at the time without a port.
    m_sim->process().write("replug 300\n");
    ASSERT_TRUE(m_sim->waitForLine("NOTE port unplugged"));
    EXPECT_FALSE(QFileInfo::exists(m_link)); // no port behind the link during the pause
    ASSERT_TRUE(m_sim->waitForLine("NOTE port pts/"));
    // waitForLine() moves only forward, so finding this line now also shows that the "OK" follows
    // the new port's note.
    ASSERT_TRUE(m_sim->waitForLine("OK replug 300"));
    EXPECT_EQ(askThroughLink("?\r"), "4.06 3.00\r");
    EXPECT_FALSE(m_sim->command("replug soon"));
    EXPECT_EQ(m_sim->lastError(), "ERR replug soon: milliseconds expected");
}

TEST_F(UpsSimCable, LinkGoesWithTheSimulatorAndNeverReplacesAFile)
{
    m_sim->process().terminate();
    ASSERT_TRUE(m_sim->process().waitForFinished(3000));
    EXPECT_FALSE(QFileInfo(m_link).isSymLink());

    const QString file = m_folder.filePath("not-a-link");
    QFile existing(file);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    // With a regular file in the link's place the simulator must announce no port, which leaves
    // isRunning() false.
    UpsSimProcess refused({"--link", file});
    EXPECT_FALSE(refused.isRunning());
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "keep me");
}

TEST_F(UpsSimTest, ReplugWithoutALinkNamesTheNewPort)
{
    control("replug");
    EXPECT_TRUE(m_port->hungUp());
    const auto note = m_sim->waitForLine("NOTE port pts/");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->endsWith(" (a new port; no --link follows it)")) << note->toStdString();
    // Here more text follows the name: "pts/7 (a new port; ..." is cut at the first blank to
    // "pts/7".
    PortClient client("/dev/" + note->mid(10).section(' ', 0, 0));
    ASSERT_TRUE(client.isOpen());
    client.send("?\r");
    EXPECT_EQ(client.readLines(), "4.06 3.00\r");
}

// What the cable is for: the program's serial line sees its port lost, and finds the port again
// through the link.
TEST_F(UpsSimCable, SerialLineOnTheLinkLosesItsPortAndReopens)
{
    // Two readers on one pseudo-terminal would take bytes from each other.
    m_port.reset(); // only the program's line on the port now
    control("set vI0U 229");
    QtSerialLine line;
    line.setCommPort(m_link);
    line.setActive(true);
    ASSERT_TRUE(line.Active()) << line.OpenProblem().toStdString();
    int lost = 0;
    QObject::connect(&line, &SerialLine::PortLost, [&] { ++lost; });
    QByteArray received;
    QObject::connect(&line, &SerialLine::RxClusterEvent, [&] { received += line.ReadNextCluster(); });

    control("replug");
    ASSERT_TRUE(WaitFor([&] { return lost > 0; }));
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(line.Active());

    // The path is the same as before; the link now leads to the new port.
    line.setActive(true);
    ASSERT_TRUE(line.Active()) << line.OpenProblem().toStdString();
    line.SendString("vI0U?\r");
    // A reply may arrive in several clusters, so they are collected until the carriage return is
    // there.
    EXPECT_TRUE(WaitFor([&] { return received.contains('\r'); })) << received.toStdString();
    EXPECT_EQ(received, "vI0U229\r");
    line.setActive(false);
    EXPECT_EQ(lost, 1); // closing on request is no loss
}

} // namespace

int main(int argc, char** argv)
{
    // QProcess and the local event loops in UpsSimProcess and WaitFor need an application object
    // before the first test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
