// The program keeps its power history beside the event log, against upssim;
// a history that cannot be kept changes nothing else.
#include "core/Program.h"
#include "support/Files.h"
#include "support/NoLoginManager.h"
#include "support/RecordingPowerOff.h"
#include "support/RecordingView.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the whole program against the simulated UPS in a temporary folder, then reads back the
// files it left there. SetUp() writes the settings with the simulator's port before a Program is
// made; runPolls() takes a Program from start to exit, and column() queries the history
// afterwards. A test that has to act between polls builds its Program itself.
class ProgramHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        writeFile(dir.filePath("KavrinUPS.ini"),
                  "[COMM]\r\nPort=" + sim.portName().toLatin1() + "\r\nExtraDelay=20\r\n");
    }

    // More polls than count may finish before the exit, so callers can take count only as a least
    // number. A failed ASSERT leaves this helper, not the test that called it, and Exit() is then
    // skipped.
    void runPolls(int count)
    {
        Program program{dir.path()};
        RecordingPowerOff powerOff;
        program.setPowerOff(&powerOff);
        // Comes before Start(), so that errors reported during the start can reach view.errors
        // too.
        view.watch(program);
        program.Start();
        program.monitor().shutdownTick(); // the deferred start, without the wait
        QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
        ASSERT_TRUE(WaitFor([&] { return polls.count() >= count; }, 20000));
        program.Exit();
        EXPECT_EQ(powerOff.requests, 0);
    }

    QStringList column(const QString& query)
    {
        QStringList values;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
            db.setDatabaseName(dir.filePath("history.sqlite"));
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(query)) << query.toStdString();
            while (q.next()) values << q.value(0).toString();
        }
        // The inner block has destroyed db and q by now; Qt needs that before a connection is
        // removed by name.
        QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
        return values;
    }

    NoLoginManager noLogind;
    UpsSimProcess sim{{"--baud", "0"}};
    QTemporaryDir dir;
    RecordingView view;
};

TEST_F(ProgramHistory, KeepsEachPollAndTheProgramsStartAndExitBesideTheEventLog)
{
    runPolls(2);
    EXPECT_GE(column("SELECT count(*) FROM readings").value(0).toInt(), 2);
    EXPECT_EQ(column("SELECT count(*) FROM readings WHERE input_voltage IS NULL OR input_voltage < 0"),
              QStringList{"0"});
    const QStringList kinds = column("SELECT kind FROM events ORDER BY id");
    EXPECT_EQ(kinds.value(0), "program start");
    EXPECT_EQ(kinds.value(kinds.size() - 1), "program exit");
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
}

TEST_F(ProgramHistory, AMainsFailureIsOneOutageWithTheCountdownsNotices)
{
    // Replaces the settings from SetUp(), so the port has to be given again. The countdown must
    // still be running when mains come back, for the test expects no power-off request.
    writeFile(dir.filePath("KavrinUPS.ini"), "[COMM]\r\nPort=" + sim.portName().toLatin1() +
                                                 "\r\nExtraDelay=20\r\n[Main]\r\nSystemShutDownEnabled=1\r\n"
                                                 "SystemShutDownDelay=600\r\n");
    Program program{dir.path()};
    RecordingPowerOff powerOff;
    program.setPowerOff(&powerOff);
    program.Start();
    program.monitor().shutdownTick();
    QSignalSpy polls(&program.monitor(), &Monitor::pollFinished);
    // A poll on mains has to come first: an event code is recorded when it differs from the one
    // before, and the change to battery is the first event expected below.
    ASSERT_TRUE(WaitFor([&] { return polls.count() >= 1; }, 20000));
    ASSERT_TRUE(sim.command("set vI0U 0"));
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor([&] { return program.history().currentOutage().has_value(); }, 20000));
    ASSERT_TRUE(sim.command("set vI0U 230"));
    ASSERT_TRUE(sim.command("event 0"));
    // Exit() has to wait for this, or the outage would end as a program exit instead of mains
    // back.
    ASSERT_TRUE(WaitFor([&] { return !program.history().currentOutage(); }, 20000));
    program.Exit();
    EXPECT_EQ(powerOff.requests, 0);

    EXPECT_EQ(column("SELECT ending FROM outages"), QStringList{"mains back"});
    EXPECT_EQ(column("SELECT detail FROM events WHERE kind = 'notice' ORDER BY id"),
              (QStringList{"Shutdown countdown started", "Shutdown countdown stopped"}));
    EXPECT_EQ(column("SELECT new_text FROM events WHERE kind = 'event code' ORDER BY id"),
              (QStringList{"Input ok, On Battery", "Normal operation"}));
}

// At least three polls run without a usable history, yet the event log names the trouble once, the
// view gets one error, and the event log still goes from start to exit.
TEST_F(ProgramHistory, AHistoryThatCannotBeKeptIsSaidOnceAndMonitoringGoesOn)
{
    // Something else has the history's name: no database can be made there.
    ASSERT_TRUE(QDir(dir.path()).mkdir("history.sqlite"));
    runPolls(3);
    const QByteArray log = readFile(dir.filePath("eventlog.txt"));
    EXPECT_EQ(log.count("Power history"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(": Program started\r\n"));
    EXPECT_TRUE(log.endsWith(": Program Exit\r\n"));
    EXPECT_EQ(readFile(dir.filePath("statuslog.csv")).count("\r\n"), 23);
    EXPECT_EQ(view.errors.size(), 1) << view.errors.join('\n').toStdString();
}

} // namespace
