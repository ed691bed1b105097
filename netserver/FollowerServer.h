#pragma once

#include "netserver/ProtocolRequests.h"
#include "netserver/ServerSettings.h"
#include "netserver/ThrottledLog.h"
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

class ClientListener;
class FollowerConnection;
class QTcpSocket;

// How long the server waits for what; tests shorten them.
struct FollowerTimings {
    // A client without login silent this long gives its slot to a newcomer
    // that needs one.
    std::chrono::milliseconds silentAnonymous{30000};
    // A client let in on a slot kept for followers must log in within this.
    std::chrono::milliseconds loginGrace{10000};
    // The hold per failed login on one connection (FollowerConnection).
    std::chrono::milliseconds loginDelayStep{1000};
    // Arrivals, departures and failed logins of one address are logged once
    // per window, repeats with their count.
    std::chrono::milliseconds logWindow = ThrottledLog::kDefaultWindow;
    // A listener whose accept failed (the open-file limit reached) rests this long.
    std::chrono::milliseconds acceptRetry{500};
};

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
    // pollIntervalMs sets how old a snapshot may grow while no poll comes.
    void Configure(const NetworkSettings& network, int pollIntervalMs);

    // Each poll's identity and readings.
    void Publish(const TUpsIdentity& identity, const TUpsReadings& readings);
    // The event code read between polls (an event character came): the new
    // code reaches ups.status now, beside the last poll's measurements. No
    // reply makes the data stale until a poll brings one.
    void PublishEventCode(const Reading& code);
    // Whether the UPS answers (the monitor's judgement): the last snapshot is
    // stale while it does not, without waiting for the end of a long poll.
    void setAnswering(bool answering) { m_answering = answering; }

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
    // MaxClients, or less where the open-file limit leaves no room for more.
    int ClientLimit() const { return m_clientLimit; }
    int ConnectionCount() const { return static_cast<int>(m_connections.size()); }
    int FollowerCount() const { return static_cast<int>(followers().size()); }
    // What all connections hold of answers not yet sent: bounded whatever
    // the clients do.
    qint64 PendingOutputBytes() const;
    // For connections from now on (and the listeners' rest at once).
    void setTimings(const FollowerTimings& timings);
    // Accepts that failed, and the retries after them: one failure per retry
    // at most, never a loop on a failing accept.
    int AcceptFailures() const;
    int AcceptRetries() const;

private:
    // ServedUps
    QByteArray upsName() const override;
    QByteArray description() const override;
    const QList<UpsVariable>* freshVariables() const override;
    QList<QByteArray> followers() const override;
    bool acceptsLogin(const QByteArray& user, const QByteArray& password) const override;

    void listen();
    void stop();
    // MaxClients within what the open-file limit allows; false when it allows none.
    bool fitClientLimit();
    void accept(QTcpSocket* socket);
    void refuse(QTcpSocket* socket, const QByteArray& address, bool addressFull);
    void acceptFailed(const QString& reason);
    void connectionClosed(FollowerConnection* connection);
    void followersWaitEnded();
    void refreshVariables();
    void log(const QString& message);

    std::function<void(const QString&)> m_logfile;
    std::optional<ServerSettings> m_settings; // while serving
    QString m_problem;                        // why not, said once per reason
    QList<ClientListener*> m_listeners;
    bool m_listenFailed = false;
    QList<FollowerConnection*> m_connections;
    int m_clientLimit = 0;
    std::pair<int, qint64> m_clampSaid{0, 0}; // MaxClients and the limit last said
    bool m_full = false;                      // the refusal at MaxClients is said once per episode
    QSet<QByteArray> m_addressesFull;         // and at MaxClientsPerAddress once per address and episode
    FollowerTimings m_timings;
    ThrottledLog m_throttled;

    bool m_acceptFailing = false; // said once per episode

    UpsSnapshot m_snapshot;
    QList<UpsVariable> m_variables;
    bool m_answering = false;
    QElapsedTimer m_publishedAt;
    int m_pollIntervalMs = 0;

    std::function<void()> m_powerOff; // set while waiting for the followers
    QSet<FollowerConnection*> m_told;
    int m_toldCount = 0;
    QTimer m_hostSync;
    bool m_followersReleased = false;
};
