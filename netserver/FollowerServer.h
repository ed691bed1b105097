#pragma once

#include "netserver/ProtocolRequests.h"
#include "netserver/ServerSettings.h"
#include "netserver/UpsVariables.h"
#include "records/ConfigFile.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class FollowerConnection;
class QTcpServer;

// Other machines follow this UPS through the network UPS protocol on TCP:
// they read the last poll's values and, logged in, are told to shut down
// before this computer powers off. Read-only, on the event loop: a request
// only reads the snapshot, so clients never touch the serial cycle.
class FollowerServer : public QObject, private ServedUps {
    Q_OBJECT
public:
    // logfile: the event log (and the log pane); gets the server's starts,
    // stops and problems, followers' logins and the forced shutdown.
    explicit FollowerServer(std::function<void(const QString&)> logfile, QObject* parent = nullptr);
    ~FollowerServer() override;

    // Applies the section "Network" at every (re)start of the link. Listening
    // starts anew only when the switch, the addresses or the port changed (or
    // a listener had failed): a configuration re-read keeps the followers.
    // The data counts as stale until the next poll, as the port is reopened.
    // pollIntervalMs sets how old a snapshot may grow while no poll comes.
    void Configure(const NetworkSettings& network, int pollIntervalMs);

    // Each poll's identity and readings.
    void Publish(const TUpsIdentity& identity, const TUpsReadings& readings);
    // The port is closed or lost: nothing is known until the next poll.
    void MarkStale();
    // Each reply wait of the link: answered, or timed out. A UPS that has
    // left several commands in a row unanswered is silent, and its last
    // snapshot stale, without waiting for the end of a poll that takes long.
    void ReplyWaitEnded(bool answered);

    // The end of the shutdown countdown. Followers logged in are told with
    // FSD in ups.status; `powerOff` runs once all of them have disconnected
    // or HostSyncSeconds have passed, and at once when none is logged in.
    // While a wait runs, another request changes nothing; after it, requests
    // go straight through (a refused power-off is asked for again).
    void ShutDownFollowers(std::function<void()> powerOff);
    // The countdown has stopped: FSD goes away, unless a wait for the
    // followers is under way (the power-off is decided then).
    void CancelForcedShutdown();
    bool ForcedShutdown() const { return m_snapshot.forcedShutdown; }
    bool WaitingForFollowers() const { return static_cast<bool>(m_powerOff); }

    // Where the server listens, e.g. to find the port chosen for Port=0.
    QList<std::pair<QHostAddress, quint16>> Endpoints() const;
    int ConnectionCount() const { return static_cast<int>(m_connections.size()); }
    int FollowerCount() const { return static_cast<int>(followers().size()); }
    // What all connections hold of answers not yet sent: bounded whatever
    // the clients do.
    qint64 PendingOutputBytes() const;
    // Tests shorten the minute a silent client is kept.
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

private:
    // ServedUps
    QByteArray upsName() const override;
    QByteArray description() const override;
    const QList<UpsVariable>* freshVariables() const override;
    QList<QByteArray> followers() const override;
    bool acceptsLogin(const QByteArray& user, const QByteArray& password) const override;

    void listen();
    void stop();
    void accept(QTcpServer* listener);
    void connectionClosed(FollowerConnection* connection);
    void followersWaitEnded();
    void refreshVariables();
    void log(const QString& message);

    std::function<void(const QString&)> m_logfile;
    std::optional<ServerSettings> m_settings; // while serving
    QString m_problem;                        // why not, said once per reason
    QList<QTcpServer*> m_listeners;
    bool m_listenFailed = false;
    QList<FollowerConnection*> m_connections;
    bool m_full = false; // the refusal at MaxClients is said once per episode
    std::chrono::milliseconds m_idleTimeout;

    UpsSnapshot m_snapshot;
    QList<UpsVariable> m_variables;
    bool m_pollAnswered = false;
    int m_unansweredWaits = 0;
    QElapsedTimer m_publishedAt;
    qint64 m_maxAgeMs = 0;

    std::function<void()> m_powerOff; // set while waiting for the followers
    QSet<FollowerConnection*> m_told;
    int m_toldCount = 0;
    QTimer m_hostSync;
    bool m_followersReleased = false;
};
