#pragma once

#include "support/WaitFor.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

// A client of the network UPS protocol for tests, over a real TCP socket:
// one request line out, one reply back (every line of a list reply).
class ProtocolClient {
public:
    // from: the local address to connect from (any address of 127.0.0.0/8
    // is this machine, so tests can be several hosts).
    bool connectTo(const QHostAddress& address, quint16 port, const QHostAddress& from = {})
    {
        if (!from.isNull() && !socket.bind(from)) return false;
        socket.connectToHost(address, port);
        return WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }) &&
               socket.state() == QAbstractSocket::ConnectedState;
    }

    // Sends the line (LF added) and returns the reply's lines without their
    // LF; empty when no whole reply came in time.
    QList<QByteArray> ask(const QByteArray& request, int timeoutMs = 5000)
    {
        send(request + '\n');
        return reply(timeoutMs);
    }

    void send(const QByteArray& bytes) { socket.write(bytes); }

    // The next whole reply: one line, or BEGIN LIST .. END LIST.
    QList<QByteArray> reply(int timeoutMs = 5000)
    {
        QList<QByteArray> lines;
        WaitFor(
            [&] {
                while (true) {
                    const qsizetype end = received().indexOf('\n');
                    if (end < 0) return false;
                    lines << m_received.left(end);
                    m_received.remove(0, end + 1);
                    if (!lines.first().startsWith("BEGIN LIST ") || lines.last().startsWith("END LIST "))
                        return true;
                }
            },
            timeoutMs);
        return lines;
    }

    // Waits until the server has closed the connection.
    bool closedByServer(int timeoutMs = 5000)
    {
        return WaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    // Everything received and not taken by reply() yet.
    const QByteArray& received()
    {
        m_received += socket.readAll();
        return m_received;
    }

    QTcpSocket socket;

private:
    QByteArray m_received;
};
