#pragma once

#include "history/HistoryColumns.h"
#include "upsstate/UpsReadings.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// How an outage ended.
enum class OutageEnd {
    Open,              // still on battery
    MainsBack,         // a poll found the mains back
    ProgramExit,       // the program ended on battery
    MonitoringStopped, // the program stopped without its exit (killed, power lost): closed at the next start
};
QString OutageEndText(OutageEnd end, const QString& powerOffBy, std::optional<bool> accepted);

// One power failure: from the first poll on battery to the first poll with
// the mains back. Times in milliseconds since the epoch.
struct Outage {
    qint64 id = 0; // 0 until it is in the file
    qint64 start = 0;
    qint64 lastSeen = 0; // the last poll that found it on battery
    std::optional<qint64> end;
    Reading lowestCharge;
    Reading lowestRuntime;
    QString powerOffBy; // "countdown" or "limit" when one asked for the power-off
    std::optional<bool> powerOffAccepted;
    OutageEnd ending = OutageEnd::Open;

    qint64 duration() const { return end.value_or(lastSeen) - start; }
};

struct HistoryEvent {
    qint64 time = 0;
    QString kind;
    Reading oldCode;
    Reading newCode;
    QString oldText;
    QString newText;
    QString detail;
};

// One row of the readings over a time: a poll, or the means of a minute.
struct HistoryRow {
    qint64 time = 0;
    bool minute = false;
    std::array<std::optional<double>, kHistoryColumnCount> values{}; // in the readings' units
};

// The power history in one SQLite file (WAL, one transaction per poll): every
// poll for 48 hours, one-minute summaries for 400 days, events and outages.
//
// It never stops the program: a file that cannot be opened or written is
// reported once per reason (problem) and tried again later; a damaged file is
// moved aside and a new one started (note). Writes while it is unavailable
// are lost; the callers keep what they need in memory and write it again
// (PowerHistory, HistoryBacklog).
class HistoryStore {
public:
    static constexpr const char* kFileName = "history.sqlite";
    static constexpr qint64 kPollsKeptMs = 48LL * 3600 * 1000;
    static constexpr qint64 kMinutesKeptMs = 400LL * 24 * 3600 * 1000;
    // Rows of each table one poll may prune: a long outage of the program
    // leaves many, and no poll may wait for all of them.
    static constexpr int kPruneStepRows = 500;
    // A file that failed is tried again after this long.
    static constexpr qint64 kRetryMs = 30'000;
    static constexpr int kSchemaVersion = 1;

    struct Reports {
        std::function<void(const QString&)> problem; // once per reason
        std::function<void(const QString&)> note;    // for the event log
    };

    using Clock = std::function<qint64()>; // ms

    // `steady` times the retries of a failed file (a steady clock, which no
    // one sets; the system's when none is given).
    explicit HistoryStore(const QString& path, Reports reports = {}, Clock steady = {});
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    QString path() const { return m_path; }
    void setReports(Reports reports) { m_reports = std::move(reports); }
    const Reports& reports() const { return m_reports; }
    // Opens the file for reading only, as an export does beside a running program.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // Makes the file "full" beyond this many pages, from now on; 0 lifts the
    // limit (tests of a full disk).
    void setPageLimit(int pages);

    // Opens the file when it is not open (at most every kRetryMs after a
    // failure; `now` is the wall clock in ms, which names a damaged file
    // moved aside). False while it is unavailable.
    bool ready(qint64 now);
    bool isOpen() const { return m_open; }

    // One poll at `time` (the wall clock): its readings, the open outage
    // (given an id when new), the summaries of the minutes that have ended,
    // and a step of pruning by `trusted`, a time that never runs ahead of a
    // steady clock (HistoryClock); one transaction. False when it could not
    // be written.
    bool recordPoll(qint64 time, qint64 trusted, const TUpsReadings& readings, Outage* outage);
    // An event, with its id; 0 when it could not be written.
    qint64 recordEvent(const HistoryEvent& event);
    bool setEventResult(qint64 id, const QString& result);
    bool saveOutage(Outage& outage);

    // --- reads (empty when the file cannot be read)
    std::optional<Outage> openOutage();
    // Newest first, those that started in [since, until).
    std::vector<Outage> outages(qint64 since, qint64 until);
    std::vector<HistoryEvent> events(qint64 since, qint64 until);
    // The mean of each column in `points` equal slices of [from, to), in the
    // readings' units; a slice without values is empty. Polls for up to two
    // hours, minute summaries beyond.
    std::vector<std::vector<std::optional<double>>> series(const std::vector<int>& columns, qint64 from,
                                                           qint64 to, int points);
    // The rows of [since, until), oldest first: minute means where the polls
    // have been pruned, then the polls.
    void forEachRow(qint64 since, qint64 until, const std::function<void(const HistoryRow&)>& row);

    // Writes the summaries of ended minutes and prunes one step (part of
    // every poll, there with its two times; separate for the benchmarks).
    void summarizeAndPrune(qint64 now);

private:
    struct Failure;
    bool open(qint64 now);
    void close();
    void migrate();
    void summarizeMinutes(qint64 now);
    void prune(qint64 now);
    bool write(qint64 now, const std::function<void()>& work);
    bool writeWith(Outage* outage, qint64 now, const std::function<void()>& work);
    void failed(const Failure& failure, qint64 now);
    void moveAside(qint64 now);
    void saveOutageRow(Outage& outage);

    QString m_path;
    Reports m_reports;
    Clock m_steady;
    QString m_connection;
    bool m_open = false;
    bool m_readOnly = false;
    int m_pageLimit = 0;
    qint64 m_retryAt = 0; // on the steady clock
    QString m_problem;    // the last reason reported
    bool m_failing = false;
    bool m_replacing = false; // a damaged file has just been moved aside
    qint64 m_lastMinute = -1; // the last minute summarized
    // Polls before this may have been pruned: a minute from then on is summed
    // up again from its polls after the clock is set back; one before keeps
    // its summary, which is all that is left of its first polls.
    qint64 m_prunedBefore = 0;
};
