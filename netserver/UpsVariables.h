#pragma once

#include "upsstate/UpsIdentity.h"
#include "upsstate/UpsReadings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// What the server knows of the UPS: the identity and readings of the last
// poll, and whether this computer is shutting its followers down.
struct UpsSnapshot {
    TUpsIdentity identity;
    TUpsReadings readings;
    bool forcedShutdown = false;
};

struct UpsVariable {
    QByteArray name;
    QByteArray value; // UTF-8, unquoted
};

// Every variable the snapshot has a value for, in the protocol's names and
// units, numbers with a decimal point whatever the locale. A missing reading
// and an empty identity text are left out rather than served as values.
QList<UpsVariable> UpsVariables(const UpsSnapshot& snapshot);

// What GET TYPE and GET DESC tell of a variable the server knows, whether or
// not the last poll gave it a value.
struct VariableInfo {
    QByteArray type; // "NUMBER" or "STRING:<longest length>"
    QByteArray description;
};
std::optional<VariableInfo> VariableInfoOf(QByteArrayView name);
