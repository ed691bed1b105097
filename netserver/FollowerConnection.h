#pragma once

#include "netserver/ProtocolRequests.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// One client on TCP: its request lines, its answers and its login. Whatever
// it sends, it cannot stop the server or make it hold more than a few
// kilobytes for it: a line longer than 1 KiB, or a minute without a request,
// closes the connection, and while its answers wait unread no more requests
// are taken from it (so TCP makes the client wait).
class FollowerConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 1024;
    // Answers waiting to be sent beyond this stop the reading of requests.
    static constexpr qint64 kMaxPendingOutput = 64 * 1024;
    // Requests read ahead of their answers.
    static constexpr qint64 kReadBufferBytes = 4096;
    static constexpr std::chrono::milliseconds kDefaultIdleTimeout{60000};
    // A goodbye that the client does not take in this time is dropped.
    static constexpr std::chrono::milliseconds kCloseTimeout{5000};

    // Takes the socket over.
    FollowerConnection(QTcpSocket* socket, const ServedUps& ups, std::chrono::milliseconds idleTimeout,
                       QObject* parent = nullptr);
    ~FollowerConnection() override;

    bool LoggedIn() const { return m_session.loggedIn; }
    // The client's address as LIST CLIENT shows it (IPv4 without the IPv6 prefix).
    QByteArray PeerAddress() const { return m_peer; }
    // Answers not yet handed to the network.
    qint64 PendingOutput() const;
    // Ends the connection now, dropping unsent answers.
    void Abort();

signals:
    // The client has logged in to the UPS.
    void loggedIn(FollowerConnection* connection);
    // The connection is over; the object is deleted later by its owner.
    void closed(FollowerConnection* connection);

private:
    void readRequests();
    void answer(const QByteArray& line);
    void finish();

    QTcpSocket* m_socket;
    const ServedUps& m_ups;
    ProtocolSession m_session;
    QByteArray m_input; // at most one partial line between reads
    QByteArray m_peer;
    QTimer m_idle;
    QTimer m_closing;
    bool m_finished = false;
    bool m_reading = false;
};
