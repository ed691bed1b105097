#pragma once

#include "netclient/FollowedVariables.h"
#include "netclient/ServerAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// Follows one UPS that a server of the network UPS protocol serves (this
// program's own server, or any other that speaks the protocol), on the event
// loop. Read-only: it asks for variables and logs in as a follower so that
// the server waits for it before powering off; it never sends FSD, SET or
// INSTCMD. One request is out at a time, and every reply is bounded: a line
// longer than kMaxLineBytes, a list longer than kMaxListLines, or a poll
// whose replies hold more than kMaxPollBytes is not the protocol, whatever
// the server sends. What lies past a bound is never taken in.
class UpsClient : public QObject {
    Q_OBJECT
public:
    enum class Reason {
        Refused,      // no connection: refused, host not found, no route
        Closed,       // the server closed the connection
        Stale,        // ERR DATA-STALE: the server has no fresh data; the connection stays
        UnknownUps,   // ERR UNKNOWN-UPS
        AccessDenied, // ERR ACCESS-DENIED, or USERNAME, PASSWORD or LOGIN refused
        NoAnswer,     // no connection or no whole reply within the answer time-out
        Garbage,      // a reply that is not the protocol
    };
    Q_ENUM(Reason)

    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    static constexpr qsizetype kMaxListLines = 4096;
    // A real UPS serves well under 200 variables of well under 100 bytes a
    // line: some 20 KiB at the very most, and this is three times that. A
    // server that sends more (4,000 variables of 60 KB each, every line
    // within the bounds above) would otherwise cost a core and hundreds of
    // megabytes at every poll.
    static constexpr qsizetype kMaxPollBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kDefaultAnswerTimeout{5000};

    explicit UpsClient(QObject* parent = nullptr);
    ~UpsClient() override;

    // For the connection and each reply; tests shorten it.
    void setAnswerTimeout(std::chrono::milliseconds timeout) { m_answerTimeout = timeout; }

    // Connects anew (any earlier connection is dropped quietly). With a user
    // and a password it logs in to the UPS as a follower, which the server
    // tells of its forced shutdown; without either it only reads. connected()
    // or failed() tells how it went.
    void start(const ServerAddress& server, const QByteArray& upsName, const QByteArray& user = {},
               const QByteArray& password = {});
    // Reads every variable (LIST VAR; GET VAR one by one from a server that
    // lacks it), then polled() or failed(). A poll asked for while connecting
    // goes out once connected; one asked for while another runs, or without
    // a connection, changes nothing.
    void poll();
    // Says goodbye (LOGOUT) and waits for the server's answer at most the
    // answer time-out, so that a server about to power off counts this
    // follower as gone; then disconnects and emits loggedOut(), also when
    // there was no connection.
    void logout();
    // Disconnects without a word or a signal.
    void stop();

    // Connected, and logged in when a user was given: polls go out.
    bool IsConnected() const { return m_connected; }
    // Connected with a login: the server counts this follower among those
    // it waits for before powering off.
    bool LoggedIn() const { return m_connected && !m_user.isEmpty() && !m_password.isEmpty(); }
    // False once the server answered LIST VAR with an error; it is asked
    // with GET VAR from then on, until start() names another server or UPS.
    bool ListsVariables() const { return !m_getOneByOne; }

signals:
    void connected();
    void polled(const FollowedState& state);
    // text: one line for the event log naming the UPS, the server's address
    // and the reason. After Stale the connection stays; after every other
    // reason the client has disconnected (start() tries again).
    void failed(UpsClient::Reason reason, const QString& text);
    void loggedOut();

private:
    enum class Step { Idle, Connecting, Username, Password, Login, ListVar, GetVar, Logout };

    void socketConnected();
    void socketLost();
    void readReplies();
    // Hands the whole lines read so far to reply(); false when that dropped
    // the connection or started a new one.
    bool takeLines();
    void answerLate();
    void reply(const QByteArray& line);
    void credentialReply(const QByteArray& line);
    void listReply(const QByteArray& line);
    void getReply(const QByteArray& line);
    // An ERR reply to a variable request; false when it is another error.
    bool variableError(const QByteArray& code);
    void pollNow();
    void getFirst();
    void getNext();
    void send(Step step, const QByteArray& shown, const QByteArray& line);
    void becomeConnected();
    void pollDone();
    void finishLogout();
    void drop();
    void fail(Reason reason, const QString& what);
    void garbage(const QByteArray& line);
    QString logLine(const QString& what) const;

    QTcpSocket* m_socket = nullptr;
    ServerAddress m_server;
    QByteArray m_ups;
    QByteArray m_user;
    QByteArray m_password;
    std::chrono::milliseconds m_answerTimeout = kDefaultAnswerTimeout;
    QTimer m_answerTimer;

    Step m_step = Step::Idle;
    QByteArray m_request; // the request as a log line may show it (no password)
    bool m_connected = false;
    bool m_pollWanted = false;
    bool m_getOneByOne = false;
    // Counts connections dropped, so that a reply handler notices when a
    // signal it emitted led to stop() or start().
    quint64 m_generation = 0;

    QByteArray m_input;
    bool m_inList = false;
    qsizetype m_listLines = 0;
    qsizetype m_pollBytes = 0; // of the reply lines to the poll under way
    ServedVariables m_variables;
    QList<QByteArray> m_names; // still to GET
    QByteArray m_getting;
};
