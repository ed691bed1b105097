// A history file that cannot be used never stops the polls: each reason is
// reported once, a damaged file is moved aside, and the history works again
// once the file does, with what it could not take meanwhile.
#include "HistoryFixture.h"

#include "history/HistoryBacklog.h"
#include "history/HistoryCsv.h"
#include "support/Files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>

#include <unistd.h>

namespace {

using HistoryFaultsTest = HistoryFixture;

// Fills the file as a full disk does: from now on no table takes another
// row, not even into the room left in its last page. The store is then
// held to the file's size with setPageLimit(1).
void FillUp(const QString& path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("filler"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous=OFF")));
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA max_page_count=1"))); // SQLite keeps it at the file's size
        // Rows from 1970, outside what the tests read.
        for (const char* insert :
             {"INSERT INTO readings (t) VALUES (?)", "INSERT INTO events (t, kind) VALUES (?, 'filler')",
              "INSERT INTO outages (start, last_seen) VALUES (?, 0)"}) {
            SCOPED_TRACE(insert);
            ASSERT_TRUE(q.prepare(QString::fromLatin1(insert)));
            bool full = false;
            for (int row = 1; !full && row < 100'000; ++row) {
                q.addBindValue(row);
                full = !q.exec();
            }
            ASSERT_TRUE(full);
            EXPECT_TRUE(q.lastError().text().contains("full")) << q.lastError().text().toStdString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("filler"));
}

QByteArray ExportedOutages(HistoryStore& store, qint64 since, qint64 until)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteHistoryCsv(store, HistoryExport::Outages, since, until, out));
    return out.data();
}

TEST_F(HistoryFaultsTest, AFolderThatTakesNoFileIsReportedOnceAndPollsGoOn)
{
    struct Case {
        const char* what;
        QString file;
    };
    const QString readOnly = dir.filePath("read-only");
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    std::vector<Case> cases = {
        // Nothing can be made in /proc, not even by root.
        {"a folder of the kernel's", QStringLiteral("/proc/self/history.sqlite")},
        {"a folder that is gone", dir.filePath("gone/history.sqlite")},
    };
    if (geteuid() != 0) // root writes into a folder without write permission
        cases.push_back({"a read-only folder", readOnly + QStringLiteral("/history.sqlite")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        problems.clear();
        restart(c.file);
        history->programStarted();
        for (int i = 0; i < 5; ++i)
            poll(onBattery(90 - i, 30), HistoryStore::kRetryMs); // each one tries again
        EXPECT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
        EXPECT_TRUE(problems.value(0).contains(c.file));
        // The outage is still followed in memory, for when the file works.
        ASSERT_TRUE(history->currentOutage());
        EXPECT_EQ(history->currentOutage()->lowestCharge, 86);
    }
}

TEST_F(HistoryFaultsTest, ALockedFileIsReportedOnceAndTheOutageIsWrittenWhenItIsFree)
{
    poll(onMains());
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path());
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(lock.exec(QStringLiteral("INSERT INTO events (t, kind) VALUES (0, 'other')")));
        poll(onBattery(90, 30));
        poll(onBattery(85, 28), HistoryStore::kRetryMs);
        EXPECT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
        EXPECT_TRUE(problems.value(0).contains("locked")) << problems.value(0).toStdString();
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    poll(onBattery(80, 25), HistoryStore::kRetryMs);
    EXPECT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.value(0).contains("written again"));
    const std::vector<Outage> outages = history->store().outages(0, now + 1);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].start, kStart + 2 * kSecond); // from the first poll on battery, written or not
    EXPECT_EQ(outages[0].lowestCharge, 80);
}

TEST_F(HistoryFaultsTest, AFileOfRandomBytesIsMovedAsideAndANewOneStarted)
{
    history.reset();
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator generator(7);
    for (char& byte : noise) byte = char(generator.bounded(256));
    writeFile(path(), noise);
    restart();
    history->programStarted();
    poll(onMains());
    poll(onMains());

    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains("was damaged: moved aside to")) << notes[0].toStdString();
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("history.sqlite.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(aside[0])), noise); // kept as it was, for whoever wants to look
    EXPECT_EQ(column("SELECT count(*) FROM readings"), QVariantList{2});
}

TEST_F(HistoryFaultsTest, AFullDiskIsReportedOnceAndTheHistoryGoesOnWhenThereIsRoomAgain)
{
    history.reset();
    restart();
    poll(onMains()); // the file and its schema
    restart();
    history->store().setPageLimit(8); // about what the new file holds
    for (int i = 0; i < 400; ++i) poll(onMains(), HistoryStore::kRetryMs / 20);
    EXPECT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems.value(0).contains("full")) << problems.value(0).toStdString();
    const int kept = column("SELECT count(*) FROM readings").value(0).toInt();
    EXPECT_LT(kept, 400);

    history->store().setPageLimit(0); // room again: the next try opens the file without the limit
    poll(onMains(), HistoryStore::kRetryMs);
    EXPECT_EQ(column("SELECT count(*) FROM readings").value(0).toInt(), kept + 1);
    EXPECT_EQ(notes.size(), 1);
}

TEST_F(HistoryFaultsTest, AnOutageOnAFullDiskIsWrittenWithItsEventsOnceThereIsRoom)
{
    struct Case {
        const char* what;
        bool fullBeforeTheOutage; // else the outage is in the file when the disk fills up
    };
    for (const Case& c :
         {Case{"a disk full before the mains fail", true}, Case{"a disk filling up on battery", false}}) {
        SCOPED_TRACE(c.what);
        history.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path() + QLatin1String(suffix));
        restart();
        problems.clear();
        notes.clear();
        history->programStarted();
        poll(onMains());
        const auto fillUp = [&] {
            FillUp(path());
            history->store().setPageLimit(1);
        };
        if (c.fullBeforeTheOutage) fillUp();
        poll(onBattery(90, 30));
        const qint64 start = now;
        if (!c.fullBeforeTheOutage) fillUp();
        history->noticed("On battery", "The computer shuts down in 60 s");
        poll(onBattery(70, 22), HistoryStore::kRetryMs); // tries again, in vain
        history->powerOffAsked(PowerHistory::PowerOffBy::Countdown);
        history->powerOffAnswered(false);
        poll(onMains(), HistoryStore::kRetryMs);
        const qint64 end = now;
        ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
        EXPECT_TRUE(problems[0].contains("full")) << problems[0].toStdString();

        history->store().setPageLimit(0); // room again
        poll(onMains(), HistoryStore::kRetryMs);
        const std::vector<Outage> outages = history->store().outages(start, now + 1);
        ASSERT_EQ(outages.size(), 1u);
        EXPECT_EQ(outages[0].start, start);
        EXPECT_EQ(outages[0].end, end);
        EXPECT_EQ(outages[0].ending, OutageEnd::MainsBack);
        EXPECT_EQ(outages[0].lowestCharge, 70);
        EXPECT_EQ(outages[0].lowestRuntime, 22);
        EXPECT_EQ(outages[0].powerOffBy.toStdString(), "countdown");
        EXPECT_EQ(outages[0].powerOffAccepted, false);
        EXPECT_TRUE(
            ExportedOutages(history->store(), start, now + 1).endsWith(",60,70,22,countdown,0,Mains back\n"))
            << ExportedOutages(history->store(), start, now + 1).toStdString();

        const std::vector<HistoryEvent> events = history->store().events(start, now + 1);
        QStringList kinds;
        for (const HistoryEvent& e : events) kinds << e.kind;
        EXPECT_EQ(kinds.join(", ").toStdString(), "event code, notice, power-off request, event code");
        if (events.size() == 4) {
            EXPECT_EQ(events[0].newCode, kEventInputOkOnBattery);
            EXPECT_EQ(events[1].newText.toStdString(), "The computer shuts down in 60 s");
            EXPECT_EQ(events[2].newText.toStdString(), "refused");
            EXPECT_EQ(events[2].time, start + HistoryStore::kRetryMs);
            EXPECT_EQ(events[3].newCode, kEventNormal);
        }
    }
}

TEST_F(HistoryFaultsTest, WhatWaitsForRoomIsBoundedTheOldestEventsDroppedBeforeAnOutageWithOneNote)
{
    poll(onMains());
    FillUp(path());
    history->store().setPageLimit(1);
    poll(onBattery(90, 30));
    const qint64 start = now;
    poll(onMains()); // the outage ends: the oldest that waits but for an event
    const int notices = int(HistoryBacklog::kKept) + 100;
    for (int i = 0; i < notices; ++i) history->noticed("Notice", QString::number(i));
    EXPECT_EQ(notes.filter("dropped").size(), 1) << notes.join('\n').toStdString();

    history->store().setPageLimit(0);
    poll(onMains(), HistoryStore::kRetryMs);
    const std::vector<Outage> outages = history->store().outages(start, now + 1);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].end, start + kSecond);
    // The newest events, as many as there is room for beside the outage.
    const std::vector<HistoryEvent> events = history->store().events(start, now + 1);
    ASSERT_EQ(events.size(), HistoryBacklog::kKept - 1);
    EXPECT_EQ(events.front().newText.toStdString(), std::to_string(notices - events.size()));
    EXPECT_EQ(events.back().newText.toStdString(), std::to_string(notices - 1));
    EXPECT_EQ(notes.filter("dropped").size(), 1);
}

} // namespace
