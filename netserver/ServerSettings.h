#pragma once

#include "records/ConfigFile.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <variant>

// The section "Network" as the server uses it.
struct ServerSettings {
    QList<QHostAddress> addresses;
    quint16 port = 0; // 0: any free port (the log says which)
    QByteArray upsName;
    QByteArray user; // empty: nobody logs in
    QByteArray password;
    int hostSyncMs = 0;
    int maxClients = 0;

    friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

// The settings checked, or the reason they cannot be served, naming the key
// (never the password's value).
std::variant<ServerSettings, QString> CheckedServerSettings(const NetworkSettings& network);
