// The power history under a wall clock that someone sets: rows keep the
// wall clock's stamps, but nothing is pruned for a clock set ahead, the
// minutes are summed up again at once after one set back, and an outage
// lasts as long as it truly did.
#include "HistoryFixture.h"

#include "history/HistoryCsv.h"
#include "history/MinuteSummary.h"

#include <QBuffer>
#include <QFile>

#include <limits>

namespace {

class HistoryClockTest : public HistoryFixture {
protected:
    static constexpr qint64 kMinute = 60 * kSecond;
    static constexpr qint64 kDay = 24 * 3600 * kSecond;

    // The polls summed up in the minute from `time`; 0 without a summary.
    int summarizedPolls(qint64 time)
    {
        const QVariantList packed =
            column(QStringLiteral("SELECT summary FROM minutes WHERE t = %1").arg(time / kMinute));
        if (packed.isEmpty()) return 0;
        const std::optional<MinuteSummary> m = MinuteSummary::unpacked(packed[0].toByteArray());
        return m ? m->polls : -1;
    }

    // The only outage of the file, as the history shows it and as it is exported.
    Outage onlyOutage(std::string* exportedDuration)
    {
        const std::vector<Outage> outages = history->store().outages(0, std::numeric_limits<qint64>::max());
        EXPECT_EQ(outages.size(), 1u);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(WriteHistoryCsv(history->store(), HistoryExport::Outages, 0,
                                    std::numeric_limits<qint64>::max(), out));
        const QList<QByteArray> lines = out.data().split('\n');
        *exportedDuration = lines.size() > 1 ? lines[1].split(',').value(2).toStdString() : std::string();
        return outages.empty() ? Outage{} : outages[0];
    }
};

TEST_F(HistoryClockTest, AClockSetAMonthAheadForAWhilePrunesNothingAndTheOutageKeepsItsTrueLength)
{
    // 16 polls; 20 with the clock a month ahead, the mains failing after 5;
    // the clock back, the mains 2 polls later, and polls until two minutes
    // have ended.
    now = kStart; // a minute's start
    for (int i = 0; i < 16; ++i) poll(onMains());
    setAhead = 30 * kDay;
    for (int i = 0; i < 20; ++i) poll(i < 5 ? onMains() : onBattery(90 - i, 30));
    const qint64 outageStart = kStart + 22 * kSecond + setAhead; // the stamp it was given
    setAhead = 0;
    poll(onBattery(60, 25));
    poll(onBattery(60, 25));
    poll(onMains()); // 17 s after the first poll on battery
    while (now < kStart + 130 * kSecond) poll(onMains());

    EXPECT_EQ(column("SELECT count(*) FROM readings").value(0).toInt(), 130);
    // The first minute is summed up again, with its polls from before and
    // after the month; the second as soon as it has ended.
    EXPECT_EQ(summarizedPolls(kStart), 16 + 23);
    EXPECT_EQ(summarizedPolls(kStart + kMinute), 60);

    std::string exported;
    const Outage outage = onlyOutage(&exported);
    EXPECT_EQ(outage.start, outageStart);
    EXPECT_EQ(outage.duration(), 17 * kSecond);
    EXPECT_EQ(outage.end, outageStart + 17 * kSecond);
    EXPECT_EQ(outage.lowestCharge, 60);
    EXPECT_EQ(exported, "17");

    // Pruning goes on by the true time: 48 hours on, the first polls go, the
    // ones stamped a month ahead stay.
    now = kStart + HistoryStore::kPollsKeptMs + 10 * kSecond;
    poll(onMains(), 0);
    EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM readings WHERE t < %1").arg(kStart + 10 * kSecond))
                  .value(0)
                  .toInt(),
              0);
    EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM readings WHERE t > %1").arg(kStart + 29 * kDay))
                  .value(0)
                  .toInt(),
              20);
}

TEST_F(HistoryClockTest, AClockSetBackSumsUpTheMinutesItLivesAgainAtOnceAndTheOutageKeepsItsTrueLength)
{
    struct Case {
        const char* what;
        qint64 back;
        int minutePolls; // summed up in the minute lived twice
    };
    const Case cases[] = {
        // The first polls of the minute are still kept: summed up with the new ones.
        {"by an hour", 3600 * kSecond, 3 + 2},
        // They are pruned: their summary is all that is left of them, and stays.
        {"by three days", 3 * kDay, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path() + QLatin1String(suffix));
        setAhead = 0;
        restart();
        now = kStart; // a minute's start
        for (int i = 0; i < 3; ++i) poll(onMains(), 10 * kSecond);
        now = kStart + c.back + 30 * kSecond;
        poll(onBattery(80, 30), 0); // sums up the first minute
        const qint64 outageStart = now;
        setAhead = -c.back; // back to the first minute, 30 s into it
        poll(onBattery(75, 28), 10 * kSecond);
        poll(onBattery(70, 25), 10 * kSecond);
        poll(onMains(), 20 * kSecond); // the first minute has ended again

        EXPECT_EQ(summarizedPolls(kStart), c.minutePolls);
        EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM readings WHERE t >= %1 AND t < %2")
                             .arg(kStart + 40 * kSecond)
                             .arg(kStart + 80 * kSecond))
                      .value(0)
                      .toInt(),
                  3);
        std::string exported;
        const Outage outage = onlyOutage(&exported);
        EXPECT_EQ(outage.start, outageStart);
        EXPECT_EQ(outage.duration(), 40 * kSecond);
        EXPECT_EQ(exported, "40");
    }
}

TEST_F(HistoryClockTest, AFileThatFailedWhileTheClockWasAheadIsTriedAgainOnTimeWhenItIsBack)
{
    poll(onMains());
    setAhead = 30 * kDay;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path());
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(lock.exec(QStringLiteral("INSERT INTO events (t, kind) VALUES (0, 'other')")));
        poll(onMains());
        EXPECT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    setAhead = 0;

    poll(onMains(), HistoryStore::kRetryMs);
    EXPECT_EQ(column("SELECT count(*) FROM readings").value(0).toInt(), 2);
    EXPECT_TRUE(notes.join('\n').contains("written again")) << notes.join('\n').toStdString();
}

} // namespace
