#pragma once

// A stand-in for another server of the network UPS protocol, on loopback:
// it answers as a server of a typical USB UPS does, unless told otherwise
// per request, and records what it was asked and when.
#include "netclient/ServerAddress.h"
#include "platform/QuotedWords.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

// What the stand-in does about one request.
struct Answer {
    QByteArray text; // sent as it is; nothing: the request goes unanswered
    bool close = false;
    bool endless = false; // then a line that never ends
    // Then `line` so many times and `after`, each written only as the client
    // takes the one before: a reply of any size costs the stand-in nothing.
    QByteArray line = {};
    qint64 times = 0;
    QByteArray after = {};
};

using ServedList = QList<std::pair<QByteArray, QByteArray>>;

// The variables of a typical USB UPS on another server: the standard names
// only, flags only in ups.status, a model name with quotes and a backslash.
inline const ServedList kUsbUps = {
    {"battery.charge", "100"},         {"battery.charge.low", "10"},
    {"battery.runtime", "1319"},       {"battery.voltage", "13.55"},
    {"device.serial", "3B1234X56789"}, {"driver.name", "usbhid-ups"},
    {"input.voltage", "230.0"},        {"output.voltage", "229.6"},
    {"ups.beeper.status", "enabled"},  {"ups.load", " 23 "},
    {"ups.mfr", "Example Power"},      {"ups.model", "Back \"Pro\" 1500 \\ LCD"},
    {"ups.status", "OL CHRG"},
};

// Answers as such a server does for the UPS "ups", unless an override whose
// text starts the request says otherwise.
struct Foreign {
    int staleAnswers = 0; // the first variable requests answered ERR DATA-STALE
    QList<std::pair<QByteArray, Answer>> overrides = {};
    ServedList variables = kUsbUps;

    Answer answer(const QByteArray& request)
    {
        using Lines = QList<QByteArray>;
        for (const auto& [start, answer] : overrides)
            if (request.startsWith(start)) return answer;
        const Lines words = QuotedWords(request).value_or(Lines{});
        const QByteArray command = words.value(0) + ' ' + words.value(1);
        if (command == "LIST VAR" || command == "GET VAR") {
            if (staleAnswers > 0) {
                --staleAnswers;
                return {"ERR DATA-STALE\n"};
            }
            if (words.value(2) != "ups") return {"ERR UNKNOWN-UPS\n"};
        }
        if (command == "LIST VAR") {
            QByteArray list = "BEGIN LIST VAR ups\n";
            for (const auto& [name, value] : variables)
                list += "VAR ups " + name + ' ' + QuotedWord(value) + '\n';
            return {list + "END LIST VAR ups\n"};
        }
        if (command == "GET VAR") {
            for (const auto& [name, value] : variables)
                if (name == words.value(3)) return {"VAR ups " + name + ' ' + QuotedWord(value) + '\n'};
            return {"ERR VAR-NOT-SUPPORTED\n"};
        }
        if (words.value(0) == "USERNAME" || words.value(0) == "PASSWORD" || words.value(0) == "LOGIN")
            return {"OK\n"};
        if (words.value(0) == "LOGOUT") return {"OK Goodbye\n", true};
        return {"ERR UNKNOWN-COMMAND\n"};
    }
};

class StandInServer {
public:
    explicit StandInServer(Foreign foreign = {}) : m_foreign(std::move(foreign))
    {
        m_clock.start();
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) take(socket);
        });
    }

    ServerAddress address() const { return {"127.0.0.1", m_server.serverPort()}; }
    // What it answers from the next request on.
    Foreign& foreign() { return m_foreign; }

    int connections = 0;
    QList<qint64> connectedAtMs; // since the stand-in was made
    int open = 0;
    QList<QByteArray> requests;
    qint64 endlessBytes = 0; // sent of endless lines and repeated ones
    static constexpr qint64 kEndlessLimit = 64 * 1024 * 1024;

private:
    void take(QTcpSocket* socket)
    {
        ++connections;
        connectedAtMs << m_clock.elapsed();
        ++open;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            --open;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray request = socket->readLine().chopped(1);
                requests << request;
                const Answer answer = m_foreign.answer(request);
                socket->write(answer.text);
                if (answer.endless) sendLazily(socket, QByteArray(64 * 1024, 'x'), kEndlessLimit, {});
                if (answer.times > 0) sendLazily(socket, answer.line, answer.times, answer.after);
                if (answer.close) socket->disconnectFromHost();
            }
        });
    }

    void sendLazily(QTcpSocket* socket, const QByteArray& line, qint64 times, const QByteArray& after)
    {
        auto left = std::make_shared<qint64>(times);
        const auto more = [this, socket, line, after, left] {
            if (socket->state() != QAbstractSocket::ConnectedState || endlessBytes >= kEndlessLimit) return;
            if (socket->bytesToWrite() > 0 || *left < 0) return;
            if (*left == 0) {
                socket->write(after);
                *left = -1;
                return;
            }
            --*left;
            socket->write(line);
            endlessBytes += line.size();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    QElapsedTimer m_clock;
    QTcpServer m_server;
    Foreign m_foreign;
};
