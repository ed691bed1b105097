/*
 * Each new write joins the back of one queue, and flush() at once offers the queue to the store
 * from the front. An entry leaves only after the store took it, and the first failure ends the
 * pass, so nothing overtakes an older write. Serials link a queued event to the result that
 * follows it.
 */
#include "history/HistoryBacklog.h"

#include <algorithm>
#include <utility>

void HistoryBacklog::event(const HistoryEvent& event)
{
    push(event);
    flush();
}

void HistoryBacklog::eventAwaitingResult(const HistoryEvent& event)
{
    // Must be set before flush(): written() stores the file's id here only if the serial already
    // matches.
    m_awaited = Awaited{push(event), 0};
    flush();
}

void HistoryBacklog::setResult(const QString& result)
{
    if (!m_awaited) return;
    // Emptied first, so a second result for the same event does nothing.
    const Awaited awaited = *std::exchange(m_awaited, std::nullopt);
    if (!awaited.id) {
        // Still waiting, so it goes in with its result (unless it was dropped).
        for (Entry& entry : m_waiting)
            if (entry.serial == awaited.serial) std::get<HistoryEvent>(entry.write).newText = result;
        return;
    }
    push(Result{awaited.id, result});
    flush();
}

void HistoryBacklog::outage(const Outage& ended)
{
    push(ended);
    flush();
}

bool HistoryBacklog::flush()
{
    while (!m_waiting.empty()) {
        if (!written(m_waiting.front())) return false;
        m_waiting.pop_front();
    }
    m_dropping = false;
    return true;
}

bool HistoryBacklog::written(Entry& entry)
{
    if (const auto* event = std::get_if<HistoryEvent>(&entry.write)) {
        const qint64 id = m_store.recordEvent(*event);
        if (id && m_awaited && m_awaited->serial == entry.serial) m_awaited->id = id;
        return id != 0;
    }
    if (const auto* result = std::get_if<Result>(&entry.write))
        return m_store.setEventResult(result->id, result->text);
    return m_store.saveOutage(std::get<Outage>(entry.write));
}

quint64 HistoryBacklog::push(std::variant<HistoryEvent, Result, Outage> write)
{
    // Makes room before adding: with 500 waiting, one goes and the new entry makes 500 again.
    if (m_waiting.size() >= kKept) dropOldest();
    m_waiting.push_back({++m_serials, std::move(write)});
    return m_serials;
}

void HistoryBacklog::dropOldest()
{
    // An outage tells of a whole power failure in one row: the events go first.
    auto oldest = std::find_if(m_waiting.begin(), m_waiting.end(),
                               [](const Entry& e) { return !std::holds_alternative<Outage>(e.write); });
    if (oldest == m_waiting.end()) oldest = m_waiting.begin();
    m_waiting.erase(oldest);
    // Only the first drop gets past here, until flush() empties the queue and clears the flag.
    if (std::exchange(m_dropping, true)) return;
    if (const auto& note = m_store.reports().note)
        note(
            QStringLiteral("Power history %1: more than %2 entries wait for the file; the oldest are dropped")
                .arg(m_store.path())
                .arg(kKept));
}
