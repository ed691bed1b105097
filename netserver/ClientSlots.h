#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Who gets a connection slot when a client arrives. Clients that log in (the
// followers, which must reach this computer again after a network hiccup to
// be told of a shutdown) are protected from clients that only read:
// - one address holds at most MaxClientsPerAddress connections;
// - clients that have not logged in hold at most MaxClients less a reserve
//   (a quarter, at least one); a newcomer beyond that is let into the reserve
//   on probation: it must log in within a short grace or it is closed;
// - a slot that is wanted goes first to the newcomer from a client without
//   login that has been silent for a while (30 s), and when every slot is
//   taken, from the longest-standing probation.
// A silent client that is not in the way keeps its connection: clients with
// a long interval between their reads (collectd, which never logs in) keep
// working.
struct SlotHolder {
    QByteArray address;
    bool loggedIn = false;
    bool onProbation = false;
    qint64 silentMs = 0; // since its last request, or since it connected
    qint64 ageMs = 0;    // since it connected
};

struct SlotLimits {
    int maxClients = 0;
    int perAddress = 0;
    qint64 silentMs = 0; // a client without login silent this long may be closed for a newcomer
};

struct SlotDecision {
    enum class Outcome {
        Admit,
        AdmitOnProbation,
        RefuseAddressFull, // the newcomer's address holds MaxClientsPerAddress
        RefuseFull,        // every slot is taken by clients that cannot give way
    };
    Outcome outcome = Outcome::Admit;
    std::optional<qsizetype> evict; // index into the holders: closed to make room
};

// Slots kept for clients that log in.
int LoginReserve(int maxClients);

SlotDecision DecideSlot(const QList<SlotHolder>& holders, const QByteArray& newcomer,
                        const SlotLimits& limits);
