// The user's EventCommand: the notice reaches it in its environment only, one
// run at a time in order, a long queue drops its oldest, and each failure is
// told once.
#include "platform/EventCommandRunner.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class EventCommandRunnerTest : public ::testing::Test {
protected:
    EventCommandRunner::Variables notice(const QString& title, const QString& text = {})
    {
        return {{"KAVRIN_NOTICE", "power-event"}, {"KAVRIN_TITLE", title}, {"KAVRIN_TEXT", text}};
    }
    // A command that appends what it was told to a file: one line per run.
    QString appending(const QString& what) const
    {
        // The file path follows the script as an argument, which sh -c makes available as $0, so
        // it needs no quoting inside the script. The variables in %1 stand in double quotes and
        // are expanded by that shell, not by the runner.
        return QStringLiteral("sh -c 'printf \"%s\\n\" \"%1\" >> \"$0\"' %2").arg(what, out());
    }
    QString out() const { return dir.filePath("out.txt"); }
    QStringList written() const
    {
        QFile f(out());
        // No file means that no run has written yet, which counts as an empty list.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The runner works through events, so the tests have to wait here before they read the file or
    // the lists.
    bool idle() { return WaitFor([&] { return runner.Idle(); }, 20000); }

    QTemporaryDir dir;
    QStringList pane, logged;
    // The first callback gets the command's output, the second the runner's own messages about
    // failures. Declared last, so that it is destroyed before the lists its callbacks write to.
    EventCommandRunner runner{{[this](const QString& l) { pane << l; }, [this](const QString& l) { logged << l; }}};
};

TEST_F(EventCommandRunnerTest, TheNoticeReachesTheCommandInItsEnvironmentOnlyAndNothingInItRuns)
{
    // A notice text that a shell would run, and a command line with a ";":
    // neither is more than characters.
    runner.setCommandLine(appending("$KAVRIN_NOTICE|$KAVRIN_TITLE|$KAVRIN_TEXT"));
    runner.run(notice("UPS status changed", "$(touch " + dir.filePath("ran") + ")"));
    ASSERT_TRUE(idle());
    // The shell expands the variable once and does not run what comes out, so the $(touch ...)
    // text is written literally.
    EXPECT_EQ(written(), QStringList{"power-event|UPS status changed|$(touch " + dir.filePath("ran") + ")"});
    EXPECT_FALSE(QFile::exists(dir.filePath("ran")));

    runner.setCommandLine("/bin/echo one; touch " + dir.filePath("ran"));
    runner.run(notice("x"));
    ASSERT_TRUE(idle());
    // No shell takes part here: the semicolon stays in the first argument and echo prints the rest
    // of the line as further arguments.
    EXPECT_EQ(pane, QStringList{"EventCommand: one; touch " + dir.filePath("ran")});
    EXPECT_FALSE(QFile::exists(dir.filePath("ran")));
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(EventCommandRunnerTest, OneAtATimeInOrderAndALongQueueDropsItsOldest)
{
    // The first run is slow; forty notices come while it runs.
    runner.setCommandLine(QStringLiteral("sh -c '[ \"$KAVRIN_TITLE\" = slow ] && sleep 0.5; "
                                         "printf \"%s\\n\" \"$KAVRIN_TITLE\" >> \"$0\"' ") +
                          out());
    runner.run(notice("slow"));
    for (int i = 0; i < 40; ++i) runner.run(notice(QString::number(i)));
    ASSERT_TRUE(idle());
    QStringList expected{"slow"};
    // With kMaxWaiting at 32 the loop starts at 8: notices 0 to 7 are dropped and 8 to 39 run
    // after "slow", which has already started and takes no place in the queue.
    for (int i = 40 - EventCommandRunner::kMaxWaiting; i < 40; ++i) expected << QString::number(i);
    EXPECT_EQ(written(), expected);
    // Eight notices are lost, but the message comes once for the whole overflow.
    EXPECT_EQ(logged, QStringList{"EventCommand: more than 32 notices waiting; the oldest are dropped"});
}

TEST_F(EventCommandRunnerTest, EachFailureIsToldOnceAndOnlyTheFirstLinesOfOutputAreShown)
{
    runner.setCommandLine("sh -c 'seq 1 100; exit 3'");
    for (int i = 0; i < 3; ++i) runner.run(notice("x"));
    ASSERT_TRUE(idle());
    // Three runs fail in the same way and give one message, while the output of each run is still
    // shown, cut to kShownLines of its 100 lines.
    EXPECT_EQ(logged, QStringList{"EventCommand 'sh -c 'seq 1 100; exit 3'' failed: exit status 3"});
    EXPECT_EQ(pane.mid(0, 3), (QStringList{"EventCommand: 1", "EventCommand: 2", "EventCommand: 3"}));
    EXPECT_EQ(pane.size(), 3 * EventCommandRunner::kShownLines);

    logged.clear();
    // A new command line makes its failure news again, even after the earlier command's failure
    // was told.
    runner.setCommandLine("/nonexistent/hook");
    runner.run(notice("x"));
    runner.run(notice("y"));
    ASSERT_TRUE(idle());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("EventCommand '/nonexistent/hook' could not be started")) << logged[0].toStdString();

    logged.clear();
    runner.setCommandLine("sh -c 'unterminated");
    runner.run(notice("x"));
    // Checked without waiting: a line that can't be split into arguments never starts a process,
    // so the message is there when run returns.
    EXPECT_EQ(logged, QStringList{"EventCommand 'sh -c 'unterminated' could not be started: unterminated quote"});
}

TEST(EventCommandRunnerLimit, ACommandThatRunsTooLongIsKilledAndTheNextOneRuns)
{
    QTemporaryDir dir;
    QStringList logged;
    // The limit is cut to 300 ms so that the 30-second sleep overruns it quickly; the wait of 10
    // seconds below is too short for the sleep to end by itself.
    EventCommandRunner runner({[](const QString&) {}, [&](const QString& l) { logged << l; }},
                              std::chrono::milliseconds(300));
    runner.setCommandLine(QStringLiteral("sh -c '[ \"$KAVRIN_TITLE\" = hang ] && sleep 30; touch \"$0\"' ") +
                          dir.filePath("next"));
    runner.run({{"KAVRIN_TITLE", "hang"}});
    runner.run({{"KAVRIN_TITLE", "next"}});
    ASSERT_TRUE(WaitFor([&] { return runner.Idle(); }, 10000));
    // value(0) gives an empty string when nothing was logged, so the check fails with a message
    // instead of reading past the end.
    EXPECT_TRUE(logged.value(0).endsWith("did not end within 300 ms and was killed")) << logged.value(0).toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("next")));
}

TEST(EventCommandRunnerNone, WithoutACommandNothingIsQueued)
{
    EventCommandRunner runner({[](const QString&) {}, [](const QString&) {}});
    runner.run({{"KAVRIN_TITLE", "x"}});
    // Asked directly, with no wait: a queued notice would still be there.
    EXPECT_TRUE(runner.Idle());
}

} // namespace
