#include "netserver/FollowerConnection.h"

#include "platform/QuotedWords.h"

#include <QHostAddress>
#include <QScopedValueRollback>
#include <QTcpSocket>

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <utility>

namespace {

// A follower may stay silent for minutes between polls, and is never closed
// for it; a peer that vanished without a word (powered off, cable pulled)
// must still give its slot back. TCP asks after a minute of silence and
// gives up after six unanswered probes ten seconds apart.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;

void keepAlive(QTcpSocket* socket)
{
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0) return;
    const auto set = [fd](int option, int value) {
        ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, option, &value, sizeof value);
    };
    set(TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    set(TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    set(TCP_KEEPCNT, kKeepAliveProbes);
}

} // namespace

QByteArray ShownAddress(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    return (isIPv4 ? QHostAddress(v4) : address).toString().toLatin1();
}

FollowerConnection::FollowerConnection(QTcpSocket* socket, const ServedUps& ups,
                                       std::chrono::milliseconds loginDelayStep, QObject* parent)
    : QObject(parent), m_socket(socket), m_ups(ups), m_loginDelayStep(loginDelayStep),
      m_peer(ShownAddress(socket->peerAddress()))
{
    m_connected.start();
    m_lastRequest.start();
    m_socket->setParent(this);
    // Qt stops reading from the network once this much waits unread, so a
    // client that sends faster than it reads fills its own TCP window.
    m_socket->setReadBufferSize(kReadBufferBytes);
    keepAlive(m_socket);
    m_probation.setSingleShot(true);
    connect(&m_probation, &QTimer::timeout, this, [this] {
        if (!LoggedIn()) Abort();
    });
    m_closing.setSingleShot(true);
    m_closing.setInterval(kCloseTimeout);
    connect(&m_closing, &QTimer::timeout, this, &FollowerConnection::Abort);
    m_hold.setSingleShot(true);
    connect(&m_hold, &QTimer::timeout, this, &FollowerConnection::releaseHeldAnswer);

    connect(m_socket, &QTcpSocket::readyRead, this, &FollowerConnection::readRequests);
    // Answers going out make room: a reader held back goes on.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &FollowerConnection::readRequests);
    connect(m_socket, &QTcpSocket::disconnected, this, &FollowerConnection::finish);
    // What came before this object listened, and a client already gone, are
    // handled from the event loop, once the owner has connected its signals.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                finish();
            else
                readRequests();
        },
        Qt::QueuedConnection);
}

FollowerConnection::~FollowerConnection()
{
    // The socket goes with this object; its last signals must not reach a
    // half-destroyed receiver.
    m_socket->disconnect(this);
    m_socket->abort();
}

qint64 FollowerConnection::PendingOutput() const { return m_socket->bytesToWrite(); }

void FollowerConnection::StartProbation(std::chrono::milliseconds grace)
{
    if (!LoggedIn()) m_probation.start(grace);
}

void FollowerConnection::Abort()
{
    if (m_finished) return;
    m_socket->abort();
    finish();
}

void FollowerConnection::readRequests()
{
    // An answer's flush reports its bytes at once, which calls here again:
    // the running loop takes the next line, in order, after the answer is done.
    if (m_finished || m_closing.isActive() || m_hold.isActive() || m_reading) return;
    const QScopedValueRollback reading(m_reading, true);
    while (m_socket->bytesToWrite() <= kMaxPendingOutput) {
        const qsizetype end = m_input.indexOf('\n');
        if (end < 0) {
            // Longer than a line may be even with its carriage return.
            if (m_input.size() > kMaxLineBytes + 1) {
                Abort();
                return;
            }
            if (m_socket->bytesAvailable() <= 0) return;
            m_input += m_socket->read(kReadBufferBytes);
            continue;
        }
        QByteArray line = m_input.left(end);
        m_input.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() > kMaxLineBytes) {
            Abort();
            return;
        }
        answer(line);
        if (m_finished || m_closing.isActive() || m_hold.isActive()) return;
    }
}

void FollowerConnection::answer(const QByteArray& line)
{
    const std::optional<QList<QByteArray>> words = QuotedWords(line);
    if (words && words->isEmpty()) return; // an empty line asks nothing
    m_lastRequest.start();
    const bool wasLoggedIn = m_session.loggedIn;
    const ProtocolAnswer answer =
        words ? AnswerRequest(*words, m_session, m_ups) : ProtocolAnswer{"ERR INVALID-ARGUMENT\n", false};
    if (!answer.loginRefused) {
        send(answer, m_session.loggedIn && !wasLoggedIn);
        return;
    }
    // A guesser on this connection waits longer after every miss; the timer
    // holds this connection alone, the event loop goes on.
    ++m_failedLogins;
    emit loginFailed(this);
    m_heldAnswer = answer.text;
    m_hold.start(m_loginDelayStep * std::min(m_failedLogins, kMaxLoginDelaySteps));
}

void FollowerConnection::send(const ProtocolAnswer& answer, bool newlyLoggedIn)
{
    m_socket->write(answer.text);
    // Out now rather than from a posted event: one event loop pass less per
    // request keeps the serial line's timers on time under load.
    m_socket->flush();
    if (newlyLoggedIn) {
        m_probation.stop();
        emit loggedIn(this);
    }
    if (answer.close) {
        m_closing.start();
        m_socket->disconnectFromHost(); // after the answer has gone out
    }
}

void FollowerConnection::releaseHeldAnswer()
{
    if (m_finished) return;
    m_socket->write(std::exchange(m_heldAnswer, {}));
    m_socket->flush();
    readRequests();
}

void FollowerConnection::finish()
{
    if (m_finished) return;
    m_finished = true;
    m_probation.stop();
    m_closing.stop();
    m_hold.stop();
    emit closed(this);
}
