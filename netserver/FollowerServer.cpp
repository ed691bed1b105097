/*
 * Serves the last poll's UPS values to TCP clients and, once the shutdown countdown ends, holds
 * the power-off back while logged-in clients leave. Configure checks the settings and opens or
 * closes the listeners; each socket they deliver goes to accept, which turns it away or wraps it
 * in a FollowerConnection that reads this object through ServedUps. Publish fills the snapshot and
 * rebuilds the variable list that requests read. ShutDownFollowers marks the snapshot and notes
 * whom to wait for; the timer, the last departure or stop then ends the wait through
 * followersWaitEnded. Connections and a wait rely on m_settings, so stop runs before it is reset.
 */
#include "netserver/FollowerServer.h"

#include "netserver/ClientListener.h"
#include "netserver/ClientSlots.h"
#include "netserver/FollowerConnection.h"
#include "platform/ControlTrim.h"
#include "platform/OpenFileLimit.h"
#include "upsstate/UpsLiveness.h"

#include <QTcpSocket>

#include <algorithm>
#include <variant>

namespace {

// Descriptors the clients leave to the rest of the program under the
// open-file limit: the serial port, the event log and the status file as they
// are written, the configuration and the instance lock, the power-off
// command's pipes, D-Bus, the listeners, and the desktop's own connections.
constexpr long kReservedDescriptors = 128;

QString endpoint(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString followersText(int count)
{
    return count == 1 ? QStringLiteral("1 follower") : QStringLiteral("%1 followers").arg(count);
}

// Compares every byte whatever the first difference, so the time taken does
// not tell a guesser how much of the password was right.
bool sameSecret(const QByteArray& given, const QByteArray& expected)
{
    // A difference in length is recorded first, and the loop can only add bits to it. Without
    // this, the right password followed by zero bytes, or a mere prefix of it, would count as
    // equal.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    // The number of rounds follows the given word alone. Past the end of the expected one it goes
    // on against zero bytes.
    for (qsizetype i = 0; i < given.size(); ++i) {
        const char other = i < expected.size() ? expected[i] : '\0';
        difference |= static_cast<unsigned char>(given[i] ^ other);
    }
    return difference == 0;
}

} // namespace

// m_throttled logs through log() and so through m_logfile, which is declared, and therefore
// initialised, before it. The variable list is built here too, but freshVariables withholds it
// until the first Publish.
FollowerServer::FollowerServer(std::function<void(const QString&)> logfile, QObject* parent)
    : QObject(parent), m_logfile(std::move(logfile)), m_throttled([this](const QString& line) { log(line); })
{
    m_hostSync.setSingleShot(true);
    connect(&m_hostSync, &QTimer::timeout, this, &FollowerServer::followersWaitEnded);
    setTimings(m_timings);
    refreshVariables();
}

FollowerServer::~FollowerServer()
{
    // Nothing of the connections' last words reaches a server going away.
    for (FollowerConnection* connection : std::as_const(m_connections)) {
        // Cutting the signals keeps connectionClosed from changing m_connections during this walk.
        // The connections are deleted here, not left to QObject, which would delete its children
        // after the members they read through ServedUps are gone. A power-off still waiting is not
        // run.
        connection->disconnect(this);
        delete connection;
    }
}

void FollowerServer::log(const QString& message)
{
    if (m_logfile) m_logfile(message);
}

// Listeners already open take the new rest at once, while a connection keeps the login delay it
// was constructed with.
void FollowerServer::setTimings(const FollowerTimings& timings)
{
    m_timings = timings;
    m_throttled.setWindow(timings.logWindow);
    for (ClientListener* listener : std::as_const(m_listeners)) listener->setRest(timings.acceptRetry);
}

// --- configuration and listening ---------------------------------------------

void FollowerServer::Configure(const NetworkSettings& network, int pollIntervalMs)
{
    m_pollIntervalMs = pollIntervalMs;
    if (!network.enabled) {
        if (m_settings) log(QStringLiteral("Network: not serving any more"));
        stop();
        m_settings.reset();
        m_problem.clear();
        return;
    }
    const std::variant<ServerSettings, QString> checked = CheckedServerSettings(network);
    if (const QString* problem = std::get_if<QString>(&checked)) {
        // A bad setting ends a service that was running, too; the last good settings are not kept
        // in use.
        stop();
        m_settings.reset();
        if (*problem != m_problem) log(QStringLiteral("Network: not serving: ") + *problem);
        m_problem = *problem;
        return;
    }
    const ServerSettings& settings = std::get<ServerSettings>(checked);
    // Decided before m_settings is overwritten, since it compares old with new. A changed client
    // limit or UPS name alone leaves listeners and connections as they are: the new limits are
    // applied to the next newcomer, and nobody is closed for them here.
    const bool relisten = !m_settings || m_listenFailed || settings.addresses != m_settings->addresses ||
                          settings.port != m_settings->port;
    m_settings = settings;
    if (!fitClientLimit()) {
        stop();
        m_settings.reset();
        return;
    }
    m_problem.clear();
    if (relisten) {
        stop();
        listen();
    }
}

// Needs m_settings already set. With MaxClients 200 and an open-file limit of 256, 256 - 128
// leaves room for 128 clients, so 128 is the limit; with a limit of 100 the room is 0 and nothing
// is served. Where no limit is known, MaxClients stands.
bool FollowerServer::fitClientLimit()
{
    const int configured = m_settings->maxClients;
    const std::optional<long> limit = OpenFileLimit();
    const long room = limit ? std::max(*limit - kReservedDescriptors, 0L) : configured;
    m_clientLimit = static_cast<int>(std::min<long>(configured, room));
    if (m_clientLimit == 0) {
        const QString problem = QStringLiteral("the open-file limit of %1 leaves no descriptor for clients "
                                               "(%2 are kept for the program's own files)")
                                    .arg(*limit)
                                    .arg(kReservedDescriptors);
        if (problem != m_problem) log(QStringLiteral("Network: not serving: ") + problem);
        m_problem = problem;
        return false;
    }
    // Said once for each pair of setting and limit, not at every re-read.
    if (m_clientLimit < configured) {
        const std::pair<int, qint64> said{configured, static_cast<qint64>(*limit)};
        if (said != m_clampSaid)
            log(QStringLiteral(
                    "Network: MaxClients %1 is more than the open-file limit of %2 allows; serving "
                    "at most %3 clients")
                    .arg(configured)
                    .arg(*limit)
                    .arg(m_clientLimit));
        m_clampSaid = said;
    } else {
        // Forgetting the pair makes the same clamp be logged again if it comes back after a time
        // without one.
        m_clampSaid = {0, 0};
    }
    return true;
}

// Each address gets its own listener, and one that fails does not keep the others from serving.
// The failure is remembered in m_listenFailed, so the next Configure starts listening anew even
// with unchanged settings.
void FollowerServer::listen()
{
    m_listenFailed = false;
    QStringList serving;
    for (const QHostAddress& address : std::as_const(m_settings->addresses)) {
        auto* listener = new ClientListener(m_timings.acceptRetry, this);
        if (!listener->Listen(address, m_settings->port)) {
            log(QStringLiteral("Network: cannot listen on %1: %2")
                    .arg(endpoint(address, m_settings->port), listener->ErrorString()));
            delete listener;
            m_listenFailed = true;
            continue;
        }
        connect(listener, &ClientListener::connected, this, &FollowerServer::accept);
        connect(listener, &ClientListener::acceptFailed, this, &FollowerServer::acceptFailed);
        m_listeners << listener;
        // The listener's own port is shown, not the configured one, because with port 0 the real
        // number is known only after listening.
        serving << endpoint(address, listener->Port());
    }
    if (!serving.isEmpty())
        log(QStringLiteral("Network: serving UPS %1 on %2")
                .arg(QString::fromUtf8(m_settings->upsName), serving.join(QStringLiteral(", "))));
}

// Ends the whole service and resets the said-once flags, so the next start logs its refusals
// afresh. It may run the waiting power-off before it returns.
void FollowerServer::stop()
{
    m_acceptFailing = false;
    qDeleteAll(std::exchange(m_listeners, {}));
    // The list is emptied before the walk, and the signals are cut before Abort, so
    // connectionClosed does not run for these connections. That is why they are deleted here and
    // their departures are not logged.
    for (FollowerConnection* connection : std::exchange(m_connections, {})) {
        connection->disconnect(this);
        connection->Abort();
        connection->deleteLater();
    }
    m_told.clear();
    m_full = false;
    m_addressesFull.clear();
    // Nobody is left to wait for.
    if (m_powerOff) followersWaitEnded();
}

QList<std::pair<QHostAddress, quint16>> FollowerServer::Endpoints() const
{
    QList<std::pair<QHostAddress, quint16>> endpoints;
    for (const ClientListener* listener : m_listeners)
        endpoints.append({listener->Address(), listener->Port()});
    return endpoints;
}

// Summed over the listeners open now; stop deletes them, so the count begins again at zero after a
// new start.
int FollowerServer::AcceptFailures() const
{
    int failures = 0;
    for (const ClientListener* listener : m_listeners) failures += listener->Failures();
    return failures;
}

int FollowerServer::AcceptRetries() const
{
    int retries = 0;
    for (const ClientListener* listener : m_listeners) retries += listener->Retries();
    return retries;
}

qint64 FollowerServer::PendingOutputBytes() const
{
    qint64 pending = 0;
    for (const FollowerConnection* connection : m_connections) pending += connection->PendingOutput();
    return pending;
}

// Owns the socket from here on: it is either refused or handed to a FollowerConnection. Any socket
// that arrives also ends an episode of failing accepts.
void FollowerServer::accept(QTcpSocket* socket)
{
    if (m_acceptFailing) {
        m_acceptFailing = false;
        log(QStringLiteral("Network: taking new clients again"));
    }
    const QByteArray address = ShownAddress(socket->peerAddress());
    if (!m_settings) {
        refuse(socket, address, false);
        return;
    }
    // Filled in the order of m_connections, because decision.evict is used as an index into that
    // list. Nothing may add or remove a connection between here and that use.
    QList<SlotHolder> holders;
    holders.reserve(m_connections.size());
    for (const FollowerConnection* c : std::as_const(m_connections))
        holders.append({c->PeerAddress(), c->LoggedIn(), c->OnProbation(), c->SilentMs(), c->AgeMs()});
    const SlotLimits limits{m_clientLimit, m_settings->maxClientsPerAddress,
                            m_timings.silentAnonymous.count()};
    const SlotDecision decision = DecideSlot(holders, address, limits);
    using Outcome = SlotDecision::Outcome;
    if (decision.outcome == Outcome::RefuseAddressFull || decision.outcome == Outcome::RefuseFull) {
        refuse(socket, address, decision.outcome == Outcome::RefuseAddressFull);
        return;
    }
    // Closed at once: its slot is the newcomer's.
    if (decision.evict) m_connections[*decision.evict]->Abort();
    auto* connection = new FollowerConnection(socket, *this, m_timings.loginDelayStep, this);
    if (decision.outcome == Outcome::AdmitOnProbation) connection->StartProbation(m_timings.loginGrace);
    connect(connection, &FollowerConnection::loggedIn, this, [this](FollowerConnection* c) {
        m_throttled.note(ThrottledLog::Kind::Arrival, c->PeerAddress());
    });
    connect(connection, &FollowerConnection::loginFailed, this, [this](FollowerConnection* c) {
        m_throttled.note(ThrottledLog::Kind::FailedLogin, c->PeerAddress());
    });
    connect(connection, &FollowerConnection::closed, this, &FollowerServer::connectionClosed);
    m_connections << connection;
}

// Closes the socket without an answer. The log gets one line per episode: if an address at its
// limit tries fifty times, the first try is logged, and the next line comes only after one of its
// connections has closed.
void FollowerServer::refuse(QTcpSocket* socket, const QByteArray& address, bool addressFull)
{
    if (addressFull) {
        if (!m_addressesFull.contains(address))
            log(QStringLiteral("Network: %1 holds %2 connections (MaxClientsPerAddress), more from it are "
                               "turned away")
                    .arg(QString::fromLatin1(address))
                    .arg(m_settings->maxClientsPerAddress));
        m_addressesFull.insert(address);
    } else if (m_settings) {
        if (!m_full)
            log(QStringLiteral("Network: %1 clients connected (MaxClients), more are turned away")
                    .arg(m_clientLimit));
        m_full = true;
    }
    socket->disconnectFromHost();
    socket->deleteLater();
}

void FollowerServer::acceptFailed(const QString& reason)
{
    if (!m_acceptFailing)
        log(QStringLiteral("Network: cannot take a new client (%1); trying again every %2 ms")
                .arg(reason)
                .arg(m_timings.acceptRetry.count()));
    m_acceptFailing = true;
}

// Runs from the connection's own signal, so the object may only be deleted later, and its address
// and login can still be read here. It must leave m_told before the check at the end, or the last
// departure would not release the power-off.
void FollowerServer::connectionClosed(FollowerConnection* connection)
{
    m_connections.removeOne(connection);
    m_told.remove(connection);
    const QByteArray address = connection->PeerAddress();
    if (connection->LoggedIn()) m_throttled.note(ThrottledLog::Kind::Departure, address);
    connection->deleteLater();
    if (m_connections.size() < m_clientLimit) m_full = false;
    m_addressesFull.remove(address);
    // Only the followers told of the shutdown are waited for: one that logs
    // in again meanwhile (its power-off came back without ending its machine)
    // must not hold this one's power-off up.
    if (m_powerOff && m_told.isEmpty()) followersWaitEnded();
}

// --- the snapshot -------------------------------------------------------------

void FollowerServer::Publish(const TUpsIdentity& identity, const TUpsReadings& readings)
{
    m_snapshot.identity = identity;
    m_snapshot.readings = readings;
    // Restarts the age that freshVariables judges by. PublishEventCode leaves this clock alone, so
    // a new event code does not make old measurements look recent.
    m_publishedAt.start();
    refreshVariables();
}

void FollowerServer::PublishEventCode(const Reading& code)
{
    m_snapshot.readings.EventCode = code;
    refreshVariables();
}

// m_variables is a copy built from the snapshot, so every change to m_snapshot must be followed by
// this call, or requests go on seeing the old values.
void FollowerServer::refreshVariables() { m_variables = UpsVariables(m_snapshot); }

// --- the forced shutdown ------------------------------------------------------

void FollowerServer::ShutDownFollowers(std::function<void()> powerOff)
{
    // The powerOff passed in is dropped here; the one already waiting will run.
    if (m_powerOff) return;
    // Nothing is pushed to the clients: they find the mark when they next ask for the variables.
    if (!m_snapshot.forcedShutdown) {
        m_snapshot.forcedShutdown = true;
        refreshVariables();
    }
    // Followers already waited for in this shutdown are not waited for again.
    if (!m_followersReleased)
        for (FollowerConnection* connection : std::as_const(m_connections))
            if (connection->LoggedIn()) m_told.insert(connection);
    if (m_told.isEmpty()) {
        m_followersReleased = true;
        powerOff();
        return;
    }
    // Somebody was told, so connections exist and m_settings is set: stop empties m_connections
    // before the settings are reset.
    m_toldCount = static_cast<int>(m_told.size());
    m_powerOff = std::move(powerOff);
    log(QStringLiteral("Network: %1 told to shut down (FSD); waiting at most %2 s for them to leave")
            .arg(followersText(m_toldCount))
            .arg(m_settings->hostSyncMs / 1000));
    m_hostSync.start(m_settings->hostSyncMs);
}

// Reached from the timer, from the last told follower's departure and from stop; whichever comes
// first runs the power-off, and the check makes later calls do nothing.
void FollowerServer::followersWaitEnded()
{
    if (!m_powerOff) return;
    m_hostSync.stop();
    // Must be counted before m_told is cleared: with 3 told and 1 still in the set, the log says 2
    // of 3 followers had left.
    const int left = m_toldCount - static_cast<int>(m_told.size());
    log(QStringLiteral("Network: %1 of %2 had left; powering off").arg(left).arg(followersText(m_toldCount)));
    m_told.clear();
    m_followersReleased = true;
    // Emptied before the call, so that powerOff may itself call ShutDownFollowers or
    // CancelForcedShutdown without being taken for a wait still running.
    const std::function<void()> powerOff = std::exchange(m_powerOff, nullptr);
    powerOff();
}

// Clearing m_followersReleased as well makes the next forced shutdown wait for its followers
// again.
void FollowerServer::CancelForcedShutdown()
{
    if (m_powerOff || !m_snapshot.forcedShutdown) return;
    m_snapshot.forcedShutdown = false;
    m_followersReleased = false;
    refreshVariables();
}

// --- what requests see --------------------------------------------------------

QByteArray FollowerServer::upsName() const { return m_settings ? m_settings->upsName : QByteArray(); }

QByteArray FollowerServer::description() const
{
    // The model's name carries the maker's. Device text is data: no control
    // character of it reaches a reply.
    const QString model = BlankControls(m_snapshot.identity.Model).simplified();
    // simplified() trims the ends and makes each run of white space one space, so a model of
    // blanks alone counts as empty and gets the fixed name.
    return model.isEmpty() ? QByteArray("Kavrin UPS") : model.toUtf8();
}

// Null means stale: before the first Publish, while the UPS does not answer, or when the snapshot
// is too old for the poll interval. The pointer leads to m_variables itself, so it must not be
// kept beyond the request.
const QList<UpsVariable>* FollowerServer::freshVariables() const
{
    if (!m_publishedAt.isValid()) return nullptr;
    const std::chrono::milliseconds age(m_publishedAt.elapsed());
    if (Stale(m_answering, m_snapshot.readings, age, m_pollIntervalMs)) return nullptr;
    return &m_variables;
}

// One entry per logged-in connection, so an address with two logins is listed twice and counted as
// two.
QList<QByteArray> FollowerServer::followers() const
{
    QList<QByteArray> addresses;
    for (const FollowerConnection* connection : m_connections)
        if (connection->LoggedIn()) addresses << connection->PeerAddress();
    return addresses;
}

bool FollowerServer::acceptsLogin(const QByteArray& user, const QByteArray& password) const
{
    // Without both a user and a password configured, nobody logs in.
    if (!m_settings || m_settings->user.isEmpty() || m_settings->password.isEmpty()) return false;
    // Both comparisons are made before they are combined; joined directly with &&, a wrong user
    // name would skip the password and answer sooner.
    const bool userMatches = sameSecret(user, m_settings->user);
    const bool passwordMatches = sameSecret(password, m_settings->password);
    return userMatches && passwordMatches;
}
