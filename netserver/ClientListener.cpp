#include "netserver/ClientListener.h"

#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Errors that end one connection before it was taken, not the accepting:
// Linux hands pending network errors of the new socket to accept().
bool connectionGone(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace

ClientListener::ClientListener(std::chrono::milliseconds rest, QObject* parent) : QObject(parent)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(rest);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        ++m_retries;
        m_incoming->setEnabled(true);
    });
}

bool ClientListener::Listen(const QHostAddress& address, quint16 port)
{
    if (!m_server.listen(address, port)) return false;
    // The server's own accepting stays off for good: only the notifier here
    // watches the socket.
    m_server.pauseAccepting();
    m_incoming = std::make_unique<QSocketNotifier>(m_server.socketDescriptor(), QSocketNotifier::Read);
    connect(m_incoming.get(), &QSocketNotifier::activated, this, &ClientListener::acceptAll);
    return true;
}

void ClientListener::acceptAll()
{
    const int listening = static_cast<int>(m_server.socketDescriptor());
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            if (connectionGone(error)) continue;
            // Out of descriptors or memory: trying again at once would fail
            // again at once.
            ++m_failures;
            m_incoming->setEnabled(false);
            m_rest.start();
            emit acceptFailed(QString::fromLocal8Bit(std::strerror(error)));
            return;
        }
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        emit connected(socket);
    }
}
