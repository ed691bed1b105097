/*
 * Judges a newcomer against a snapshot of the connections and names the holder to close, but
 * closes nothing itself. The limits are checked in turn: per address, in total, then the share of
 * clients without login. One choice of `evict` carries through all three, so later counts already
 * leave that holder out.
 */
#include "netserver/ClientSlots.h"

#include <algorithm>

// 100 clients reserve 25; 3 would give 0 and are raised to 1.
int LoginReserve(int maxClients) { return std::max(1, maxClients / 4); }

SlotDecision DecideSlot(const QList<SlotHolder>& holders, const QByteArray& newcomer,
                        const SlotLimits& limits)
{
    using Outcome = SlotDecision::Outcome;
    // At most one client gives way per newcomer: the one closed must free
    // whatever slot the newcomer lacks, or nobody is closed.
    std::optional<qsizetype> evict;
    // An empty `evict` equals no index, so everyone counts until a holder is chosen.
    const auto count = [&](auto&& which) {
        qsizetype n = 0;
        for (qsizetype i = 0; i < holders.size(); ++i)
            if (i != evict && which(holders[i])) ++n;
        return n;
    };
    // The client without login silent longest, if silent long enough.
    const auto longestSilent = [&](auto&& which) {
        std::optional<qsizetype> found;
        for (qsizetype i = 0; i < holders.size(); ++i) {
            const SlotHolder& h = holders[i];
            if (h.loggedIn || h.silentMs < limits.silentMs || !which(h)) continue;
            if (!found || h.silentMs > holders[*found].silentMs) found = i;
        }
        return found;
    };
    // On equal ages the earlier index stays.
    const auto oldestProbation = [&] {
        std::optional<qsizetype> found;
        for (qsizetype i = 0; i < holders.size(); ++i) {
            const SlotHolder& h = holders[i];
            if (h.loggedIn || !h.onProbation) continue;
            if (!found || h.ageMs > holders[*found].ageMs) found = i;
        }
        return found;
    };
    const auto sameAddress = [&](const SlotHolder& h) { return h.address == newcomer; };
    const auto any = [](const SlotHolder&) { return true; };
    const auto anonymous = [](const SlotHolder& h) { return !h.loggedIn; };

    if (count(sameAddress) >= limits.perAddress) {
        evict = longestSilent(sameAddress);
        // Counted again without the evicted holder: one closure may not be enough if the address
        // is over its limit.
        if (!evict || count(sameAddress) >= limits.perAddress)
            return {Outcome::RefuseAddressFull, std::nullopt};
    }
    if (count(any) >= limits.maxClients) {
        if (!evict) evict = longestSilent(any);
        if (!evict) evict = oldestProbation();
        if (!evict || count(any) >= limits.maxClients) return {Outcome::RefuseFull, std::nullopt};
    }
    // With 100 slots the share is 75: at 75 without login, closing a silent one leaves 74 and
    // admits normally; otherwise probation.
    const qsizetype share = limits.maxClients - LoginReserve(limits.maxClients);
    if (count(anonymous) >= share) {
        if (!evict) evict = longestSilent(any);
        if (count(anonymous) >= share) return {Outcome::AdmitOnProbation, evict};
    }
    return {Outcome::Admit, evict};
}
