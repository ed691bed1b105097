// The CSV export of a known history, byte for byte.
#include "HistoryFixture.h"

#include "history/HistoryCsv.h"

#include <QBuffer>

#include <clocale>
#include <cstdlib>
#include <ctime>

namespace {

// Feeds polls to the history under a clock the tests set by hand, then compares the text
// WriteHistoryCsv puts into a memory buffer with literal rows. Time zone and locale belong to the
// whole process, so they are set before the fixture starts and changed again after each test. One
// test passes the age at which polls are pruned, so minute means and single polls meet in one
// export; the other takes two outages to different endings.
class HistoryCsvTest : public HistoryFixture {
protected:
    void SetUp() override
    {
        // Central European time, one hour ahead of UTC in December.
        m_tz = qgetenv("TZ");
        // POSIX counts the offset westwards, so CET-1 is UTC+1. The rule stands in the string
        // itself, and tzset() makes the C library take it up.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        // A decimal comma must not reach the file.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        HistoryFixture::SetUp();
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C.UTF-8");
        // Null means TZ was not set at all, which differs from set but empty.
        if (m_tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_tz);
        tzset();
    }

    QByteArray exported(HistoryExport what, qint64 since = 0, qint64 until = kStart + 86'400'000)
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(WriteHistoryCsv(history->store(), what, since, until, out));
        return out.data();
    }

    QByteArray m_tz;
};

TEST_F(HistoryCsvTest, ReadingsAreMinuteMeansWherePollsArePrunedThenPolls)
{
    // Three polls in the minute from 14:00 UTC, one in the next; then two
    // days on, when the first minute's polls are pruned and only its summary is left.
    now = kStart;
    TUpsReadings r = onMains();
    r.BatteryCurrent = Tenths{-12};
    // Polled directly, without a step of the clock, so the first row is stamped exactly 15:00:00.
    history->polled(r);
    r.InputVoltage = 231;
    poll(r, 20 * kSecond);
    // A missing value leaves its field empty and stays out of the mean: 230 and 231 give 230.5
    // below.
    r.InputVoltage.reset();
    poll(r, 20 * kSecond);
    poll(onMains(), 30 * kSecond);
    const QByteArray header =
        "time,input_voltage,input_frequency,input_current,input_power,output_voltage,output_frequency,"
        "output_current,output_power,output_load,battery_voltage,battery_current,battery_charge,battery_"
        "runtime,"
        "battery_temperature,bypass_voltage,bypass_current,bypass_power,event_code,output_status,battery_"
        "status,"
        "input_range_low,input_range_high,bad_inputs,operation_time\n";
    EXPECT_EQ(exported(HistoryExport::Readings),
              header + "2026-12-14T15:00:00+01:00,230,50.0,,,229,,,,,27.2,-1.2,100,40,,,,,0,3,,,,,\n"
                       "2026-12-14T15:00:20+01:00,231,50.0,,,229,,,,,27.2,-1.2,100,40,,,,,0,3,,,,,\n"
                       "2026-12-14T15:00:40+01:00,,50.0,,,229,,,,,27.2,-1.2,100,40,,,,,0,3,,,,,\n"
                       "2026-12-14T15:01:10+01:00,230,50.0,,,229,,,,,27.2,,100,40,,,,,0,3,,,,,\n");

    // Two days on: the polls of the first two minutes are pruned, their summaries kept.
    for (int i = 0; i < 3; ++i) poll(onMains(), i == 0 ? HistoryStore::kPollsKeptMs : kSecond);
    // The three new polls come 48 hours and 0, 1 and 2 s after the one at 15:01:10, so that one is
    // pruned too. The default end, a day after kStart, would miss them. Means carry one more
    // decimal than polls, and leave event code and status empty.
    EXPECT_EQ(exported(HistoryExport::Readings, 0, now + 1),
              header + "2026-12-14T15:00:00+01:00,230.5,50.00,,,229.0,,,,,27.20,-1.20,100.0,40.0,,,,,,,,,,,\n"
                       "2026-12-14T15:01:00+01:00,230.0,50.00,,,229.0,,,,,27.20,,100.0,40.0,,,,,,,,,,,\n"
                       "2026-12-16T15:01:10+01:00,230,50.0,,,229,,,,,27.2,,100,40,,,,,0,3,,,,,\n"
                       "2026-12-16T15:01:11+01:00,230,50.0,,,229,,,,,27.2,,100,40,,,,,0,3,,,,,\n"
                       "2026-12-16T15:01:12+01:00,230,50.0,,,229,,,,,27.2,,100,40,,,,,0,3,,,,,\n");
}

TEST_F(HistoryCsvTest, OutagesOldestFirstWithHowEachEnded)
{
    poll(onBattery(90, 30));
    poll(onBattery(75, 20), 90 * kSecond);
    poll(onMains(), 30 * kSecond);
    poll(onBattery(60, 12), 3600 * kSecond);
    history->powerOffAsked(PowerHistory::PowerOffBy::Countdown);
    history->powerOffAnswered(false);
    // The clock moves on without a poll, so the 10 s show that the outage ends at the exit, not at
    // the last poll.
    now += 10 * kSecond;
    history->programExiting();
    EXPECT_EQ(exported(HistoryExport::Outages),
              "start,end,duration_s,lowest_charge,lowest_runtime,power_off_by,power_off_accepted,ended\n"
              "2026-12-14T15:00:01+01:00,2026-12-14T15:02:01+01:00,120,75,20,,,Mains back\n"
              "2026-12-14T16:02:01+01:00,2026-12-14T16:02:11+01:00,10,60,12,countdown,0,Program ended\n");
    EXPECT_EQ(HistoryExportNamed("outages"), HistoryExport::Outages);
    EXPECT_FALSE(HistoryExportNamed("everything"));
}

} // namespace
