#include "netserver/FollowerConnection.h"

#include "netserver/RequestWords.h"

#include <QHostAddress>
#include <QScopedValueRollback>
#include <QTcpSocket>

namespace {

QByteArray shownAddress(const QHostAddress& address)
{
    // An IPv4 client of a dual-stack socket arrives as ::ffff:a.b.c.d.
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    return (isIPv4 ? QHostAddress(v4) : address).toString().toLatin1();
}

} // namespace

FollowerConnection::FollowerConnection(QTcpSocket* socket, const ServedUps& ups,
                                       std::chrono::milliseconds idleTimeout, QObject* parent)
    : QObject(parent), m_socket(socket), m_ups(ups), m_peer(shownAddress(socket->peerAddress()))
{
    m_socket->setParent(this);
    // Qt stops reading from the network once this much waits unread, so a
    // client that sends faster than it reads fills its own TCP window.
    m_socket->setReadBufferSize(kReadBufferBytes);
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleTimeout);
    connect(&m_idle, &QTimer::timeout, this, &FollowerConnection::Abort);
    m_closing.setSingleShot(true);
    m_closing.setInterval(kCloseTimeout);
    connect(&m_closing, &QTimer::timeout, this, &FollowerConnection::Abort);

    connect(m_socket, &QTcpSocket::readyRead, this, &FollowerConnection::readRequests);
    // Answers going out make room: a reader held back goes on.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &FollowerConnection::readRequests);
    connect(m_socket, &QTcpSocket::disconnected, this, &FollowerConnection::finish);
    m_idle.start();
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
    if (m_finished || m_closing.isActive() || m_reading) return;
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
        if (m_finished || m_closing.isActive()) return;
    }
}

void FollowerConnection::answer(const QByteArray& line)
{
    const std::optional<QList<QByteArray>> words = RequestWords(line);
    if (words && words->isEmpty()) return; // an empty line asks nothing
    m_idle.start();
    const bool wasLoggedIn = m_session.loggedIn;
    const ProtocolAnswer answer =
        words ? AnswerRequest(*words, m_session, m_ups) : ProtocolAnswer{"ERR INVALID-ARGUMENT\n", false};
    m_socket->write(answer.text);
    // Out now rather than from a posted event: one event loop pass less per
    // request keeps the serial line's timers on time under load.
    m_socket->flush();
    if (m_session.loggedIn && !wasLoggedIn) emit loggedIn(this);
    if (answer.close) {
        m_idle.stop();
        m_closing.start();
        m_socket->disconnectFromHost(); // after the answer has gone out
    }
}

void FollowerConnection::finish()
{
    if (m_finished) return;
    m_finished = true;
    m_idle.stop();
    m_closing.stop();
    emit closed(this);
}
