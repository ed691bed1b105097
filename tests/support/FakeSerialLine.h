#pragma once

#include "upslink/SerialLine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTimer>

// A serial line in memory with a scripted UPS behind it: every command sent
// is recorded, and a reply can be set per command line. Replies arrive as
// clusters after a delay, through the same events as on a real port.
class FakeSerialLine : public SerialLine {
public:
    struct Reply {
        QList<QByteArray> clusters; // delivered one after another
        int delayMs = 5;
    };

    bool Active() const override { return m_active; }
    void setActive(bool active) override
    {
        if (active) ++opens;
        if (active && !m_openProblem.isEmpty()) {
            failOpen(m_openProblem);
            return;
        }
        if (active) setOpenProblem({});
        m_active = active;
    }
    // Every open fails for this reason until it is set back to empty.
    void setOpenFailure(const QString& problem) { m_openProblem = problem; }
    void setCommPort(const QString& name) override { m_commPort = name; }
    void ClearTxQueue() override {}

    void SendString(const QByteArray& bytes) override
    {
        sent.append(bytes);
        if (!m_active) return;
        const QByteArray command = bytes.chopped(1); // without the carriage return
        if (m_replies.contains(command)) {
            const Reply reply = m_replies.value(command);
            deliver(reply.clusters, reply.delayMs);
        } else if (m_answerQueries && command.endsWith('?')) {
            const QByteArray name = command.chopped(1);
            deliver({name + m_values.value(name, "1") + '\r'}, 5);
        }
    }

    // The reply to a command line such as "vI0U?".
    void setReply(const QByteArray& command, Reply reply) { m_replies.insert(command, reply); }
    // Answers every query not scripted otherwise with its value ("1" by default).
    void answerAllQueries(bool on) { m_answerQueries = on; }
    void setValue(const QByteArray& name, const QByteArray& value) { m_values.insert(name, value); }
    // The handshake's version query gets the protocol version the program expects.
    void answerVersionQuery() { setReply("?", {{QByteArray("4.06 3.00\r")}, 2}); }
    // A UPS that connects and answers every query.
    void actAsAUps()
    {
        answerAllQueries(true);
        answerVersionQuery();
    }

    // Bytes arriving on their own, e.g. the event character.
    void deliver(const QList<QByteArray>& clusters, int delayMs)
    {
        int at = delayMs;
        for (const QByteArray& c : clusters) {
            QTimer::singleShot(at, this, [this, c] {
                if (!m_active) return;
                if (c.contains(kEventChar)) emit RxEventCharEvent();
                handOverCluster(c);
            });
            at += 2;
        }
    }

    // The device goes away under an open port, as QtSerialLine reports it.
    void losePort()
    {
        m_active = false;
        emit PortLost();
    }

    // An open that failed for this reason: the reports and OpenProblem() as
    // QtSerialLine gives them. The next setActive(true) succeeds again.
    void failOpen(const QString& problem)
    {
        m_active = false;
        setOpenProblem(problem);
        reportError(SerialPlace::kOpen, 0, QStringLiteral("Msg start reactivating Port"));
        reportError(SerialPlace::kOpen, 0, QStringLiteral("Error reopening Port"));
        reportError(SerialPlace::kOpen, 0, problem);
    }

    QList<QByteArray> sent;
    int opens = 0; // times the port was asked to open

private:
    bool m_active = true;
    bool m_answerQueries = false;
    QString m_openProblem;
    QHash<QByteArray, Reply> m_replies;
    QHash<QByteArray, QByteArray> m_values;
};
