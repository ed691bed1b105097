#pragma once

#include "upsstate/UpsReadings.h"

#include <chrono>
#include <optional>

// Whether the UPS is there: answering its commands, or silent. Fed with what
// actually happens on the link, it is the one answer the notices, the
// shutdown limits, the followers on the network and the windows go by.
//
// Only a real answer makes a silent UPS answering again: a port that comes
// back, or a reply that arrives after its wait had ended, is none.
class UpsLiveness {
public:
    enum class Happening {
        Answered, // a reply wait got its reply
        TimedOut, // a reply wait ended without one
        LinkLost, // the port is lost or closed, or no UPS answers the handshake on it
        LinkBack, // the port is open again; the UPS has yet to answer
    };

    // A UPS that lets this many reply waits in a row time out is silent. Fewer
    // are no sign of it: a model without bypass leaves its three bypass
    // queries unanswered and answers the next one.
    static constexpr int kSilentWaits = 4;

    // Returns whether Answering() changed.
    bool note(Happening happening);

    // Unknown until the UPS has first answered or fallen silent.
    std::optional<bool> Answering() const { return m_answering; }
    bool AnsweringNow() const { return m_answering.value_or(false); }

private:
    bool set(bool answering);

    std::optional<bool> m_answering;
    int m_timeoutsInRow = 0;
};

// How old the last poll's readings may grow and still be served as the UPS's
// state, while no newer poll comes (polling paused, a long poll): three poll
// delays and half a minute more.
std::chrono::milliseconds ServedAtMostFor(int pollIntervalMs);

// Whether the last poll's readings, taken `age` ago, no longer tell the UPS's
// state: it is not answering, they do not tell where the power stands, or they
// are older than ServedAtMostFor.
bool Stale(bool answering, const TUpsReadings& last, std::chrono::milliseconds age, int pollIntervalMs);
