#pragma once

#include "netserver/UpsVariables.h"

#include <QByteArray>
#include <QList>

// What a request may see of the server: the one UPS it serves, its state and
// its followers. The server implements it; a request changes nothing there.
class ServedUps {
public:
    virtual ~ServedUps() = default;
    virtual QByteArray upsName() const = 0;
    virtual QByteArray description() const = 0;
    // nullptr while the data is stale: the UPS did not answer, or the port is closed.
    virtual const QList<UpsVariable>* freshVariables() const = 0;
    // The addresses of the connections logged in to the UPS.
    virtual QList<QByteArray> followers() const = 0;
    // Whether this user and password may log in; never for an empty user.
    virtual bool acceptsLogin(const QByteArray& user, const QByteArray& password) const = 0;
};

// One connection's part of the conversation.
struct ProtocolSession {
    bool usernameSet = false;
    QByteArray username;
    bool passwordSet = false;
    QByteArray password;
    bool loggedIn = false;
};

struct ProtocolAnswer {
    QByteArray text;           // whole lines, each ended by LF
    bool close = false;        // after the text has gone out
    bool loginRefused = false; // a LOGIN with a user or password that is not the configured one
};

// The answer to one request of the network UPS protocol, given as its words.
// The server is read-only: everything that would change the UPS, or make
// this client its primary, is refused. Replies repeat the client's own
// spelling of the UPS and variable names, as clients check the echo.
ProtocolAnswer AnswerRequest(const QList<QByteArray>& words, ProtocolSession& session, const ServedUps& ups);
