// kavrinupsd killed in the middle of a mains failure: the history holds every
// poll but the one under way, and the next start closes the outage at the
// last poll that saw it.
#include "support/Files.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

class KilledProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        writeFile(dir.filePath("KavrinUPS.ini"),
                  "[COMM]\r\nPort=" + sim.portName().toLatin1() + "\r\nExtraDelay=20\r\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVRIN_TEST_LOGIN1_BUS", "unix:path=/nonexistent/kavrin-test-bus");
        process.setProcessEnvironment(env);
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start()
    {
        process.start(QStringLiteral(KAVRINUPSD_PATH), {"--folder", dir.path()});
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // One value of the file, read on a connection of the test's own; empty
    // while the file or its tables are not there yet.
    QVariant value(const QString& query)
    {
        QVariant v;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
            db.setDatabaseName(dir.filePath("history.sqlite"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QSqlQuery q(db);
            if (db.open() && q.exec(query) && q.next()) v = q.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
        return v;
    }

    UpsSimProcess sim{{"--baud", "0"}};
    QTemporaryDir dir;
    QProcess process;
};

TEST_F(KilledProgram, TheOutageIsClosedAtTheNextStartWithItsLastPoll)
{
    start();
    ASSERT_TRUE(WaitFor([&] { return value("SELECT count(*) FROM readings").toInt() >= 1; }, 20000));
    ASSERT_TRUE(sim.command("set vI0U 0"));
    ASSERT_TRUE(sim.command("event 512"));
    ASSERT_TRUE(WaitFor(
        [&] { return value("SELECT count(*) FROM outages WHERE last_seen > start").toInt() == 1; }, 20000));
    process.kill(); // SIGKILL: no exit, no closing
    ASSERT_TRUE(process.waitForFinished(5000));
    const qint64 lastSeen = value("SELECT last_seen FROM outages").toLongLong();
    EXPECT_TRUE(value("SELECT end FROM outages").isNull());
    EXPECT_EQ(value("SELECT MAX(t) FROM readings").toLongLong(), lastSeen) << "the last poll is the outage's";

    // The next start finds the outage open, closes it, and, the UPS still on
    // battery, opens a new one with its first poll.
    start();
    ASSERT_TRUE(WaitFor([&] { return value("SELECT count(*) FROM outages").toInt() == 2; }, 20000));
    EXPECT_EQ(value("SELECT end FROM outages ORDER BY id LIMIT 1").toLongLong(), lastSeen);
    EXPECT_EQ(value("SELECT ending FROM outages ORDER BY id LIMIT 1").toString(), "monitoring stopped");
    EXPECT_EQ(value("SELECT count(*) FROM events WHERE kind = 'program start'").toInt(), 2);
    EXPECT_EQ(value("SELECT count(*) FROM events WHERE kind = 'program exit'").toInt(), 0);

    // A clean end this time: the port's lock goes with it.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(value("SELECT ending FROM outages ORDER BY id DESC LIMIT 1").toString(), "program exit");
}

} // namespace
