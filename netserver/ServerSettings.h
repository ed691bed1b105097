#pragma once

#include "records/ConfigFile.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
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
    int maxClientsPerAddress = 0;

    friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

// A host name's addresses, or why it has none.
using HostResolver = std::function<std::variant<QList<QHostAddress>, QString>(const QString& name)>;
// Asks the system's resolver (hosts file, DNS), waiting for the answer.
std::variant<QList<QHostAddress>, QString> ResolveHostName(const QString& name);

// The settings checked, or the reason they cannot be served, naming the key
// (never the password's value). Listen takes full dotted-quad IPv4
// addresses, IPv6 addresses (bare or in brackets) and host names, which
// resolve here to all their addresses; shorthand such as "0", "127.1" or
// "2130706433" is an error rather than an address nobody meant. The numbers
// are taken as ConfigRead gives them, within their keys' ranges.
std::variant<ServerSettings, QString> CheckedServerSettings(const NetworkSettings& network,
                                                            const HostResolver& resolve = ResolveHostName);
