#pragma once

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
// The open outage is kept here and written with every poll, so a file that
// fails for a while loses polls, never the outage.
class PowerHistory {
public:
    using Clock = std::function<qint64()>; // wall clock, ms since the epoch
    enum class PowerOffBy { Countdown, Limit };

    explicit PowerHistory(const QString& path, Clock clock = {});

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
    void noteCode(const Reading& code);
    void closeOutage(qint64 time, OutageEnd ending);
    qint64 now() const { return m_clock(); }
    qint64 event(const QString& kind, const QString& detail = {});

    Clock m_clock;
    HistoryStore m_store;
    std::optional<Outage> m_outage;
    // The code last recorded; taken as normal operation at the start, so a
    // UPS found on battery is recorded as a change.
    Reading m_code;
    bool m_codeKnown = false;
    qint64 m_pendingRequest = 0; // the power-off request waiting for its answer
};
