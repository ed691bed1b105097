/*
 * Keeps poll readings, minute summaries, events and outages in SQLite over one named connection
 * that is opened on first use. Writes go through write(), which calls ready(), runs the statements
 * in a transaction and hands a thrown SqlFailure to failed(); that closes the file and either sets
 * a retry time or starts a new file. Reads call ready() too, then run inside reading(), which
 * swallows SqlFailure. recordPoll() inserts the poll, then summarizes, then prunes, in that order.
 * m_lastMinute and m_prunedBefore carry this work from poll to poll, and open() sets both from the
 * tables, so they match the file again after a rollback.
 */
#include "history/HistoryStore.h"

#include "history/HistoryClock.h"
#include "history/MinuteSummary.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <map>

// What went wrong with the file: SQLite's result code and its text.
struct HistoryStore::Failure {
    int code = 0;
    QString text;
};

namespace {

constexpr qint64 kMinuteMs = 60'000;
// Slices longer than this come from the minute summaries.
constexpr qint64 kPollSeriesMs = 2LL * 3600 * 1000;

// SQLite's primary result codes the store tells apart.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// The stored words are part of the file format: rows already written hold them, and a changed word
// would make endingOf() read those rows as Open.
struct EndingRow {
    OutageEnd end;
    const char* stored;
};
const EndingRow kEndings[] = {
    {OutageEnd::Open, nullptr},
    {OutageEnd::MainsBack, "mains back"},
    {OutageEnd::ProgramExit, "program exit"},
    {OutageEnd::MonitoringStopped, "monitoring stopped"},
};

// Open has no word and gives a null variant, so the column holds NULL while an outage lasts.
QVariant storedEnding(OutageEnd end)
{
    for (const EndingRow& row : kEndings)
        if (row.end == end && row.stored) return QString::fromLatin1(row.stored);
    return QVariant();
}

// The reverse of storedEnding(). NULL and a word not in the table both come back as Open.
OutageEnd endingOf(const QVariant& stored)
{
    for (const EndingRow& row : kEndings)
        if (row.stored && stored.toString() == QLatin1String(row.stored)) return row.end;
    return OutageEnd::Open;
}

// A missing reading is stored as NULL and read back as missing, so 0 stays a real value. Values
// are whole numbers here; InReadingUnit() converts them on the way out in series() and
// forEachRow().
QVariant orNull(const Reading& r) { return r ? QVariant(*r) : QVariant(); }
Reading readingOf(const QVariant& v) { return v.isNull() ? Reading() : Reading(v.toInt()); }

// The steps from each version of the file to the next: step n makes version
// n + 1 of version n; version 0 is a new or empty file.
const char* const kMigrations[][6] = {
    {"CREATE TABLE readings (t INTEGER PRIMARY KEY, %COLUMNS%)",
     "CREATE TABLE minutes (t INTEGER PRIMARY KEY, summary BLOB NOT NULL)",
     "CREATE TABLE events (id INTEGER PRIMARY KEY, t INTEGER NOT NULL, kind TEXT NOT NULL, old_code INTEGER, "
     "new_code INTEGER, old_text TEXT, new_text TEXT, detail TEXT)",
     "CREATE INDEX events_t ON events (t)",
     "CREATE TABLE outages (id INTEGER PRIMARY KEY, start INTEGER NOT NULL, last_seen INTEGER NOT NULL, "
     "end INTEGER, lowest_charge INTEGER, lowest_runtime INTEGER, power_off_by TEXT, "
     "power_off_accepted INTEGER, ending TEXT)",
     "CREATE INDEX outages_start ON outages (start)"},
};
// Ties the number of steps to kSchemaVersion, so adding a step without raising the version, or the
// reverse, does not compile. Steps with fewer than six statements are padded with null pointers,
// which migrate() skips.
static_assert(std::size(kMigrations) == HistoryStore::kSchemaVersion);

// The order of kHistoryColumns is a contract: recordPoll() binds its values in this order, and the
// readers take column i from result field i + 1, because t comes first.
QString columnList()
{
    QStringList names;
    for (const ReadingRow* c : kHistoryColumns) names << QString::fromLatin1(c->history.column);
    return names.join(QLatin1Char(','));
}

// Replaces %COLUMNS% in the readings table. The columns allow NULL, which is how a poll without
// some value is kept.
QString columnDefinitions()
{
    QStringList defs;
    for (const ReadingRow* c : kHistoryColumns)
        defs << QString::fromLatin1(c->history.column) + QStringLiteral(" INTEGER");
    return defs.join(QLatin1Char(','));
}

// Reads by position, so it fits only a SELECT of kOutageColumns in that same order. A NULL end
// leaves the outage without an end, and a NULL power_off_accepted stays unknown instead of turning
// into false.
Outage outageOf(const QSqlQuery& q)
{
    Outage o;
    o.id = q.value(0).toLongLong();
    o.start = q.value(1).toLongLong();
    o.lastSeen = q.value(2).toLongLong();
    if (!q.value(3).isNull()) o.end = q.value(3).toLongLong();
    o.lowestCharge = readingOf(q.value(4));
    o.lowestRuntime = readingOf(q.value(5));
    o.powerOffBy = q.value(6).toString();
    if (!q.value(7).isNull()) o.powerOffAccepted = q.value(7).toBool();
    o.ending = endingOf(q.value(8));
    return o;
}

const char* const kOutageColumns =
    "id, start, last_seen, end, lowest_charge, lowest_runtime, power_off_by, power_off_accepted, ending";

} // namespace

// The order of the tests decides: mains back wins even when a power-off had been accepted. An
// outage with ending MonitoringStopped, powerOffBy "countdown" and accepted true gives "Computer
// powered off (countdown)"; with accepted false or missing it gives "Monitoring stopped".
QString OutageEndText(OutageEnd end, const QString& powerOffBy, std::optional<bool> accepted)
{
    if (end == OutageEnd::Open) return QStringLiteral("On battery");
    if (end == OutageEnd::MainsBack) return QStringLiteral("Mains back");
    // The program went with the computer when its power-off was accepted.
    if (accepted.value_or(false)) return QStringLiteral("Computer powered off (%1)").arg(powerOffBy);
    if (end == OutageEnd::ProgramExit) return QStringLiteral("Program ended");
    return QStringLiteral("Monitoring stopped");
}

// Does not touch the file; the first ready() opens it. Qt keeps connections by name for the whole
// process, so the random part of the name keeps two stores, even on the same path, from sharing
// one.
HistoryStore::HistoryStore(const QString& path, Reports reports, Clock steady)
    : m_path(path), m_reports(std::move(reports)),
      m_steady(steady ? std::move(steady) : Clock(&HistoryClock::SystemSteadyMs)),
      m_connection(QStringLiteral("history-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

HistoryStore::~HistoryStore() { close(); }

namespace {

// Thrown by the helpers below and caught in open(), write() and reading(). The first two copy it
// into a Failure once their database handles can go out of scope.
class SqlFailure {
public:
    // SQLite puts extra detail above the low eight bits of its result code. The mask leaves the
    // primary code, so 267 becomes 11 and failed() still sees a corrupt file. A code that is no
    // number becomes 0.
    explicit SqlFailure(const QSqlError& error)
        : code(error.nativeErrorCode().toInt() & 0xFF),
          text(error.databaseText().isEmpty() ? error.text() : error.databaseText())
    {
    }
    int code;
    QString text;
};

void exec(QSqlQuery& q)
{
    if (!q.exec()) throw SqlFailure(q.lastError());
}

void exec(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement)) throw SqlFailure(q.lastError());
}

// The caller binds the values by position, in the order of the question marks, and then runs the
// query with exec().
QSqlQuery prepared(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.prepare(statement)) throw SqlFailure(q.lastError());
    return q;
}

} // namespace

// The limit belongs to the connection, not to the file, so it is remembered here and open() sets
// it again on each new connection. SQLite does not lower it below the size the file already has.
void HistoryStore::setPageLimit(int pages)
{
    m_pageLimit = pages;
    if (!m_open || m_readOnly) return; // set as the file is opened
    // SQLite takes a larger number than it allows as its largest.
    constexpr qint64 kNoLimit = 4'294'967'294;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages > 0 ? qint64(pages) : kNoLimit));
}

// An open file is ready even while m_failing is still set: after a failed write the next try opens
// it again, and only a write that succeeds clears the flag. The first open never waits, since
// m_failing starts out false.
bool HistoryStore::ready(qint64 now)
{
    if (m_open) return true;
    // Timed on the steady clock: a wall clock set back would put off the
    // next try by as much.
    if (m_failing && m_steady() < m_retryAt) return false;
    return open(now);
}

bool HistoryStore::open(qint64 now)
{
    // The failure is carried out of the inner block because failed() removes the connection, and
    // Qt wants every handle and query on it destroyed before that.
    std::optional<Failure> failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        // A poll must not wait long for a file another process holds.
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=20");
        if (m_readOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        // Connect options are read as the connection opens, so they have to be set before
        // db.open().
        db.setConnectOptions(options);
        try {
            if (!db.open()) throw SqlFailure(db.lastError());
            m_open = true;
            // A read-only connection skips these steps because they write. The journal mode comes
            // before migrate(), since SQLite cannot switch to WAL inside a transaction.
            if (!m_readOnly) {
                exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
                // In WAL mode a kill loses nothing committed; only a power
                // loss may take the last commits, never the file.
                exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
                if (m_pageLimit > 0) exec(db, QStringLiteral("PRAGMA max_page_count=%1").arg(m_pageLimit));
                migrate();
            }
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT MAX(t) FROM minutes"))) throw SqlFailure(q.lastError());
            // With no summaries it is -1, so summarizing starts from minute 0.
            m_lastMinute = q.next() && !q.value(0).isNull() ? q.value(0).toLongLong() : -1;
            // What came before the first poll kept is gone, or never was.
            if (!q.exec(QStringLiteral("SELECT MIN(t) FROM readings"))) throw SqlFailure(q.lastError());
            // Without polls, everything up to the last summary counts as pruned: a last minute of
            // 100 gives 101 * 60,000 = 6,060,000, and an empty file gives 0.
            m_prunedBefore =
                q.next() && !q.value(0).isNull() ? q.value(0).toLongLong() : (m_lastMinute + 1) * kMinuteMs;
        } catch (const SqlFailure& e) {
            failure = Failure{e.code, e.text};
        }
    }
    if (failure) {
        failed(*failure, now);
        // Not simply false: failed() may have moved a damaged file aside and opened a new one, and
        // then the store is ready after all.
        return m_open;
    }
    return true;
}

// Also clears up after an open that failed, where the connection is registered but m_open is
// false. The handle lives in its own block because it must be gone before removeDatabase().
void HistoryStore::close()
{
    if (!QSqlDatabase::contains(m_connection)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

void HistoryStore::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) throw SqlFailure(q.lastError());
    int version = q.value(0).toInt();
    q.finish();
    // A file with a higher version is refused before anything in it is changed. The made-up code 0
    // matters: it is neither of the two damage codes, so failed() leaves the file in place and
    // treats this as an ordinary problem.
    if (version > kSchemaVersion)
        throw SqlFailure(QSqlError(QString(), QStringLiteral("written by a newer version (%1)").arg(version),
                                   QSqlError::UnknownError, QStringLiteral("0")));
    for (; version < kSchemaVersion; ++version) {
        // Each step has its own transaction, and the new version number is committed together with
        // its tables. A step cut short leaves the file at the previous version, and the next open
        // starts that step again.
        if (!db.transaction()) throw SqlFailure(db.lastError());
        try {
            for (const char* step : kMigrations[version]) {
                if (!step) continue;
                QString statement = QString::fromLatin1(step);
                statement.replace(QLatin1String("%COLUMNS%"), columnDefinitions());
                exec(db, statement);
            }
            exec(db, QStringLiteral("PRAGMA user_version=%1").arg(version + 1));
            if (!db.commit()) throw SqlFailure(db.lastError());
        } catch (...) {
            db.rollback();
            throw;
        }
    }
}

// Runs `work` in one transaction; `work` reports trouble by throwing SqlFailure. A failure of any
// kind, a busy file included, rolls back and closes the file, so the next write has to pass
// ready() again. `now` serves to open the file and to name a damaged one.
bool HistoryStore::write(qint64 now, const std::function<void()>& work)
{
    if (m_readOnly || !ready(now)) return false;
    std::optional<Failure> failure;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        try {
            if (!db.transaction()) throw SqlFailure(db.lastError());
            try {
                work();
                if (!db.commit()) throw SqlFailure(db.lastError());
            } catch (...) {
                db.rollback();
                throw;
            }
        } catch (const SqlFailure& e) {
            failure = Failure{e.code, e.text};
        }
    }
    if (failure) {
        failed(*failure, now);
        return false;
    }
    // Cleared here and not in open(): a full disk may let the file open and still refuse each
    // write. Keeping m_problem until a write succeeds stops the same reason from being reported at
    // every retry.
    if (m_failing) {
        m_failing = false;
        m_problem.clear();
        if (m_reports.note) m_reports.note(QStringLiteral("Power history %1 written again").arg(m_path));
    }
    return true;
}

// Closes first, so the file can be renamed and the connection name used again. Damage leads to
// moveAside() and a new file; other failures wait kRetryMs, so one at 100,000 on the steady clock
// is tried again from 130,000.
void HistoryStore::failed(const Failure& failure, qint64 now)
{
    close();
    // m_replacing stops the recursion: open() below can come back here, and a second damage code
    // then counts as an ordinary problem instead of moving files again. The write that found the
    // damage still returns false, even when the new file is ready.
    if ((failure.code == kSqliteCorrupt || failure.code == kSqliteNotADatabase) && !m_replacing) {
        moveAside(now);
        // A new file at once; should that fail too, it is a problem like any other.
        m_replacing = true;
        open(now);
        m_replacing = false;
        return;
    }
    m_failing = true;
    m_retryAt = m_steady() + kRetryMs;
    if (failure.text == m_problem) return;
    m_problem = failure.text;
    if (m_reports.problem)
        m_reports.problem(QStringLiteral("Power history %1 cannot be used: %2; monitoring goes on without it")
                              .arg(m_path, failure.text));
}

// A file history.sqlite becomes, for example, history.sqlite.corrupt-20261214-140509, in local
// time. QFile::rename() does not overwrite, so it fails when that name is taken.
void HistoryStore::moveAside(qint64 now)
{
    const QString aside = m_path + QStringLiteral(".corrupt-") +
                          QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const bool moved = QFile::rename(m_path, aside);
    // The journal of a damaged file belongs to it, not to the new one.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString journal = m_path + QLatin1String(suffix);
        if (QFile::exists(journal) && !QFile::rename(journal, aside + QLatin1String(suffix)))
            QFile::remove(journal);
    }
    if (m_reports.note)
        m_reports.note(
            moved ? QStringLiteral("Power history %1 was damaged: moved aside to %2, a new one started")
                        .arg(m_path, aside)
                  : QStringLiteral("Power history %1 was damaged and could not be moved aside").arg(m_path));
}

// For writes that may give an outage its id: saveOutageRow() sets the id before the commit, so the
// old value is noted first. A null outage is allowed.
bool HistoryStore::writeWith(Outage* outage, qint64 now, const std::function<void()>& work)
{
    const qint64 id = outage ? outage->id : 0;
    const bool written = write(now, work);
    // An id from a rolled-back insert is none: kept, the outage would be
    // taken as written, and every later write of it would change no row.
    if (!written && outage) outage->id = id;
    return written;
}

bool HistoryStore::recordPoll(qint64 time, qint64 trusted, const TUpsReadings& readings, Outage* outage)
{
    return writeWith(outage, time, [&] {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QStringList marks;
        for (int i = 0; i < kHistoryColumnCount; ++i) marks << QStringLiteral("?");
        // Polls are keyed by their millisecond: a second poll with the same time, as after the
        // clock is set back, replaces the first.
        QSqlQuery q = prepared(db, QStringLiteral("INSERT OR REPLACE INTO readings (t,%1) VALUES (?,%2)")
                                       .arg(columnList(), marks.join(QLatin1Char(','))));
        q.addBindValue(time);
        for (const ReadingRow* c : kHistoryColumns) q.addBindValue(orNull(c->count(readings)));
        exec(q);
        // In the same transaction as the poll, so the file never holds one without the other.
        if (outage) saveOutageRow(*outage);
        // Summarizing comes before pruning, so a run of minutes is summed up before this poll
        // deletes from it. Minutes follow the wall clock that stamps the polls; pruning follows
        // `trusted`, so a clock set far ahead does not delete history.
        summarizeMinutes(time);
        prune(trusted);
    });
}

void HistoryStore::summarizeAndPrune(qint64 now)
{
    write(now, [&] {
        summarizeMinutes(now);
        prune(now);
    });
}

void HistoryStore::summarizeMinutes(qint64 now)
{
    // The current minute can still get polls and is left out. At 600,500 it is minute 10, so
    // minutes up to 9 may be summed up.
    const qint64 current = now / kMinuteMs;
    // A clock set back leaves the last minute summarized ahead of it: from
    // here on each minute is summed up as it ends, with all its polls, old
    // and new.
    m_lastMinute = std::min(m_lastMinute, current - 1);
    if (m_lastMinute == current - 1) return;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // From the first poll after the last summary, a bounded run of minutes:
    // after a long stop the backlog is worked off over several polls.
    QSqlQuery first = prepared(db, QStringLiteral("SELECT MIN(t) FROM readings WHERE t >= ? AND t < ?"));
    first.addBindValue((m_lastMinute + 1) * kMinuteMs);
    first.addBindValue(current * kMinuteMs);
    exec(first);
    // No polls in the whole gap: it counts as done, so the next poll does not search it again.
    if (!first.next() || first.value(0).isNull()) {
        m_lastMinute = current - 1;
        return;
    }
    const qint64 from = first.value(0).toLongLong() / kMinuteMs;
    // At most 60 minutes in one go: from 100 with the current minute 1000 it ends before 160,
    // m_lastMinute becomes 159 and the next poll goes on from there.
    const qint64 to = std::min(current, from + 60);
    first.finish();
    QSqlQuery rows = prepared(
        db, QStringLiteral("SELECT t,%1 FROM readings WHERE t >= ? AND t < ? ORDER BY t").arg(columnList()));
    rows.addBindValue(from * kMinuteMs);
    rows.addBindValue(to * kMinuteMs);
    exec(rows);
    // Minutes without polls get no entry and so no row, which readers see as a gap.
    std::map<qint64, MinuteAccumulator> minutes;
    while (rows.next()) {
        std::array<std::optional<int>, kHistoryColumnCount> stored{};
        for (int i = 0; i < kHistoryColumnCount; ++i)
            if (!rows.value(i + 1).isNull()) stored[std::size_t(i)] = rows.value(i + 1).toInt();
        minutes[rows.value(0).toLongLong() / kMinuteMs].add(stored);
    }
    rows.finish();
    QSqlQuery replace =
        prepared(db, QStringLiteral("INSERT OR REPLACE INTO minutes (t, summary) VALUES (?, ?)"));
    QSqlQuery keep = prepared(db, QStringLiteral("INSERT OR IGNORE INTO minutes (t, summary) VALUES (?, ?)"));
    for (const auto& [minute, sums] : minutes) {
        // A minute counts as pruned when its start is before the limit, even if some of its polls
        // remain. With m_prunedBefore at 6,030,000, minute 100 (from 6,000,000) keeps an existing
        // summary, while minute 101 (from 6,060,000) is replaced.
        QSqlQuery& insert = minute * kMinuteMs < m_prunedBefore ? keep : replace;
        insert.addBindValue(minute);
        insert.addBindValue(sums.summary().packed());
        exec(insert);
    }
    // Changed before the commit. Should that fail, the file is closed and the next open() reads
    // the value from the table again.
    m_lastMinute = to - 1;
}

void HistoryStore::prune(qint64 now)
{
    // Only moves forward while the file is open: polls deleted under a later time do not come back
    // when `now` is earlier.
    m_prunedBefore = std::max(m_prunedBefore, now - kPollsKeptMs);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    struct Kept {
        const char* table;
        qint64 before;
    };
    // Minute summaries are numbered by minute, polls by millisecond.
    for (const Kept& kept :
         {Kept{"readings", now - kPollsKeptMs}, Kept{"minutes", (now - kMinutesKeptMs) / kMinuteMs}}) {
        // The inner SELECT picks the oldest rows because SQLite takes a LIMIT on DELETE itself
        // only when built with that option. What is left over goes with later polls.
        QSqlQuery q = prepared(db, QStringLiteral("DELETE FROM %1 WHERE t IN (SELECT t FROM %1 WHERE t < ? "
                                                  "ORDER BY t LIMIT %2)")
                                       .arg(QLatin1String(kept.table))
                                       .arg(kPruneStepRows));
        q.addBindValue(kept.before);
        exec(q);
    }
}

// REPLACE deletes the old row and inserts a new one, so every column has to be written each time;
// one left out would become NULL.
void HistoryStore::saveOutageRow(Outage& o)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // By its id once it has one, inserted again should the row be gone (a
    // damaged file replaced by a new one meanwhile).
    QSqlQuery q = prepared(db, QStringLiteral("INSERT OR REPLACE INTO outages (id, start, last_seen, end, "
                                              "lowest_charge, lowest_runtime, power_off_by, "
                                              "power_off_accepted, ending) VALUES (?,?,?,?,?,?,?,?,?)"));
    // A NULL id makes SQLite choose one, which is read back below and kept for later writes.
    q.addBindValue(o.id ? QVariant(o.id) : QVariant());
    q.addBindValue(o.start);
    q.addBindValue(o.lastSeen);
    q.addBindValue(o.end ? QVariant(*o.end) : QVariant());
    q.addBindValue(orNull(o.lowestCharge));
    q.addBindValue(orNull(o.lowestRuntime));
    q.addBindValue(o.powerOffBy.isEmpty() ? QVariant() : QVariant(o.powerOffBy));
    q.addBindValue(o.powerOffAccepted ? QVariant(int(*o.powerOffAccepted)) : QVariant());
    q.addBindValue(storedEnding(o.ending));
    exec(q);
    if (!o.id) o.id = q.lastInsertId().toLongLong();
}

bool HistoryStore::saveOutage(Outage& outage)
{
    // The time only serves to open the file and to name a damaged one; the row's own times come
    // from the outage.
    return writeWith(&outage, outage.end.value_or(outage.lastSeen), [&] { saveOutageRow(outage); });
}

qint64 HistoryStore::recordEvent(const HistoryEvent& e)
{
    qint64 id = 0;
    write(e.time, [&] {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q =
            prepared(db, QStringLiteral("INSERT INTO events (t, kind, old_code, new_code, old_text, "
                                        "new_text, detail) VALUES (?,?,?,?,?,?,?)"));
        q.addBindValue(e.time);
        q.addBindValue(e.kind);
        q.addBindValue(orNull(e.oldCode));
        q.addBindValue(orNull(e.newCode));
        // Tested with isNull(), unlike the outage's powerOffBy: an empty text that is not null is
        // stored as empty text, not as NULL.
        q.addBindValue(e.oldText.isNull() ? QVariant() : QVariant(e.oldText));
        q.addBindValue(e.newText.isNull() ? QVariant() : QVariant(e.newText));
        q.addBindValue(e.detail.isNull() ? QVariant() : QVariant(e.detail));
        exec(q);
        id = q.lastInsertId().toLongLong();
    });
    return id;
}

// The result goes into new_text and replaces what was there. An id that matches no row changes
// nothing and still gives true, since the transaction was committed.
bool HistoryStore::setEventResult(qint64 id, const QString& result)
{
    return write(QDateTime::currentMSecsSinceEpoch(), [&] {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q = prepared(db, QStringLiteral("UPDATE events SET new_text=? WHERE id=?"));
        q.addBindValue(result);
        q.addBindValue(id);
        exec(q);
    });
}

// --- reads -------------------------------------------------------------------

namespace {

// Runs a read; a file that cannot be read gives nothing.
template <typename Work>
void reading(const QString& connection, bool open, Work work)
{
    if (!open) return;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // A failed read does not go through failed(): the connection stays open and nothing is
    // reported or moved aside. That is left to opening and writing.
    try {
        work(db);
    } catch (const SqlFailure&) {
    }
}

} // namespace

std::optional<Outage> HistoryStore::openOutage()
{
    std::optional<Outage> found;
    ready(QDateTime::currentMSecsSinceEpoch());
    reading(m_connection, m_open, [&](QSqlDatabase& db) {
        // Should several outages lack an end, the one that started last is taken.
        QSqlQuery q =
            prepared(db, QStringLiteral("SELECT %1 FROM outages WHERE end IS NULL ORDER BY start DESC "
                                        "LIMIT 1")
                             .arg(QLatin1String(kOutageColumns)));
        exec(q);
        if (q.next()) found = outageOf(q);
    });
    return found;
}

std::vector<Outage> HistoryStore::outages(qint64 since, qint64 until)
{
    std::vector<Outage> found;
    ready(QDateTime::currentMSecsSinceEpoch());
    reading(m_connection, m_open, [&](QSqlDatabase& db) {
        // Chosen by start alone: an outage that began before `since` is left out even if it lasted
        // into the range.
        QSqlQuery q = prepared(db, QStringLiteral("SELECT %1 FROM outages WHERE start >= ? AND start < ? "
                                                  "ORDER BY start DESC")
                                       .arg(QLatin1String(kOutageColumns)));
        q.setForwardOnly(true);
        q.addBindValue(since);
        q.addBindValue(until);
        exec(q);
        while (q.next()) found.push_back(outageOf(q));
    });
    return found;
}

std::vector<HistoryEvent> HistoryStore::events(qint64 since, qint64 until)
{
    std::vector<HistoryEvent> found;
    ready(QDateTime::currentMSecsSinceEpoch());
    reading(m_connection, m_open, [&](QSqlDatabase& db) {
        // Ordered by id, the order of writing, which stays right for events recorded after the
        // clock was set back.
        QSqlQuery q =
            prepared(db, QStringLiteral("SELECT t, kind, old_code, new_code, old_text, new_text, detail "
                                        "FROM events WHERE t >= ? AND t < ? ORDER BY id"));
        q.setForwardOnly(true);
        q.addBindValue(since);
        q.addBindValue(until);
        exec(q);
        while (q.next())
            found.push_back({q.value(0).toLongLong(), q.value(1).toString(), readingOf(q.value(2)),
                             readingOf(q.value(3)), q.value(4).toString(), q.value(5).toString(),
                             q.value(6).toString()});
    });
    return found;
}

std::vector<std::vector<std::optional<double>>> HistoryStore::series(const std::vector<int>& columns,
                                                                     qint64 from, qint64 to, int points)
{
    std::vector<std::vector<std::optional<double>>> result(
        columns.size(), std::vector<std::optional<double>>(std::size_t(points)));
    // An empty range would divide by zero below; it gives every column with empty slices.
    if (points <= 0 || to <= from) return result;
    ready(QDateTime::currentMSecsSinceEpoch());
    // With from 0, to 10,800,000 and 6 points, a minute starting at 5,400,000 falls in slice 3.
    // The clamp is for the first minute, which may start before `from` and would otherwise get a
    // negative number.
    const auto slice = [&](qint64 t) {
        return std::size_t(std::clamp<qint64>((t - from) * points / (to - from), 0, points - 1));
    };
    reading(m_connection, m_open, [&](QSqlDatabase& db) {
        if (to - from <= kPollSeriesMs) {
            QStringList means;
            for (int c : columns)
                means << QStringLiteral("AVG(%1)").arg(
                    QLatin1String(kHistoryColumns[std::size_t(c)]->history.column));
            // SQLite divides integers without a remainder, so the first field is the same slice
            // number as slice() gives, and GROUP BY 1 groups by it. AVG leaves NULLs out and is
            // NULL for a slice without values, which then stays empty.
            QSqlQuery q =
                prepared(db, QStringLiteral("SELECT (t - ?) * ? / ?, %1 FROM readings WHERE t >= ? AND t < ? "
                                            "GROUP BY 1")
                                 .arg(means.join(QLatin1Char(','))));
            q.setForwardOnly(true);
            for (const QVariant& v :
                 {QVariant(from), QVariant(points), QVariant(to - from), QVariant(from), QVariant(to)})
                q.addBindValue(v);
            exec(q);
            while (q.next()) {
                const std::size_t s = std::size_t(std::clamp<qint64>(q.value(0).toLongLong(), 0, points - 1));
                for (std::size_t k = 0; k < columns.size(); ++k)
                    if (!q.value(int(k) + 1).isNull())
                        result[k][s] = InReadingUnit(*kHistoryColumns[std::size_t(columns[k])],
                                                     q.value(int(k) + 1).toDouble());
            }
            // Leaves only the lambda; series() still returns the result below.
            return;
        }
        // Means of the minute means, each minute weighed by its polls.
        std::vector<std::vector<std::pair<double, double>>> sums(
            columns.size(), std::vector<std::pair<double, double>>(std::size_t(points)));
        QSqlQuery q = prepared(db, QStringLiteral("SELECT t, summary FROM minutes WHERE t >= ? AND t < ?"));
        q.setForwardOnly(true);
        q.addBindValue(from / kMinuteMs);
        // Rounded up, as the start is rounded down, so minutes that lie partly in the range count
        // at both ends.
        q.addBindValue((to + kMinuteMs - 1) / kMinuteMs);
        exec(q);
        while (q.next()) {
            const std::optional<MinuteSummary> m = MinuteSummary::unpacked(q.value(1).toByteArray());
            if (!m) continue;
            const std::size_t s = slice(q.value(0).toLongLong() * kMinuteMs);
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const int c = columns[k];
                // Summaries have spans for the first kMeasuredCount columns only; a later column
                // stays empty over ranges longer than two hours.
                if (c >= kMeasuredCount || !m->spans[std::size_t(c)]) continue;
                // A pair holds the weighted total and the number of polls. A mean of 80 from 30
                // polls and one of 50 from 10 give 2,900 / 40 = 72.5, where a plain mean would
                // give 65.
                sums[k][s].first += m->spans[std::size_t(c)]->mean * m->polls;
                sums[k][s].second += m->polls;
            }
        }
        for (std::size_t k = 0; k < columns.size(); ++k)
            for (std::size_t s = 0; s < std::size_t(points); ++s)
                if (sums[k][s].second > 0)
                    result[k][s] = InReadingUnit(*kHistoryColumns[std::size_t(columns[k])],
                                                 sums[k][s].first / sums[k][s].second);
    });
    return result;
}

// Rows are handed out one by one while the query is still running, so emitRow must not do anything
// that closes this store's connection, as a failed write would.
void HistoryStore::forEachRow(qint64 since, qint64 until,
                              const std::function<void(const HistoryRow&)>& emitRow)
{
    ready(QDateTime::currentMSecsSinceEpoch());
    reading(m_connection, m_open, [&](QSqlDatabase& db) {
        // Minutes stand in for the polls only before the first poll kept.
        QSqlQuery first(db);
        if (!first.exec(QStringLiteral("SELECT MIN(t) FROM readings"))) throw SqlFailure(first.lastError());
        // With no polls at all the minutes may run up to `until`.
        const qint64 firstPoll =
            first.next() && !first.value(0).isNull() ? first.value(0).toLongLong() : until;
        first.finish();

        QSqlQuery minutes =
            prepared(db, QStringLiteral("SELECT t, summary FROM minutes WHERE t >= ? AND t < ? ORDER BY t"));
        minutes.setForwardOnly(true);
        // Rounded up, so a minute that began before `since` is left out: 90,000 gives minute 2,
        // which starts at 120,000.
        minutes.addBindValue((since + kMinuteMs - 1) / kMinuteMs);
        // Rounded down and not included, so the minute holding the first poll is not given twice.
        // A first poll at 610,000 gives 10: minute 9 is the last summary and minute 10 comes from
        // its polls.
        minutes.addBindValue(std::min(until, firstPoll) / kMinuteMs);
        exec(minutes);
        while (minutes.next()) {
            const std::optional<MinuteSummary> m = MinuteSummary::unpacked(minutes.value(1).toByteArray());
            if (!m) continue;
            HistoryRow row;
            row.time = minutes.value(0).toLongLong() * kMinuteMs;
            row.minute = true;
            for (int c = 0; c < kMeasuredCount; ++c)
                if (m->spans[std::size_t(c)])
                    row.values[std::size_t(c)] =
                        InReadingUnit(*kHistoryColumns[std::size_t(c)], m->spans[std::size_t(c)]->mean);
            emitRow(row);
        }
        minutes.finish();

        QSqlQuery polls = prepared(
            db,
            QStringLiteral("SELECT t,%1 FROM readings WHERE t >= ? AND t < ? ORDER BY t").arg(columnList()));
        polls.setForwardOnly(true);
        polls.addBindValue(since);
        polls.addBindValue(until);
        exec(polls);
        while (polls.next()) {
            HistoryRow row;
            row.time = polls.value(0).toLongLong();
            // Polls fill every history column, while minute rows leave those from kMeasuredCount
            // on empty.
            for (int c = 0; c < kHistoryColumnCount; ++c)
                if (!polls.value(c + 1).isNull())
                    row.values[std::size_t(c)] =
                        InReadingUnit(*kHistoryColumns[std::size_t(c)], polls.value(c + 1).toDouble());
            emitRow(row);
        }
    });
}
