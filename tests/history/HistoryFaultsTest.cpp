// A history file that cannot be used never stops the polls: each reason is
// reported once, a damaged file is moved aside, and the history works again
// once the file does.
#include "HistoryFixture.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <unistd.h>

namespace {

using HistoryFaultsTest = HistoryFixture;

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

} // namespace
