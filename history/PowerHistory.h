#pragma once

#include "history/HistoryBacklog.h"
#include "history/HistoryClock.h"
#include "history/HistoryStore.h"
#include "upsstate/UpsReadings.h"

#include <functional>
#include <optional>

// Turns what the monitor tells into the rows of the power history: each poll,
// each change of the event code, the UPS falling silent and answering again,
// the power-off requests with their answers, the program's start and exit,
// and the outages, one row each from the first poll on battery to the first
// with the mains back, with the lowest charge and runtime seen in between.
//
// The open outage is kept here and written with every poll, and what else
// the file does not take waits in the backlog, so a file that fails for a
// while loses polls, never the outage or the events. An outage lasts as
// long as the steady clock says, whatever is done to the wall clock.
class PowerHistory {
public:
    using Clock = HistoryClock::Source;
    enum class PowerOffBy { Countdown, Limit };

    // The wall clock (ms since the epoch) and a steady one (HistoryClock).
    explicit PowerHistory(const QString& path, Clock clock = {}, Clock steady = {});

    HistoryStore& store() { return m_store; }
    const std::optional<Outage>& currentOutage() const { return m_outage; }

    // An outage a previous run left open is closed at its last poll.
    void programStarted();
    void programExiting();
    void polled(const TUpsReadings& readings);
    void eventCodeRead(const Reading& code);
    void answeringChanged(bool answering);
    // A notice the user was given (a countdown that starts or stops, a
    // crossed limit): its title and text.
    void noticed(const QString& title, const QString& text);
    void powerOffAsked(PowerOffBy by);
    void powerOffAnswered(bool accepted);

private:
    void noteCode(const Reading& code, qint64 time);
    // The time of the open outage at `now`: the poll's own stamp while the
    // wall clock keeps step with the steady one (within kClocksInStepMs),
    // else its start and the steady time since. Never before its start.
    qint64 outageTime(const HistoryClock::Time& now) const;
    static constexpr qint64 kClocksInStepMs = 1000;
    void closeOutage(const HistoryClock::Time& now, OutageEnd ending);
    HistoryEvent eventNow(const QString& kind, const QString& detail = {});

    HistoryClock m_clock;
    HistoryStore m_store;
    HistoryBacklog m_backlog{m_store};
    std::optional<Outage> m_outage;
    qint64 m_outageSteadyStart = 0;
    // The code last recorded; taken as normal operation at the start, so a
    // UPS found on battery is recorded as a change.
    Reading m_code;
    bool m_codeKnown = false;
};
