#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

// One listening address. QTcpServer binds and listens; the connections are
// taken here, because QTcpServer cannot be trusted when accepting fails: its
// socket engine keeps the first error it ever had, so once a batch of
// accepts has ended normally, a later "too many open files" counts as
// "nothing more to accept" and the listener is polled again at once, a whole
// core spent on a failing accept4 while the client waits. Here a failed
// accept puts the listener to rest for a moment; the client waits queued in
// the kernel and is taken when a descriptor is free again.
class ClientListener : public QObject {
    Q_OBJECT
public:
    explicit ClientListener(std::chrono::milliseconds rest, QObject* parent = nullptr);

    void setRest(std::chrono::milliseconds rest) { m_rest.setInterval(rest); }
    // False when it cannot listen there (ErrorString() says why).
    bool Listen(const QHostAddress& address, quint16 port);
    QString ErrorString() const { return m_server.errorString(); }
    QHostAddress Address() const { return m_server.serverAddress(); }
    quint16 Port() const { return m_server.serverPort(); }

    // Accepts that failed, and the tries after a rest: one failure per try at
    // most, never a loop on a failing accept.
    int Failures() const { return m_failures; }
    int Retries() const { return m_retries; }

signals:
    // A new client; the receiver owns the socket.
    void connected(QTcpSocket* socket);
    // Accepting failed and rests until the next try (reason: the system's words).
    void acceptFailed(const QString& reason);

private:
    void acceptAll();

    QTcpServer m_server;
    std::unique_ptr<QSocketNotifier> m_incoming;
    QTimer m_rest;
    int m_failures = 0;
    int m_retries = 0;
};
