// The two power-off services. None of these tests can reach the machine's
// power-off: the command runs a recorder script, and logind is a stand-in on
// a private dbus-daemon, with the system bus address pointed at nothing.
#include "platform/CommandPowerOff.h"
#include "platform/DescriptorReserve.h"
#include "platform/LogindPowerOff.h"
#include "support/FullDescriptorTable.h"
#include "support/PrivateBus.h"
#include "support/RecordingPowerOff.h"
#include "support/StandInLogin1.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Collects the answers of requests; each request must get exactly one.
struct Answers {
    std::vector<PowerOffAnswer> received;

    std::function<void(const PowerOffAnswer&)> callback()
    {
        return [this](const PowerOffAnswer& answer) { received.push_back(answer); };
    }
    // The one answer's log lines, "accepted" first when it was.
    QStringList only() const
    {
        if (received.size() != 1) return {QStringLiteral("%1 answers").arg(received.size())};
        return (received.front().accepted ? QStringList{"accepted"} : QStringList{}) + received.front().log;
    }
    bool waitForOne(int timeoutMs = 10000)
    {
        return WaitFor([&] { return !received.empty(); }, timeoutMs);
    }
};

// Runs what is already queued, so a second answer would show up.
void DeliverQueuedCalls() { QCoreApplication::sendPostedEvents(); }

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A process that has ended, or is only a zombie waiting for a parent that
// does not reap (init in a container may not).
bool ProcessGone(qint64 pid)
{
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty()) return true;
    const qsizetype afterName = stat.lastIndexOf(')');
    return afterName >= 0 && stat.mid(afterName + 2, 1) == "Z";
}

// ---------------------------------------------------------------- command

// Records every call into the folder: "run", then each argument in
// brackets. Its first argument picks what it does after that.
constexpr auto kRecorderScript = R"(#!/bin/sh
record='@DIR@/record'
echo run >> "$record"
for word in "$@"; do printf '[%s]\n' "$word" >> "$record"; done
case "$1" in
exit) exit "$2" ;;
complain) echo 'an earlier line' >&2; printf '%s\n\n' "$2" >&2; exit "$3" ;;
crash) kill -KILL $$ ;;
hang) sleep 60 & echo $$ $! > '@DIR@/pids'; wait ;;
escape) setsid sleep 60 & echo $$ $! > '@DIR@/pids'; wait ;;
daemon) setsid -f sh -c "sleep 60 & echo \$! > '@DIR@/pids'"
        until [ -s '@DIR@/pids' ]; do sleep 0.01; done; sleep 60 & wait ;;
esac
exit 0
)";

class CommandFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(dir.path().contains(' ')); // the command lines below use the path unquoted
        ASSERT_TRUE(WriteFile(recorder(), QByteArray(kRecorderScript).replace("@DIR@", dir.path().toUtf8())));
    }

    QString recorder() const { return dir.filePath("recorder.sh"); }

    // {rec} is the recorder script, {dir} the test's folder.
    QString commandLine(QString pattern) const
    {
        return pattern.replace("{rec}", recorder()).replace("{dir}", dir.path());
    }

    // One list of arguments per run of the recorder.
    std::vector<QStringList> runs() const
    {
        std::vector<QStringList> out;
        for (const QByteArray& line : ReadFile(dir.filePath("record")).split('\n')) {
            if (line == "run")
                out.emplace_back();
            else if (line.startsWith('[') && !out.empty())
                out.back() << QString::fromUtf8(line.mid(1, line.size() - 2));
        }
        return out;
    }

    // The processes of a hanging run, once it has got that far.
    std::vector<qint64> hangingPids() const
    {
        std::vector<qint64> pids;
        for (const QByteArray& word : ReadFile(dir.filePath("pids")).simplified().split(' '))
            if (!word.isEmpty()) pids.push_back(word.toLongLong());
        return pids;
    }

    QTemporaryDir dir;
};

struct CommandCase {
    const char* name;
    QString command; // {rec}, {dir} as in commandLine()
    std::vector<QStringList> runs;
    QString reason;          // after "PowerOffCommand '<command>' "; empty: accepted
    bool wholeReason = true; // false: the reason only starts so (the OS's wording follows)
    std::chrono::milliseconds limit = CommandPowerOff::kTimeLimit;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandCases : public CommandFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandCases, RunsOnceAndAnswersLaterWithTheReason)
{
    const CommandCase& c = GetParam();
    const QString line = commandLine(c.command);
    CommandPowerOff powerOff(line, c.limit);
    Answers answers;

    powerOff.RequestPowerOff(answers.callback());
    EXPECT_TRUE(answers.received.empty()) << "answered inside the request";
    ASSERT_TRUE(answers.waitForOne());
    DeliverQueuedCalls();
    ASSERT_EQ(answers.received.size(), 1u);

    const PowerOffAnswer& answer = answers.received.front();
    EXPECT_EQ(answer.accepted, c.reason.isEmpty());
    ASSERT_EQ(answer.log.size(), c.reason.isEmpty() ? 0 : 1);
    if (!c.reason.isEmpty()) {
        const QString& reason = answer.log.front();
        const QString expected = "PowerOffCommand '" + line + "' " + commandLine(c.reason);
        if (c.wholeReason)
            EXPECT_EQ(reason, expected);
        else
            EXPECT_TRUE(reason.startsWith(expected)) << reason.toStdString();
        EXPECT_FALSE(reason.contains('\n'));
    }
    std::vector<QStringList> expectedRuns = c.runs;
    for (QStringList& run : expectedRuns)
        for (QString& word : run) word = commandLine(word);
    EXPECT_EQ(runs(), expectedRuns);
    // Whatever the command started is gone when it is refused for its time.
    for (const qint64 pid : hangingPids()) EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); })) << pid;
}

const CommandCase kCommandCases[] = {
    {"QuotedWordsStayWhole",
     R"(/bin/sh {rec} plain "two words" 'single quoted' glued"dq"'sq' '' "" back\ slash "in \"double\" \\ \$")",
     {{"plain", "two words", "single quoted", "glueddqsq", "", "", "back slash", R"(in "double" \ $)"}},
     ""},
    {"ShellCharactersAreOnlyCharacters",
     R"(/bin/sh {rec} 'a;b' $HOME ; echo | cat > {dir}/redirected * `id` $(id) && ~)",
     {{"a;b", "$HOME", ";", "echo", "|", "cat", ">", "{dir}/redirected", "*", "`id`", "$(id)", "&&", "~"}},
     ""},
    {"NonZeroExitIsRefused", "/bin/sh {rec} exit 3", {{"exit", "3"}}, "failed: exit status 3"},
    {"RefusalQuotesTheLastErrorLine",
     "/bin/sh {rec} complain 'Access denied' 1",
     {{"complain", "Access denied", "1"}},
     "failed: exit status 1 (error output: Access denied)"},
    {"CrashIsRefused", "/bin/sh {rec} crash", {{"crash"}}, "failed: it crashed"},
    {"OverTheTimeLimitIsKilledAndRefused",
     "/bin/sh {rec} hang",
     {{"hang"}},
     "did not end within 200 ms and was killed",
     true,
     200ms},
    {"ASessionItsChildOpenedIsKilledToo",
     "/bin/sh {rec} escape",
     {{"escape"}},
     "did not end within 200 ms and was killed",
     true,
     200ms},
    {"ADaemonThatForkedTwiceIsKilledToo",
     "/bin/sh {rec} daemon",
     {{"daemon"}},
     "did not end within 500 ms and was killed",
     true,
     500ms},
    {"MissingProgramIsRefused", "{dir}/no-such-program --now", {}, "could not be started: ", false},
    {"UnterminatedQuoteIsRefused", R"(/bin/sh {rec} "open)", {}, "could not be started: unterminated quote"},
    {"EmptyCommandIsRefused", "", {}, "could not be started: no command"},
    {"BlankCommandIsRefused", "  \t ", {}, "could not be started: no command"},
    {"EmptyProgramIsRefused", "'' {rec}", {}, "could not be started: no command"},
};

INSTANTIATE_TEST_SUITE_P(CommandPowerOff, CommandCases, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandFixture, RequestsWhileRunningShareTheRunAndALaterOneRunsAgain)
{
    CommandPowerOff powerOff(commandLine("/bin/sh {rec} exit 4"));
    Answers first, second, third;

    powerOff.RequestPowerOff(first.callback());
    powerOff.RequestPowerOff(second.callback());
    ASSERT_TRUE(first.waitForOne());
    ASSERT_TRUE(second.waitForOne());
    DeliverQueuedCalls();
    EXPECT_EQ(runs().size(), 1u);
    ASSERT_EQ(first.only().size(), 1);
    EXPECT_TRUE(first.only().front().endsWith("failed: exit status 4"));
    // The refusal of one run is told once, with its first request.
    EXPECT_EQ(second.only(), QStringList{});

    powerOff.RequestPowerOff(third.callback());
    ASSERT_TRUE(third.waitForOne());
    EXPECT_EQ(runs().size(), 2u);
    EXPECT_EQ(third.only(), first.only());
}

// A command that cannot even be started hands the request to the fallback
// (logind in the program); one that ran and failed does not. The first line
// says why the command did not start (in the system's words for a missing
// program) and that the fallback was asked; the fallback's own refusal follows.
TEST_F(CommandFixture, OnlyACommandThatCannotStartFallsBack)
{
    struct Case {
        const char* name;
        QString command;        // {rec}, {dir} as in commandLine()
        QString fallbackAnswer; // empty: it accepts
        bool accepted;
        QString firstLineStart; // after "PowerOffCommand '<command>' "
        QString firstLineEnd;
        QStringList moreLines;
        // A request while the command starts joins its run; one that fails
        // at once leaves no run to join, and the next request tries anew.
        bool joins;
    };
    const QString asked = "; asking the stand-in instead";
    const Case cases[] = {
        {"missing program, fallback accepts",
         "{dir}/no-such-program",
         "",
         true,
         "could not be started: ",
         asked,
         {},
         true},
        {"missing program, fallback refuses",
         "{dir}/no-such-program",
         "stand-in refused",
         false,
         "could not be started: ",
         asked,
         {"stand-in refused"},
         true},
        {"unterminated quote",
         "/bin/sh \"open",
         "",
         true,
         "could not be started: unterminated quote",
         asked,
         {},
         false},
        {"started and failed", "/bin/sh {rec} exit 3", "", false, "failed: exit status 3", "", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPowerOff fallback;
        fallback.answer = c.fallbackAnswer;
        const QString line = commandLine(c.command);
        CommandPowerOff powerOff(line);
        powerOff.setFallback(&fallback, "the stand-in");
        Answers first, joined;
        powerOff.RequestPowerOff(first.callback());
        powerOff.RequestPowerOff(joined.callback());
        EXPECT_TRUE(first.received.empty()) << "answered inside the request";
        ASSERT_TRUE(first.waitForOne());
        ASSERT_TRUE(joined.waitForOne());
        DeliverQueuedCalls();
        ASSERT_EQ(first.received.size(), 1u);
        const PowerOffAnswer& answer = first.received.front();
        EXPECT_EQ(answer.accepted, c.accepted);
        ASSERT_EQ(answer.log.size(), 1 + c.moreLines.size()) << answer.log.join('|').toStdString();
        const QString& firstLine = answer.log.front();
        EXPECT_TRUE(firstLine.startsWith("PowerOffCommand '" + line + "' " + c.firstLineStart))
            << firstLine.toStdString();
        EXPECT_TRUE(firstLine.endsWith(c.firstLineEnd)) << firstLine.toStdString();
        EXPECT_EQ(answer.log.mid(1), c.moreLines);
        // A joined request learns the outcome, not the lines.
        if (c.joins) {
            EXPECT_EQ(joined.only(), c.accepted ? QStringList{"accepted"} : QStringList{});
        } else {
            EXPECT_EQ(joined.only(), first.only());
        }
        const bool fellBack = c.firstLineEnd == asked;
        EXPECT_EQ(fallback.requests, !fellBack ? 0 : c.joins ? 1 : 2);
    }
}

// With no descriptor left the command still starts on the reserve's, again
// at the next request, so a countdown that asks again is heard again.
// Without a reserve, and with a few descriptors to spare, every start that
// fails half-way is a refusal that says why, and nothing worse: not even
// once its time limit has passed.
TEST_F(CommandFixture, ARunOutOfDescriptorsStartsOnTheReserve)
{
    for (const bool withReserve : {false, true}) {
        for (int spare = 0; spare <= 8; ++spare) {
            SCOPED_TRACE((withReserve ? "with a reserve, " : "without one, ") + std::to_string(spare) +
                         " spare");
            QFile::remove(dir.filePath("record"));
            DescriptorReserve reserve;
            ASSERT_EQ(reserve.Held(), DescriptorReserve::kDefaultCount);
            CommandPowerOff powerOff(commandLine("/bin/sh {rec} exit 0"), 100ms);
            if (withReserve) powerOff.setDescriptorReserve(&reserve);
            Answers first, again;
            {
                const FullDescriptorTable full(spare);
                ASSERT_TRUE(spare > 0 || full.Full());
                powerOff.RequestPowerOff(first.callback());
                ASSERT_TRUE(first.waitForOne());
                powerOff.RequestPowerOff(again.callback());
                ASSERT_TRUE(again.waitForOne());
                DeliverQueuedCalls();
            }
            ASSERT_EQ(first.received.size(), 1u);
            ASSERT_EQ(again.received.size(), 1u);
            if (withReserve) {
                EXPECT_EQ(first.only(), QStringList{"accepted"});
                EXPECT_EQ(again.only(), QStringList{"accepted"});
                EXPECT_EQ(runs().size(), 2u);
            } else if (!first.received.front().accepted) {
                ASSERT_EQ(first.only().size(), 1);
                EXPECT_TRUE(first.only().front().startsWith(
                    commandLine("PowerOffCommand '/bin/sh {rec} exit 0' could not be started: ")))
                    << first.only().front().toStdString();
                // No run is under way: nothing may fire for one at its time limit.
                QTest::qWait(150);
            }
        }
    }
}

TEST_F(CommandFixture, DestroyingTheServiceKillsARunningCommandWithoutAnswering)
{
    auto powerOff = std::make_unique<CommandPowerOff>(commandLine("/bin/sh {rec} hang"));
    Answers answers;
    powerOff->RequestPowerOff(answers.callback());
    ASSERT_TRUE(WaitFor([&] { return hangingPids().size() == 2; }));

    powerOff.reset();
    for (const qint64 pid : hangingPids()) EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); })) << pid;
    DeliverQueuedCalls();
    EXPECT_TRUE(answers.received.empty());
}

// ---------------------------------------------------------------- logind

class LogindFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = bus.start();
        if (!why.isEmpty()) GTEST_SKIP() << "no private D-Bus: " << why.toStdString();
        testBus.emplace(LogindPowerOff::kTestBusVariable, bus.address().toUtf8());
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(kStandInLogin1Connection);
        testBus.reset();
    }

    void registerStandIn()
    {
        const QString why = standIn.registerOn(bus.address());
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }

    // Should the service ever ignore the test bus, it meets no system bus at
    // all rather than the machine's.
    ScopedEnv noSystemBus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kavrin-test-no-system-bus"};
    PrivateBus bus;
    std::optional<ScopedEnv> testBus;
    StandInLogin1 standIn;
};

TEST_F(LogindFixture, AskedOnceWithoutInteractionAndAccepted)
{
    registerStandIn();
    LogindPowerOff powerOff;
    Answers answers;

    powerOff.RequestPowerOff(answers.callback());
    EXPECT_TRUE(answers.received.empty()) << "answered inside the request";
    ASSERT_TRUE(answers.waitForOne());
    DeliverQueuedCalls();
    EXPECT_EQ(answers.only(), QStringList{"accepted"});
    EXPECT_EQ(standIn.calls, QList<bool>{false});
}

TEST_F(LogindFixture, RefusalNamesTheErrorAndARepeatAsksAgain)
{
    registerStandIn();
    standIn.errorName = "org.freedesktop.DBus.Error.AccessDenied";
    standIn.errorMessage = "Permission denied";
    LogindPowerOff powerOff;
    Answers refused, accepted;

    powerOff.RequestPowerOff(refused.callback());
    ASSERT_TRUE(refused.waitForOne());
    EXPECT_EQ(refused.only(), QStringList{"logind refused the power-off: "
                                          "org.freedesktop.DBus.Error.AccessDenied: Permission denied"});

    // The countdown repeats a refused request; the same service must go out again.
    standIn.errorName.clear();
    powerOff.RequestPowerOff(accepted.callback());
    ASSERT_TRUE(accepted.waitForOne());
    DeliverQueuedCalls();
    EXPECT_EQ(accepted.only(), QStringList{"accepted"});
    EXPECT_EQ(refused.received.size(), 1u);
    EXPECT_EQ(standIn.calls, (QList<bool>{false, false}));
}

TEST_F(LogindFixture, NoLogindOnTheBusIsRefusedWithTheBusError)
{
    LogindPowerOff powerOff;
    Answers answers;

    powerOff.RequestPowerOff(answers.callback());
    ASSERT_TRUE(answers.waitForOne());
    DeliverQueuedCalls();
    ASSERT_EQ(answers.only().size(), 1);
    const QString reason = answers.only().front();
    const QString prefix = "logind could not be reached: org.freedesktop.DBus.Error.ServiceUnknown: ";
    EXPECT_TRUE(reason.startsWith(prefix)) << reason.toStdString();
    EXPECT_GT(reason.size(), prefix.size()) << "the bus's message is missing";
}

TEST_F(LogindFixture, NoBusAtTheAddressIsRefusedLater)
{
    testBus.emplace(LogindPowerOff::kTestBusVariable, bus.unusedAddress().toUtf8());
    LogindPowerOff powerOff;
    Answers answers;

    powerOff.RequestPowerOff(answers.callback());
    EXPECT_TRUE(answers.received.empty()) << "answered inside the request";
    ASSERT_TRUE(answers.waitForOne());
    DeliverQueuedCalls();
    ASSERT_EQ(answers.only().size(), 1);
    EXPECT_TRUE(answers.only().front().startsWith("logind could not be reached: org.freedesktop.DBus.Error."))
        << answers.only().front().toStdString();
}

// Dialling the bus with no descriptor left: on the reserve's it reaches
// logind; without one the bus cannot be reached, and the answer says so.
TEST_F(LogindFixture, ADialOutOfDescriptorsReachesLogindOnTheReserve)
{
    registerStandIn();
    // Without first: a connection closed later would free a descriptor.
    for (const bool withReserve : {false, true}) {
        SCOPED_TRACE(withReserve ? "with a reserve" : "without one");
        DescriptorReserve reserve;
        LogindPowerOff powerOff;
        if (withReserve) powerOff.setDescriptorReserve(&reserve);
        Answers answers;
        {
            const FullDescriptorTable full;
            ASSERT_TRUE(full.Full());
            powerOff.RequestPowerOff(answers.callback());
            ASSERT_TRUE(answers.waitForOne());
            DeliverQueuedCalls();
        }
        if (withReserve) {
            EXPECT_EQ(answers.only(), QStringList{"accepted"});
        } else {
            ASSERT_EQ(answers.only().size(), 1);
            EXPECT_TRUE(answers.only().front().startsWith("logind could not be reached: "))
                << answers.only().front().toStdString();
        }
    }
    EXPECT_EQ(standIn.calls, QList<bool>{false});
}

} // namespace
