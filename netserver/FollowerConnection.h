#pragma once

#include "netserver/ProtocolRequests.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

class QHostAddress;
class QTcpSocket;

// The client's address as LIST CLIENT and the log show it: an IPv4 client of
// a dual-stack socket arrives as ::ffff:a.b.c.d and is shown as a.b.c.d.
QByteArray ShownAddress(const QHostAddress& address);

// One client on TCP: its request lines, its answers and its login. Whatever
// it sends, it cannot stop the server or make it hold more than a few
// kilobytes for it: a line longer than 1 KiB closes the connection, and while
// its answers wait unread no more requests are taken from it (so TCP makes
// the client wait). Failed logins slow it down. Silence alone never closes
// it (the server decides whom to close when a slot is wanted); a peer that
// has gone without a word is found by TCP keepalive.
class FollowerConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 1024;
    // Answers waiting to be sent beyond this stop the reading of requests.
    static constexpr qint64 kMaxPendingOutput = 64 * 1024;
    // Requests read ahead of their answers.
    static constexpr qint64 kReadBufferBytes = 4096;
    // A goodbye that the client does not take in this time is dropped.
    static constexpr std::chrono::milliseconds kCloseTimeout{5000};
    // The n-th failed login holds that answer, and the requests after it,
    // for n steps, at most this many.
    static constexpr int kMaxLoginDelaySteps = 10;

    // Takes the socket over. loginDelayStep: the hold per failed login.
    FollowerConnection(QTcpSocket* socket, const ServedUps& ups, std::chrono::milliseconds loginDelayStep,
                       QObject* parent = nullptr);
    ~FollowerConnection() override;

    bool LoggedIn() const { return m_session.loggedIn; }
    QByteArray PeerAddress() const { return m_peer; }
    // Answers not yet handed to the network.
    qint64 PendingOutput() const;
    // Since its last request (an empty line is none), or since it connected.
    qint64 SilentMs() const { return m_lastRequest.elapsed(); }
    qint64 AgeMs() const { return m_connected.elapsed(); }
    // Let in on a slot kept for followers: closed unless it logs in within `grace`.
    void StartProbation(std::chrono::milliseconds grace);
    bool OnProbation() const { return m_probation.isActive(); }
    // Ends the connection now, dropping unsent answers.
    void Abort();

signals:
    // The client has logged in to the UPS.
    void loggedIn(FollowerConnection* connection);
    // A LOGIN was refused for the user and password given.
    void loginFailed(FollowerConnection* connection);
    // The connection is over; the object is deleted later by its owner.
    void closed(FollowerConnection* connection);

private:
    void readRequests();
    void answer(const QByteArray& line);
    void send(const ProtocolAnswer& answer, bool newlyLoggedIn);
    void releaseHeldAnswer();
    void finish();

    QTcpSocket* m_socket;
    const ServedUps& m_ups;
    const std::chrono::milliseconds m_loginDelayStep;
    ProtocolSession m_session;
    QByteArray m_input; // at most one partial line between reads
    QByteArray m_peer;
    QElapsedTimer m_connected;
    QElapsedTimer m_lastRequest;
    QTimer m_probation;
    QTimer m_closing;
    QTimer m_hold; // runs while a failed login's answer is held back
    QByteArray m_heldAnswer;
    int m_failedLogins = 0;
    bool m_finished = false;
    bool m_reading = false;
};
