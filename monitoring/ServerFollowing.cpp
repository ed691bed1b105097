/*
 * Turns the signals of a network client into steps that return a result. Each step connects its
 * own handlers, sends the request, waits while messages are dispatched, then disconnects. A
 * lasting handler from the constructor notes failures, also those between steps, so that a poll
 * without a connection can give the reason. Once logOut has run, connectTo leaves the login out.
 */
#include "monitoring/ServerFollowing.h"

#include "platform/MessagePump.h"

#include <optional>
#include <utility>

namespace {

// The client gives up on its own when a reply is late; this only keeps a wait
// from hanging should it not. A poll of a server without LIST VAR is one
// request a variable, each with its own time-out.
int StepLimitMs()
{
    // With 20 variables a step may take up to 24 answer time-outs.
    const auto requests = static_cast<int>(FollowedVariableNames().size()) + 4;
    return requests * static_cast<int>(UpsClient::kDefaultAnswerTimeout.count());
}

} // namespace

ServerFollowing::ServerFollowing(UpsClient& client) : m_client(client)
{
    // Connected before any step's own handler, so m_lastFailure is set first when the client fails
    // during a step.
    QObject::connect(&m_client, &UpsClient::failed, &m_context,
                     [this](UpsClient::Reason reason, const QString& line) {
                         m_lastFailure = Failure{reason, line};
                     });
}

QString ServerFollowing::shown(const FollowSettings& settings)
{
    const std::optional<ServerAddress> server = ParseServerAddress(settings.server);
    return settings.upsName + u'@' + (server ? server->Shown() : settings.server);
}

std::optional<ServerFollowing::Failure> ServerFollowing::connectTo(const FollowSettings& settings,
                                                                   const std::function<bool()>& stopped)
{
    // An earlier connection's failure must not be told as the reason for this one.
    m_lastFailure.reset();
    m_settings = settings;
    QString problem;
    const std::optional<ServerAddress> server = ParseServerAddress(settings.server, &problem);
    if (!server)
        return Failure{UpsClient::Reason::Refused,
                       QStringLiteral("Following %1: the server's address cannot be used: %2")
                           .arg(shown(settings), problem)};
    // The handlers below write to these locals by reference, so both connections must be cut
    // before the return. They are made before start(), so that a signal sent during that call is
    // not missed.
    bool done = false;
    std::optional<Failure> failure;
    const QMetaObject::Connection up =
        QObject::connect(&m_client, &UpsClient::connected, [&] { done = true; });
    const QMetaObject::Connection down =
        QObject::connect(&m_client, &UpsClient::failed, [&](UpsClient::Reason reason, const QString& line) {
            done = true;
            failure = Failure{reason, line};
        });
    if (m_loggedOut)
        m_client.start(*server, settings.upsName.toUtf8());
    else
        m_client.start(*server, settings.upsName.toUtf8(), settings.user.toUtf8(),
                       settings.password.toUtf8());
    // When the program stops, the wait ends with no failure set, so an empty result then does not
    // mean connected.
    if (!MessagePump::WaitUntil([&] { return done || stopped(); }, StepLimitMs()) && !stopped())
        failure = Failure{UpsClient::Reason::NoAnswer,
                          QStringLiteral("Following %1: no answer").arg(shown(settings))};
    QObject::disconnect(up);
    QObject::disconnect(down);
    if (failure) m_client.stop();
    return failure;
}

std::variant<FollowedState, ServerFollowing::Failure>
ServerFollowing::poll(const std::function<bool()>& stopped)
{
    // monostate stands for no answer yet; a stop during the wait can leave it so, and the poll
    // then ends as NoAnswer.
    std::variant<std::monostate, FollowedState, Failure> outcome;
    const QMetaObject::Connection got =
        QObject::connect(&m_client, &UpsClient::polled, [&](const FollowedState& state) { outcome = state; });
    const QMetaObject::Connection lost =
        QObject::connect(&m_client, &UpsClient::failed, [&](UpsClient::Reason reason, const QString& line) {
            outcome = Failure{reason, line};
        });
    if (m_client.IsConnected())
        m_client.poll();
    else
        outcome = m_lastFailure.value_or(
            Failure{UpsClient::Reason::Closed, QStringLiteral("Following: not connected")});
    const bool answered = MessagePump::WaitUntil(
        [&] { return !std::holds_alternative<std::monostate>(outcome) || stopped(); }, StepLimitMs());
    QObject::disconnect(got);
    QObject::disconnect(lost);
    if (const FollowedState* state = std::get_if<FollowedState>(&outcome)) return *state;
    if (const Failure* failure = std::get_if<Failure>(&outcome)) return *failure;
    // Only a wait that ran out drops the connection; one ended by the program's stop leaves the
    // client as it is.
    if (!answered) m_client.stop();
    return Failure{UpsClient::Reason::NoAnswer, QStringLiteral("Following: no answer")};
}

bool ServerFollowing::logOut(const std::function<bool()>& stopped)
{
    // Also without a connection just now: the next one logs in no more.
    if (std::exchange(m_loggedOut, true) || !m_client.LoggedIn()) return false;
    bool out = false;
    const QMetaObject::Connection bye =
        QObject::connect(&m_client, &UpsClient::loggedOut, [&] { out = true; });
    m_client.logout();
    // The result is not looked at: a goodbye left unanswered until the limit still goes on to the
    // new connection.
    MessagePump::WaitUntil([&] { return out || stopped(); }, StepLimitMs());
    QObject::disconnect(bye);
    // Reads on: a power-off that does not come leaves the computer watching
    // the UPS, as before.
    if (!stopped()) {
        // Told by the next poll, as a connection lost between polls is.
        if (const std::optional<Failure> failure = connectTo(m_settings, stopped)) m_lastFailure = failure;
    }
    // True even when the goodbye got no answer or the new connection failed.
    return true;
}
