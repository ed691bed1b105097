#include "history/PowerHistory.h"

#include "upsstate/CodeTables.h"
#include "upsstate/PowerState.h"
#include "upsstate/StatusCodes.h"

#include <algorithm>
#include <cstdlib>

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

PowerHistory::PowerHistory(const QString& path, Clock clock, Clock steady)
    : m_clock(std::move(clock), std::move(steady)), m_store(path, {}, m_clock.steady())
{
}

HistoryEvent PowerHistory::eventNow(const QString& kind, const QString& detail)
{
    HistoryEvent e;
    e.time = m_clock.now().wall;
    e.kind = kind;
    e.detail = detail;
    return e;
}

void PowerHistory::programStarted()
{
    m_store.ready(m_clock.now().wall);
    if (std::optional<Outage> left = m_store.openOutage()) {
        // Killed, or the power went: the last poll on battery is all that is known.
        left->end = left->lastSeen;
        left->ending = OutageEnd::MonitoringStopped;
        m_backlog.outage(*left);
    }
    m_backlog.event(eventNow(QStringLiteral("program start")));
}

void PowerHistory::programExiting()
{
    if (m_outage) closeOutage(m_clock.now(), OutageEnd::ProgramExit);
    m_backlog.event(eventNow(QStringLiteral("program exit")));
}

qint64 PowerHistory::outageTime(const HistoryClock::Time& now) const
{
    const qint64 steady = m_outage->start + std::max<qint64>(0, now.steady - m_outageSteadyStart);
    // While the wall clock keeps step with the steady one, the outage's times
    // are its polls' own stamps: the two clocks drift apart by a millisecond
    // now and then, and the last poll on battery must be the outage's.
    if (std::abs(now.wall - steady) <= kClocksInStepMs) return std::max(now.wall, m_outage->start);
    return steady;
}

void PowerHistory::polled(const TUpsReadings& readings)
{
    const HistoryClock::Time t = m_clock.now();
    // What waited goes in before anything of this poll.
    m_backlog.flush();
    noteCode(readings.EventCode, t.wall);
    if (PowerStateKnown(readings)) {
        if (OnBattery(readings)) {
            if (!m_outage) {
                m_outage = Outage{};
                m_outage->start = t.wall;
                m_outageSteadyStart = t.steady;
            }
            m_outage->lastSeen = outageTime(t);
            m_outage->lowestCharge = lower(m_outage->lowestCharge, readings.BatteryCharge);
            m_outage->lowestRuntime = lower(m_outage->lowestRuntime, readings.BatteryRuntime);
        } else if (m_outage) {
            m_outage->end = outageTime(t);
            m_outage->ending = OutageEnd::MainsBack;
        }
    }
    const bool written = m_store.recordPoll(t.wall, t.trusted, readings, m_outage ? &*m_outage : nullptr);
    // An outage ends with the poll that found the mains back; one the file
    // did not take then waits in the backlog, and the next failure of the
    // mains is a new outage.
    if (m_outage && m_outage->end) {
        if (!written) m_backlog.outage(*m_outage);
        m_outage.reset();
    }
}

void PowerHistory::closeOutage(const HistoryClock::Time& now, OutageEnd ending)
{
    m_outage->end = std::max(outageTime(now), m_outage->lastSeen);
    m_outage->ending = ending;
    m_backlog.outage(*m_outage);
    m_outage.reset();
}

void PowerHistory::eventCodeRead(const Reading& code) { noteCode(code, m_clock.now().wall); }

void PowerHistory::noteCode(const Reading& code, qint64 time)
{
    // Silence is an event of its own; the code before it stays the one compared with.
    if (!code) return;
    const Reading before = m_codeKnown ? m_code : Reading(kEventNormal);
    m_codeKnown = true;
    m_code = code;
    if (before == code) return;
    HistoryEvent e;
    e.time = time;
    e.kind = QStringLiteral("event code");
    e.oldCode = before;
    e.newCode = code;
    e.oldText = EventCodeText(before);
    e.newText = EventCodeText(code);
    m_backlog.event(e);
}

void PowerHistory::answeringChanged(bool answering)
{
    m_backlog.event(eventNow(answering ? QStringLiteral("answering") : QStringLiteral("not answering")));
}

void PowerHistory::noticed(const QString& title, const QString& text)
{
    HistoryEvent e = eventNow(QStringLiteral("notice"), title);
    e.newText = text;
    m_backlog.event(e);
}

void PowerHistory::powerOffAsked(PowerOffBy by)
{
    const QString name = QString::fromLatin1(byName(by));
    m_backlog.eventAwaitingResult(eventNow(QStringLiteral("power-off request"), name));
    if (m_outage && m_outage->powerOffBy.isEmpty()) m_outage->powerOffBy = name;
}

void PowerHistory::powerOffAnswered(bool accepted)
{
    m_backlog.setResult(accepted ? QStringLiteral("accepted") : QStringLiteral("refused"));
    if (m_outage && !m_outage->powerOffAccepted.value_or(false)) {
        m_outage->powerOffAccepted = accepted;
        // The computer may be gone before the next poll.
        m_store.saveOutage(*m_outage);
    }
}
