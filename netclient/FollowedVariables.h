#pragma once

#include "upsstate/UpsIdentity.h"
#include "upsstate/UpsReadings.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// A UPS as a follower sees it through a server of the network UPS protocol.
struct FollowedState {
    TUpsIdentity identity;
    TUpsReadings readings;
    bool forcedShutdown = false; // FSD: the server is shutting its followers down
    QByteArray status;           // ups.status as served; empty when it was not
};

// Variable name -> value (unquoted) as a server gave them.
using ServedVariables = QHash<QByteArray, QByteArray>;

// The state the variables describe, in the program's units. Numbers are the
// protocol's decimals ("230", "49.95", "-1.5", " 12 ") rounded to the
// reading's unit, halves to even; a variable that is absent or no such number
// leaves its reading missing. The status codes come from ups.status by the
// tables of netclient/StatusFlagCodes.h. The model class follows the model
// name; it stays 0 (not identified) without one.
FollowedState FollowedStateOf(const ServedVariables& variables);

// Every variable FollowedStateOf reads, for a server that is asked for them
// one by one.
QList<QByteArray> FollowedVariableNames();
