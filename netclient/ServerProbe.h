#pragma once

#include "netclient/ServerAddress.h"

#include <QByteArray>

#include <chrono>
#include <optional>

// A UPS a server offers, found by asking it (LIST UPS, then VER).
struct OfferedUps {
    QByteArray upsName; // the first UPS the server lists
    QByteArray server;  // the server's own words for itself, e.g. "KavrinUPS 1.0 - ..."
};

// Asks the server at `address` which UPS it serves, waiting at most
// `timeout` in all; nothing when no server answers there or it serves none.
// Blocks the caller: for a quick look at start, on this machine.
std::optional<OfferedUps> FindOfferedUps(const ServerAddress& address, std::chrono::milliseconds timeout);
