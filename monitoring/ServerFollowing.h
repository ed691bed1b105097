#pragma once

#include "netclient/UpsClient.h"
#include "records/ConfigFile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// Following a UPS that a server of the network UPS protocol serves, step by
// step as the monitor's stages take it. Each step waits for the server's
// answer as every reply wait of the program does: dispatching messages, and
// ending early when the program does.
class ServerFollowing {
public:
    struct Failure {
        UpsClient::Reason reason;
        QString line; // for the event log: the UPS, the server's address and the reason
    };

    explicit ServerFollowing(UpsClient& client);

    // Connects to the configured server (and logs in when a user and a
    // password are set, unless it has logged out for the power-off). An
    // address that cannot be read fails as Refused.
    std::optional<Failure> connectTo(const FollowSettings& settings, const std::function<bool()>& stopped);
    // One reading of every variable.
    std::variant<FollowedState, Failure> poll(const std::function<bool()>& stopped);
    // Says goodbye before the power-off, so that the server's wait for its
    // followers counts this one as gone, and reads on without a login: a
    // computer whose power-off is under way never joins the followers
    // again, or the server would wait for it anew. True when it logged out
    // just now; quick, and false, when there was no login to end.
    bool logOut(const std::function<bool()>& stopped);
    void stop() { m_client.stop(); }
    bool connected() const { return m_client.IsConnected(); }
    // "kavrin@host:port", for log lines and the UPS Settings page.
    static QString shown(const FollowSettings& settings);

private:
    UpsClient& m_client;
    FollowSettings m_settings; // of the last connectTo
    bool m_loggedOut = false;  // for the power-off: no login from now on
    // Why the connection last ended, also between polls (the server closed
    // it while idle): the next poll tells that, not a bare "not connected".
    std::optional<Failure> m_lastFailure;
    QObject m_context; // ends the connection to the client's signals with this
};
