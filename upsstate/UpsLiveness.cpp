/*
 * Folds link events into one answering flag, unknown at first, and judges from it and the
 * readings' age whether the last poll still counts.
 */
#include "upsstate/UpsLiveness.h"

#include "upsstate/PowerState.h"

#include <algorithm>

bool UpsLiveness::note(Happening happening)
{
    switch (happening) {
    case Happening::Answered:
        m_timeoutsInRow = 0;
        return set(true);
    case Happening::TimedOut:
        // Capped so the count cannot overflow; after an answer the fourth timeout in a row returns
        // true, a fifth false.
        m_timeoutsInRow = std::min(m_timeoutsInRow + 1, kSilentWaits);
        return m_timeoutsInRow >= kSilentWaits && set(false);
    case Happening::LinkLost:
        m_timeoutsInRow = kSilentWaits;
        return set(false);
    case Happening::LinkBack:
        return false;
    }
    return false;
}

bool UpsLiveness::set(bool answering)
{
    if (m_answering == answering) return false;
    m_answering = answering;
    return true;
}

std::chrono::milliseconds ServedAtMostFor(int pollIntervalMs)
{
    // A 10000 ms interval gives 60 s; a negative one counts as 0.
    return std::chrono::seconds(30) + 3 * std::chrono::milliseconds(std::max(pollIntervalMs, 0));
}

bool Stale(bool answering, const TUpsReadings& last, std::chrono::milliseconds age, int pollIntervalMs)
{
    return !answering || !PowerStateKnown(last) || age > ServedAtMostFor(pollIntervalMs);
}
