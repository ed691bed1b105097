// The power history's costs: writing one poll (median and 99th percentile of
// single writes), the file after a simulated year (400 days of minute
// summaries, 48 hours of polls at a 1 s delay, 1,000 outages) and a pruning
// step in it, and opening a week's chart and the outage list from it.
//
//   bench/history_bench [--benchmark_filter=...]
#include "history/MinuteSummary.h"
#include "history/PowerHistory.h"
#include "upsstate/StatusCodes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>

namespace {

// Times a history store through two data sets. The single-write benchmark fills a small file of
// its own under a simulated clock, while the other three share one large file that TheYear()
// builds when first called, outside their timed loops. They run in the order they are registered,
// so the pruning step has already worked on the shared file when the chart and outage queries read
// it, unless a filter leaves it out.
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

// Plausible readings of a UPS on mains, with noise.
TUpsReadings Readings(std::mt19937& rng)
{
    std::normal_distribution<double> noise(0.0, 1.0);
    TUpsReadings r;
    r.InputVoltage = int(231 + 2 * noise(rng));
    r.InputFrequency = Tenths{int(500 + noise(rng))};
    r.InputCurrent = Tenths{int(14 + noise(rng))};
    r.InputPower = int(320 + 10 * noise(rng));
    r.OutputVoltage = int(230 + 0.5 * noise(rng));
    r.OutputFrequency = Tenths{500};
    r.OutputCurrent = Tenths{int(13 + noise(rng))};
    r.OutputPower = int(300 + 10 * noise(rng));
    r.OutputLoad = int(30 + noise(rng));
    r.BatteryVoltage = Tenths{int(273 + noise(rng))};
    r.BatteryCurrent = Tenths{0};
    r.BatteryCharge = 100;
    r.BatteryRuntime = 42;
    r.BatteryTemperature = 27;
    // Dereferences the optional set above, so the input voltage has to be assigned first.
    r.BypassVoltage = *r.InputVoltage;
    r.BypassCurrent = Tenths{0};
    r.BypassPower = 0;
    r.EventCode = kEventNormal;
    r.OutputStatus = kOutputOnLine;
    r.BatteryStatus = kBatteryNormal;
    r.InputRangeLow = 180;
    r.InputRangeHigh = 264;
    r.BadInputs = 3;
    r.OperationTime = 12345;
    return r;
}

// The year's file, made once: written in bulk on a connection of its own
// (the store would take 400 days to write it), then opened by the store.
struct Year {
    // Declared before the store, so it is destroyed after it: the store closes its file before the
    // directory is deleted.
    QTemporaryDir dir;
    QString path;
    qint64 now = 0;
    std::unique_ptr<HistoryStore> store;

    Year()
    {
        path = dir.filePath(QStringLiteral("history.sqlite"));
        // Integer division rounds down to a whole minute: 125,000 ms becomes 120,000. The minute
        // keys below therefore end exactly at the minute before now.
        now = QDateTime::currentMSecsSinceEpoch() / kMinuteMs * kMinuteMs;
        {
            // The inner block closes this store before the bulk connection opens the same file;
            // the inserts below need its tables.
            HistoryStore schema(path); // the tables
            schema.ready(now);
        }
        // A fixed seed repeats the same sequence of readings in each run; only the timestamps
        // follow the real clock.
        std::mt19937 rng(11);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bulk"));
            db.setDatabaseName(path);
            db.open();
            // One transaction spans about 755,000 inserts (577,440 minutes, 176,400 polls, 1,000
            // outages); without it SQLite would commit each row separately.
            db.transaction();
            QSqlQuery minute(db);
            minute.prepare(QStringLiteral("INSERT INTO minutes (t, summary) VALUES (?, ?)"));
            // A day more than is kept, for the pruning to find.
            const qint64 minutes = 401 * 24 * 60;
            // Rows are keyed by minute number since the epoch, not by milliseconds as in the other
            // two tables.
            for (qint64 m = now / kMinuteMs - minutes; m < now / kMinuteMs; ++m) {
                MinuteAccumulator sums;
                for (int s = 0; s < 60; s += 6) { // ten polls are enough for a spread
                    std::array<std::optional<int>, kHistoryColumnCount> stored{};
                    const TUpsReadings r = Readings(rng);
                    for (int c = 0; c < kHistoryColumnCount; ++c)
                        stored[std::size_t(c)] = kHistoryColumns[std::size_t(c)]->count(r);
                    sums.add(stored);
                }
                MinuteSummary summary = sums.summary();
                // The sums hold ten polls; the count is raised to what a full minute at a 1 s
                // delay would have.
                summary.polls = 60;
                minute.addBindValue(m);
                minute.addBindValue(summary.packed());
                minute.exec();
            }
            // Names, placeholders and the values bound below all follow the order of
            // kHistoryColumns; a different order in one of them would put readings in the wrong
            // columns.
            QStringList names, marks;
            for (const ReadingRow* c : kHistoryColumns) {
                names << QString::fromLatin1(c->history.column);
                marks << QStringLiteral("?");
            }
            QSqlQuery poll(db);
            poll.prepare(QStringLiteral("INSERT INTO readings (t,%1) VALUES (?,%2)")
                             .arg(names.join(','), marks.join(',')));
            // An hour more than is kept.
            for (qint64 t = now - 49 * 3600 * 1000LL; t < now; t += 1000) {
                const TUpsReadings r = Readings(rng);
                poll.addBindValue(t);
                for (const ReadingRow* c : kHistoryColumns) {
                    const std::optional<int> v = c->count(r);
                    // An empty QVariant binds NULL, so a missing reading is not stored as 0.
                    poll.addBindValue(v ? QVariant(*v) : QVariant());
                }
                poll.exec();
            }
            QSqlQuery outage(db);
            outage.prepare(QStringLiteral("INSERT INTO outages (start, last_seen, end, lowest_charge, "
                                          "lowest_runtime, ending) VALUES (?, ?, ?, ?, ?, 'mains back')"));
            // The latest start is a day ago and the longest outage an hour, so each one ends at
            // least 23 hours before now.
            std::uniform_int_distribution<qint64> when(now - 400 * kDayMs, now - kDayMs);
            std::uniform_int_distribution<qint64> length(10'000, 3'600'000);
            for (int i = 0; i < 1000; ++i) {
                const qint64 start = when(rng);
                const qint64 end = start + length(rng);
                // Bound in the order of the column list; last_seen and end get the same time, as
                // for an outage that is over.
                for (const QVariant& v :
                     {QVariant(start), QVariant(end), QVariant(end), QVariant(40), QVariant(12)})
                    outage.addBindValue(v);
                outage.exec();
            }
            db.commit();
            // Must follow the commit, since a checkpoint cannot run inside the open transaction.
            // In WAL mode it moves the log into the main file and empties it.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        // Qt requires the connection's handles and queries to be gone before it is removed, hence
        // the block that ends above.
        QSqlDatabase::removeDatabase(QStringLiteral("bulk"));
        store = std::make_unique<HistoryStore>(path);
        store->ready(now);
    }

    double megabytes() const
    {
        qint64 bytes = 0;
        // Recent pages may still be in the side files, so they count too; a file that does not
        // exist adds 0.
        for (const char* suffix : {"", "-wal", "-shm"})
            bytes += QFileInfo(path + QLatin1String(suffix)).size();
        return bytes / 1e6;
    }
};

Year& TheYear()
{
    // Built once even though the library may call a benchmark function several times while it
    // settles on an iteration count.
    static Year year;
    return year;
}

void BM_WriteOnePoll(benchmark::State& state)
{
    QTemporaryDir dir;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The clock lambda captures now by reference, so advancing it by 1000 makes each write look
    // one second later. The 5,000 writes span about 83 simulated minutes.
    PowerHistory history(dir.filePath(QStringLiteral("history.sqlite")), [&] { return now; });
    history.programStarted();
    std::mt19937 rng(3);
    std::vector<double> micros;
    for (auto _ : state) {
        const TUpsReadings r = Readings(rng);
        now += 1000;
        // Only polled() is timed; generating the readings stays outside.
        const auto begin = std::chrono::steady_clock::now();
        history.polled(r);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    // With 5,000 samples this is index 4950 of the sorted times; the min keeps the index within
    // the vector.
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_WriteOnePoll)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_YearFileAndPruneStep(benchmark::State& state)
{
    Year& year = TheYear();
    // Taken before the loop, so the size still includes the surplus day and hour of rows.
    state.counters["file_MB"] = year.megabytes();
    for (auto _ : state) year.store->summarizeAndPrune(year.now);
}
// What one step deletes is gone for the next, so the iterations are not equal repeats; the fixed
// count limits how far the shared file is changed.
BENCHMARK(BM_YearFileAndPruneStep)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WeekChart(benchmark::State& state)
{
    // A week reaches beyond the 49 hours of single polls, so its older part exists only as minute
    // summaries.
    Year& year = TheYear();
    std::vector<int> columns;
    for (const char* name :
         {"input_voltage", "output_voltage", "battery_voltage", "input_power", "output_power"})
        columns.push_back(HistoryColumnIndex(name));
    for (auto _ : state)
        benchmark::DoNotOptimize(year.store->series(columns, year.now - 7 * kDayMs, year.now, 100));
}
BENCHMARK(BM_WeekChart)->Unit(benchmark::kMillisecond);

void BM_OutageList(benchmark::State& state)
{
    Year& year = TheYear();
    // The bounds run from the epoch to the largest timestamp, so no outage is left out by date.
    for (auto _ : state) benchmark::DoNotOptimize(year.store->outages(0, std::numeric_limits<qint64>::max()));
}
BENCHMARK(BM_OutageList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before it loads the SQLite driver, so it comes before the
    // benchmarks run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
