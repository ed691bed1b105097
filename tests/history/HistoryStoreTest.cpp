// The power history over a temporary folder: polls, outages, a kill in the
// middle of one, pruning and the file's versions.
#include "HistoryFixture.h"

#include "history/MinuteSummary.h"
#include "support/Files.h"

#include <QFile>

namespace {

using HistoryStoreTest = HistoryFixture;

// A reading the UPS did not answer is stored as NULL, not as a number such as -1 that could pass
// for a measurement. output_voltage was reset here and bypass_power is one onMains() does not set;
// both must come out the same.
TEST_F(HistoryStoreTest, APollIsOneRowAndMissingReadingsStayMissing)
{
    TUpsReadings r = onMains();
    r.OutputVoltage.reset(); // the UPS did not answer this one
    poll(r);

    // poll() moves the clock before it hands the readings over, so the first row is stamped kStart
    // + 1000, not kStart.
    EXPECT_EQ(column("SELECT t FROM readings"), QVariantList{kStart + kSecond});
    EXPECT_EQ(column("SELECT input_voltage FROM readings"), QVariantList{230});
    EXPECT_EQ(column("SELECT battery_voltage FROM readings"), QVariantList{272}); // tenths, as sent
    EXPECT_EQ(column("SELECT output_voltage IS NULL FROM readings"), QVariantList{1});
    EXPECT_EQ(column("SELECT bypass_power IS NULL FROM readings"), QVariantList{1});
    EXPECT_EQ(column("SELECT count(*) FROM readings WHERE output_voltage = -1 OR bypass_power = -1"),
              QVariantList{0});
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(HistoryStoreTest, EveryReadingHasAColumnOfItsOwnAndReadsBackInItsUnit)
{
    // Every reading with a value of its own, so none can pass for another.
    TUpsReadings r;
    r.InputVoltage = 231;
    r.InputFrequency = Tenths{499};
    r.InputCurrent = Tenths{23};
    r.InputPower = 540;
    r.OutputVoltage = 229;
    r.OutputFrequency = Tenths{501};
    r.OutputCurrent = Tenths{21};
    r.OutputPower = 480;
    r.OutputLoad = 48;
    r.BatteryVoltage = Tenths{821};
    r.BatteryCurrent = Tenths{-15};
    r.BatteryCharge = 97;
    r.BatteryRuntime = 41;
    r.BatteryTemperature = 27;
    r.BypassVoltage = 232;
    r.BypassCurrent = Tenths{4};
    r.BypassPower = 90;
    r.EventCode = kEventChangeBattery;
    r.OutputStatus = kOutputOnLine;
    r.BatteryStatus = kBatteryNormal;
    r.InputRangeLow = 176;
    r.InputRangeHigh = 276;
    r.BadInputs = 7;
    r.OperationTime = 450000;
    poll(r);

    struct Case {
        const char* column;
        int stored;  // in the file: tenths as sent
        double unit; // read back: tenths divided by ten
    };
    const Case cases[] = {
        {"input_voltage", 231, 231},    {"input_frequency", 499, 49.9},
        {"input_current", 23, 2.3},     {"input_power", 540, 540},
        {"output_voltage", 229, 229},   {"output_frequency", 501, 50.1},
        {"output_current", 21, 2.1},    {"output_power", 480, 480},
        {"output_load", 48, 48},        {"battery_voltage", 821, 82.1},
        {"battery_current", -15, -1.5}, {"battery_charge", 97, 97},
        {"battery_runtime", 41, 41},    {"battery_temperature", 27, 27},
        {"bypass_voltage", 232, 232},   {"bypass_current", 4, 0.4},
        {"bypass_power", 90, 90},       {"event_code", 1, 1},
        {"output_status", 3, 3},        {"battery_status", 2, 2},
        {"input_range_low", 176, 176},  {"input_range_high", 276, 276},
        {"bad_inputs", 7, 7},           {"operation_time", 450000, 450000},
    };
    std::vector<HistoryRow> rows;
    history->store().forEachRow(0, now + 1, [&](const HistoryRow& row) { rows.push_back(row); });
    ASSERT_EQ(rows.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(column(QStringLiteral("SELECT %1 FROM readings").arg(QLatin1String(c.column))),
                  QVariantList{c.stored});
        const int index = HistoryColumnIndex(c.column);
        // Checked before the cast: a negative index turned into std::size_t would become a huge
        // one and read far outside values.
        ASSERT_GE(index, 0);
        ASSERT_TRUE(rows[0].values[std::size_t(index)]);
        EXPECT_DOUBLE_EQ(*rows[0].values[std::size_t(index)], c.unit);
    }
}

// With polls one second apart, the outage starts at kStart + 2 s and ends with the mains poll at
// kStart + 5 s, which makes 3 s. Lowest charge and lowest runtime are kept apart: 80 and 25 come
// from different polls.
TEST_F(HistoryStoreTest, AnOutageRunsFromTheFirstPollOnBatteryToMainsBack)
{
    poll(onMains());
    poll(onBattery(95, 38));
    const qint64 firstOnBattery = now;
    poll(onBattery(80, 30));
    TUpsReadings noCharge = onBattery(90, 25);
    noCharge.BatteryCharge.reset(); // a missing charge is no new lowest
    poll(noCharge);
    ASSERT_TRUE(history->currentOutage());
    poll(onMains(82));
    EXPECT_FALSE(history->currentOutage());

    const std::vector<Outage> outages = history->store().outages(0, now + 1);
    ASSERT_EQ(outages.size(), 1u);
    const Outage& o = outages[0];
    EXPECT_EQ(o.start, firstOnBattery);
    EXPECT_EQ(o.end, now);
    EXPECT_EQ(o.duration(), 3 * kSecond);
    EXPECT_EQ(o.lowestCharge, 80);
    EXPECT_EQ(o.lowestRuntime, 25);
    EXPECT_EQ(o.ending, OutageEnd::MainsBack);
    EXPECT_TRUE(o.powerOffBy.isEmpty());

    // The code changes are events with both texts.
    const std::vector<HistoryEvent> events = history->store().events(0, now + 1);
    // Five polls give two events: the first poll has no earlier code to differ from, and repeats
    // of the on-battery code add nothing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "event code");
    EXPECT_EQ(events[0].oldCode, kEventNormal);
    EXPECT_EQ(events[0].newText, "Input ok, On Battery");
    EXPECT_EQ(events[1].newCode, kEventNormal);
}

// The request and its answer have to reach the file as they happen, since restart() drops the
// PowerHistory that knew of them and a new one closes the outage. The closing must keep both, as
// OutageEndText() is given them for its wording.
TEST_F(HistoryStoreTest, APowerOffRequestIsKeptWithItsAnswerAndWhoAsked)
{
    poll(onBattery(30, 5));
    history->powerOffAsked(PowerHistory::PowerOffBy::Limit);
    history->powerOffAnswered(true);
    // The computer goes before any further poll; the next start closes the outage.
    restart();
    now += 60 * kSecond;
    history->programStarted();

    const std::vector<Outage> outages = history->store().outages(0, now + 1);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].powerOffBy, "limit");
    EXPECT_EQ(outages[0].powerOffAccepted, true);
    EXPECT_EQ(OutageEndText(outages[0].ending, outages[0].powerOffBy, outages[0].powerOffAccepted),
              "Computer powered off (limit)");
    history->noticed("Shutting down", "Battery charge 18 % below 20 %: initiating shutdown");
    const std::vector<HistoryEvent> events = history->store().events(0, now + 1);
    EXPECT_EQ(events.back().kind, "notice");
    EXPECT_EQ(events.back().detail, "Shutting down");
    EXPECT_EQ(events.back().newText, "Battery charge 18 % below 20 %: initiating shutdown");
    const auto request = std::find_if(events.begin(), events.end(),
                                      [](const HistoryEvent& e) { return e.kind == "power-off request"; });
    ASSERT_NE(request, events.end());
    EXPECT_EQ(request->detail, "limit");
    EXPECT_EQ(request->newText, "accepted");
}

// An outage closed after a kill ends at its last poll, kStart + 3 s, not at the next start an hour
// later. A regular exit differs: it ends the outage at the moment of the exit, here 5 s after the
// last poll.
TEST_F(HistoryStoreTest, AnOutageLeftOpenByAKillIsClosedAtTheNextStartWithItsLastKnownTime)
{
    history->programStarted();
    poll(onMains());
    poll(onBattery(90, 35));
    poll(onBattery(70, 20));
    const qint64 lastSeen = now;
    restart(); // killed: no exit, no closing
    now += 3600 * kSecond;
    history->programStarted();

    const std::vector<Outage> outages = history->store().outages(0, now + 1);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].end, lastSeen);
    EXPECT_EQ(outages[0].ending, OutageEnd::MonitoringStopped);
    EXPECT_EQ(outages[0].lowestCharge, 70);
    EXPECT_FALSE(history->store().openOutage());
    EXPECT_FALSE(history->currentOutage()); // the next poll on battery opens a new one

    // An exit on battery closes the outage at once.
    poll(onBattery(60, 15));
    now += 5 * kSecond;
    history->programExiting();
    const std::vector<Outage> after = history->store().outages(0, now + 1);
    // Outages come newest first, so the one just closed by the exit is at index 0; events come
    // oldest first, with the program start in front.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].ending, OutageEnd::ProgramExit);
    EXPECT_EQ(after[0].end, now);
    const std::vector<HistoryEvent> events = history->store().events(0, now + 1);
    EXPECT_EQ(events.front().kind, "program start");
    EXPECT_EQ(events.back().kind, "program exit");
}

// Both limits are inclusive: a poll exactly kPollsKeptMs old stays, one a millisecond older goes.
// Minutes outlive their polls, so in the second and third case the poll is gone while its summary
// remains.
TEST_F(HistoryStoreTest, EndedMinutesAreSummarizedAndPollsPrunedAtTheirBoundaries)
{
    struct Case {
        const char* what;
        qint64 age; // of the row, when the poll that prunes comes
        bool pollKept;
        bool minuteKept;
    };
    const qint64 minute = 60 * kSecond;
    const Case cases[] = {
        {"a poll just inside 48 hours", HistoryStore::kPollsKeptMs, true, true},
        {"a poll just beyond 48 hours", HistoryStore::kPollsKeptMs + 1, false, true},
        {"a minute just inside 400 days", HistoryStore::kMinutesKeptMs, false, true},
        {"a minute just beyond 400 days", HistoryStore::kMinutesKeptMs + minute, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The database has to be closed before its files are removed. SQLite's companion files
        // -wal and -shm go too, so each case starts without rows from the one before.
        history.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path() + QLatin1String(suffix));
        restart();
        const qint64 rowTime = kStart - kStart % minute; // on a minute's start
        // One second early, as poll() then adds that second and the row lands exactly on rowTime.
        now = rowTime - kSecond;
        poll(onMains(), kSecond);
        poll(onMains(50), minute); // ends the first minute: it is summarized
        // Set outright and polled with a step of 0, so the row's age at this poll is exactly
        // c.age.
        now = rowTime + c.age;
        poll(onMains(), 0);
        EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM readings WHERE t = %1").arg(rowTime)).value(0),
                  c.pollKept ? 1 : 0);
        // The minutes table counts t in whole minutes since the epoch, not in milliseconds: kStart
        // is minute 29954280.
        EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM minutes WHERE t = %1").arg(rowTime / minute))
                      .value(0),
                  c.minuteKept ? 1 : 0);
    }
}

// Polls at 0, 20 and 40 s share one minute, and charges of 90, 95 and 100 give a mean of 95. A
// reading missing from one poll is averaged over the others: the battery voltage has two values of
// 272, though the minute counts three polls.
TEST_F(HistoryStoreTest, AMinuteKeepsTheLeastTheMeanAndTheMostOfEachMeasuredReading)
{
    const qint64 minute = 60 * kSecond;
    now = kStart; // a minute's start
    for (int charge : {90, 95, 100}) {
        TUpsReadings r = onMains(charge);
        if (charge == 95) r.BatteryVoltage.reset();
        poll(r, 0);
        now += 20 * kSecond;
    }
    // The loop leaves now at 60 s, so this poll comes at 120 s. It closes the first minute; the
    // empty minute in between gets no row and its own is still running, hence the single summary.
    poll(onMains(), minute);
    const QVariantList packed = column("SELECT summary FROM minutes");
    ASSERT_EQ(packed.size(), 1);
    const std::optional<MinuteSummary> m = MinuteSummary::unpacked(packed[0].toByteArray());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->polls, 3);
    const int charge = HistoryColumnIndex("battery_charge");
    EXPECT_EQ(m->spans[std::size_t(charge)], (MinuteSummary::Span{90, 95.0, 100}));
    const int battery = HistoryColumnIndex("battery_voltage");
    EXPECT_EQ(m->spans[std::size_t(battery)], (MinuteSummary::Span{272, 272.0, 272}));
    EXPECT_FALSE(m->spans[std::size_t(HistoryColumnIndex("bypass_voltage"))]); // never sent
}

// Packing has to bring the spans back exactly, negative values and a span of zeros included, which
// must not be taken for a missing one. Bytes cut short by one, or none at all, give no summary
// rather than a partial one.
TEST(MinuteSummaryTest, PackedAndUnpackedComeOutTheSame)
{
    MinuteSummary s;
    s.polls = 60;
    s.spans[0] = MinuteSummary::Span{228, 230.4, 233};
    s.spans[10] = MinuteSummary::Span{-125, -98.3, -40}; // a discharge current
    s.spans[16] = MinuteSummary::Span{0, 0.0, 0};
    const QByteArray bytes = s.packed();
    EXPECT_LT(bytes.size(), 20);
    EXPECT_EQ(MinuteSummary::unpacked(bytes)->spans, s.spans);
    EXPECT_FALSE(MinuteSummary::unpacked(bytes.left(bytes.size() - 1)));
    EXPECT_FALSE(MinuteSummary::unpacked(QByteArray()));
}

// A file of zero bytes is a valid empty SQLite database, so it is set up like a new one, with
// neither a problem nor a note reported.
TEST_F(HistoryStoreTest, AnEmptyFileGetsTheSchema)
{
    history.reset();
    writeFile(path(), QByteArray());
    restart();
    poll(onMains());
    EXPECT_EQ(column("PRAGMA user_version"), QVariantList{HistoryStore::kSchemaVersion});
    EXPECT_EQ(column("PRAGMA journal_mode"), QVariantList{"wal"});
    EXPECT_EQ(column("SELECT count(*) FROM readings"), QVariantList{1});
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_TRUE(notes.isEmpty());
}

// A file with a higher schema version must not be written to: the poll after the restart adds no
// row, so the count stays at the one from before, and the refusal is reported once.
TEST_F(HistoryStoreTest, AFileOfANewerVersionIsLeftAlone)
{
    poll(onMains());
    column("PRAGMA user_version = 99");
    restart();
    poll(onMains());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains("newer version")) << problems[0].toStdString();
    EXPECT_EQ(column("SELECT count(*) FROM readings"), QVariantList{1});
}

// A poll every 10 s puts six in each minute. The third minute lacks the input voltage, which
// leaves four minutes at 220 V and five at 240 V.
TEST_F(HistoryStoreTest, ChartSeriesAreSliceMeansFromPollsOrMinutes)
{
    const qint64 minute = 60 * kSecond;
    now = kStart;
    // Ten minutes: 220 V in the first five, 240 V in the last five, one
    // minute without any input voltage.
    for (int s = 0; s < 600; s += 10) {
        TUpsReadings r = onMains();
        r.InputVoltage = s < 300 ? 220 : 240;
        if (s >= 120 && s < 180) r.InputVoltage.reset();
        now = kStart + s * kSecond;
        history->polled(r);
    }
    // Comes at 650 s, a minute after the last poll at 590 s, so the tenth minute is over too.
    poll(onMains(), minute); // summarizes the ten minutes
    const int input = HistoryColumnIndex("input_voltage");
    const int battery = HistoryColumnIndex("battery_voltage");
    // Ten slices over ten minutes are one minute each. The first index of the result is the column
    // in the order asked for, the second the slice.
    const auto polls = history->store().series({input, battery}, kStart, kStart + 10 * minute, 10);
    EXPECT_EQ(polls[0][0], 220.0);
    EXPECT_FALSE(polls[0][2]); // a minute without the reading stays empty
    EXPECT_EQ(polls[0][9], 240.0);
    EXPECT_EQ(polls[1][5], 27.2); // in volts, not tenths

    // A day's slices come from the minutes.
    const auto day =
        history->store().series({input}, kStart - 23 * 3600 * kSecond, kStart + 3600 * kSecond, 24);
    // Slices are an hour each here and kStart opens the last, number 23; the first has no data and
    // stays empty instead of 0. The mean expected below is (880 + 1200) / 9, about 231.11. The 230
    // V poll at 650 s is not in it, as its minute is still running; with it the mean would be
    // about 231.09, outside the tolerance.
    EXPECT_FALSE(day[0][0]);
    // Nine minutes with the reading, each weighed by its polls.
    EXPECT_NEAR(*day[0][23], (4 * 220.0 + 5 * 240.0) / 9, 0.01);
}

} // namespace
