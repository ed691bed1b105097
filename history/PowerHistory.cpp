#include "history/PowerHistory.h"

#include "upsstate/CodeTables.h"
#include "upsstate/PowerState.h"
#include "upsstate/StatusCodes.h"

#include <QDateTime>

#include <algorithm>

namespace {

Reading lower(const Reading& kept, const Reading& seen)
{
    if (!seen) return kept;
    if (!kept) return seen;
    return std::min(*kept, *seen);
}

const char* byName(PowerHistory::PowerOffBy by)
{
    return by == PowerHistory::PowerOffBy::Countdown ? "countdown" : "limit";
}

} // namespace

PowerHistory::PowerHistory(const QString& path, Clock clock)
    : m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); }), m_store(path)
{
}

qint64 PowerHistory::event(const QString& kind, const QString& detail)
{
    HistoryEvent e;
    e.time = now();
    e.kind = kind;
    e.detail = detail;
    return m_store.recordEvent(e);
}

void PowerHistory::programStarted()
{
    m_store.ready(now());
    if (std::optional<Outage> left = m_store.openOutage()) {
        // Killed, or the power went: the last poll on battery is all that is known.
        left->end = left->lastSeen;
        left->ending = OutageEnd::MonitoringStopped;
        m_store.saveOutage(*left);
    }
    event(QStringLiteral("program start"));
}

void PowerHistory::programExiting()
{
    if (m_outage) closeOutage(now(), OutageEnd::ProgramExit);
    event(QStringLiteral("program exit"));
}

void PowerHistory::polled(const TUpsReadings& readings)
{
    const qint64 t = now();
    noteCode(readings.EventCode);
    if (PowerStateKnown(readings)) {
        if (OnBattery(readings)) {
            if (!m_outage) {
                m_outage = Outage{};
                m_outage->start = t;
            }
            m_outage->lastSeen = t;
            m_outage->lowestCharge = lower(m_outage->lowestCharge, readings.BatteryCharge);
            m_outage->lowestRuntime = lower(m_outage->lowestRuntime, readings.BatteryRuntime);
        } else if (m_outage) {
            m_outage->end = t;
            m_outage->ending = OutageEnd::MainsBack;
        }
    }
    m_store.recordPoll(t, readings, m_outage ? &*m_outage : nullptr);
    // Closed once it is in the file; until then every poll tries again.
    if (m_outage && m_outage->end && m_outage->id) m_outage.reset();
}

void PowerHistory::closeOutage(qint64 time, OutageEnd ending)
{
    m_outage->end = std::max(time, m_outage->lastSeen);
    m_outage->ending = ending;
    m_store.saveOutage(*m_outage);
    m_outage.reset();
}

void PowerHistory::eventCodeRead(const Reading& code) { noteCode(code); }

void PowerHistory::noteCode(const Reading& code)
{
    // Silence is an event of its own; the code before it stays the one compared with.
    if (!code) return;
    const Reading before = m_codeKnown ? m_code : Reading(kEventNormal);
    m_codeKnown = true;
    m_code = code;
    if (before == code) return;
    HistoryEvent e;
    e.time = now();
    e.kind = QStringLiteral("event code");
    e.oldCode = before;
    e.newCode = code;
    e.oldText = EventCodeText(before);
    e.newText = EventCodeText(code);
    m_store.recordEvent(e);
}

void PowerHistory::answeringChanged(bool answering)
{
    event(answering ? QStringLiteral("answering") : QStringLiteral("not answering"));
}

void PowerHistory::noticed(const QString& title, const QString& text)
{
    HistoryEvent e;
    e.time = now();
    e.kind = QStringLiteral("notice");
    e.detail = title;
    e.newText = text;
    m_store.recordEvent(e);
}

void PowerHistory::powerOffAsked(PowerOffBy by)
{
    const QString name = QString::fromLatin1(byName(by));
    m_pendingRequest = event(QStringLiteral("power-off request"), name);
    if (m_outage && m_outage->powerOffBy.isEmpty()) m_outage->powerOffBy = name;
}

void PowerHistory::powerOffAnswered(bool accepted)
{
    if (m_pendingRequest)
        m_store.setEventResult(m_pendingRequest,
                               accepted ? QStringLiteral("accepted") : QStringLiteral("refused"));
    m_pendingRequest = 0;
    if (m_outage && !m_outage->powerOffAccepted.value_or(false)) {
        m_outage->powerOffAccepted = accepted;
        // The computer may be gone before the next poll.
        m_store.saveOutage(*m_outage);
    }
}
