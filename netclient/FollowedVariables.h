#pragma once

#include "upsstate/ReadingTable.h"
#include "upsstate/UpsIdentity.h"
#include "upsstate/UpsReadings.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// A served number that no UPS could give (a load of 2147483647 %): its
// variable and its value, trimmed, for the log line that says it was dropped.
struct ImplausibleValue {
    QByteArray name;
    QByteArray value;
};

// A UPS as a follower sees it through a server of the network UPS protocol.
struct FollowedState {
    TUpsIdentity identity;
    TUpsReadings readings;
    bool forcedShutdown = false;         // FSD: the server is shutting its followers down
    QByteArray status;                   // ups.status as served; empty when it was not
    QList<ImplausibleValue> implausible; // left missing in `readings`
};

// Variable name -> value (unquoted) as a server gave them.
using ServedVariables = QHash<QByteArray, QByteArray>;

// A served number in its reading's unit, before any judgement of whether a
// UPS could give it. Numbers are the protocol's decimals ("230", "49.95",
// "-1.5", " 12 ") rounded to the unit, halves to even; seconds become the
// whole minutes in them, and a negative time none. Nothing for what is no
// such number, or a number beyond 32 bits in that unit.
Reading ServedNumber(const QByteArray& value, ServedUnit unit);

// The state the variables describe, in the program's units. Numbers are read
// by ServedNumber; one outside the range a UPS could give (the reading
// table's plausible range) is left missing too, and named in
// `implausible`. A variable that is absent or no such number leaves its
// reading missing. The status codes come from ups.status by the tables of
// netclient/StatusFlagCodes.h. The model class follows the model name; it
// stays 0 (not identified) without one.
FollowedState FollowedStateOf(const ServedVariables& variables);

// Every variable FollowedStateOf reads, for a server that is asked for them
// one by one.
QList<QByteArray> FollowedVariableNames();
