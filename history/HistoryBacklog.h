#pragma once

#include "history/HistoryStore.h"

#include <deque>
#include <optional>
#include <variant>

// What the power history's file could not take when it happened (a full
// disk, a file another program holds): events, the answer to a power-off
// request, outages that ended. Kept in memory in their order and written,
// oldest first and before anything newer, as soon as the file takes them
// again; a kill meanwhile loses them, as it loses the polls. Bounded, so a
// file that stays full for days does not fill the memory as well: beyond
// kKept the oldest event is dropped, an outage only when nothing else waits,
// and that is said once in a note.
class HistoryBacklog {
public:
    static constexpr std::size_t kKept = 500;

    explicit HistoryBacklog(HistoryStore& store) : m_store(store) {}

    void event(const HistoryEvent& event);
    // An event whose result (its new text) comes later, from setResult: a
    // power-off request and its answer.
    void eventAwaitingResult(const HistoryEvent& event);
    // The result of the last event awaiting one; nothing when there is none.
    void setResult(const QString& result);
    void outage(const Outage& ended);

    // Writes what waits; false while anything still does.
    bool flush();
    std::size_t size() const { return m_waiting.size(); }

private:
    struct Result {
        qint64 id = 0; // of the event in the file
        QString text;
    };
    struct Entry {
        quint64 serial = 0;
        std::variant<HistoryEvent, Result, Outage> write;
    };
    // The event awaiting a result: its serial while it waits, its id once written.
    struct Awaited {
        quint64 serial = 0;
        qint64 id = 0;
    };

    quint64 push(std::variant<HistoryEvent, Result, Outage> write);
    bool written(Entry& entry);
    void dropOldest();

    HistoryStore& m_store;
    std::deque<Entry> m_waiting;
    quint64 m_serials = 0;
    std::optional<Awaited> m_awaited;
    bool m_dropping = false; // said, until all that waits is written
};
