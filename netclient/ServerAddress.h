#pragma once

#include <QString>

#include <optional>

// Where a UPS that another machine serves in the network UPS protocol is
// followed from: a host name or IP address and a TCP port.
struct ServerAddress {
    static constexpr quint16 kDefaultPort = 3493;

    QString host; // a name, a dotted quad or an IPv6 address without brackets
    quint16 port = kDefaultPort;

    // For log lines: "host:port", "[v6]:port".
    QString Shown() const;

    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// Reads "host", "host:port", "[v6]:port", "[v6]" and a bare IPv6 address
// (which has no port: its colons are the address's). Blanks around are
// ignored. Host names are labels of letters, digits and inner hyphens whose
// last label is no number; an IPv4 address is four numbers from 0 to 255
// without leading zeros, since the C library would read "127.1" or
// "017.0.0.1" as some other address than meant. The port is 1..65535.
// nullopt for anything else, with the reason in `problem` when given.
std::optional<ServerAddress> ParseServerAddress(const QString& text, QString* problem = nullptr);

// An IPv6 address as written: hex digits, colons, an IPv4 tail held to the
// dotted-quad rule, and an optional scope ("%eth0"); nothing else, since Qt
// reads an address up to a stray character and drops the rest. The server's
// Listen addresses and the followed server's are held to it alike.
bool IsIpv6Address(const QString& word);
