#pragma once

// A stand-in for the desktop's notification service on a private bus (see
// PrivateBus): what the program's notifications look like from the desktop.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <vector>

inline constexpr auto kNotificationsService = "org.freedesktop.Notifications";
inline constexpr auto kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr auto kNotificationsInterface = "org.freedesktop.Notifications";
// The stand-in's own connection to the private bus.
inline constexpr auto kStandInConnection = "stand-in-notifications";

// The service's reasons in NotificationClosed.
inline constexpr uint kExpired = 1;
inline constexpr uint kClosedByCall = 3;

struct Notified {
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
};

// The notification service as far as the notifier can tell: records Notify
// and CloseNotification, hands out ids the way the service does (a replaced
// balloon keeps its id), and announces each closing. Its answers to Notify
// can be held back to see what the notifier does meanwhile.
class StandInNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    static constexpr uint kFirstId = 41; // far from 0 and 1, so a made-up id shows

    std::vector<Notified> notified;
    std::vector<uint> closed;
    QString errorName; // empty: Notify succeeds
    bool holdAnswers = false;

    void answerHeld()
    {
        for (const QDBusMessage& answer : m_held) QDBusConnection(kStandInConnection).send(answer);
        m_held.clear();
    }

    // The balloon ran out or the user clicked it away.
    void announceClosed(uint id, uint reason)
    {
        m_live.remove(id);
        QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotificationsInterface, "NotificationClosed");
        signal << id << reason;
        QDBusConnection(kStandInConnection).send(signal);
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        notified.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        if (!errorName.isEmpty()) {
            sendErrorReply(errorName, "the stand-in refuses");
            return 0;
        }
        const uint id = m_live.contains(replacesId) ? replacesId : m_nextId++;
        m_live.insert(id);
        if (holdAnswers) {
            setDelayedReply(true);
            m_held << message().createReply(QVariant::fromValue(id));
        }
        return id;
    }

    void CloseNotification(uint id)
    {
        closed.push_back(id);
        if (m_live.contains(id)) announceClosed(id, kClosedByCall);
    }

    QStringList GetCapabilities() { return {"body"}; }

private:
    uint m_nextId = kFirstId;
    QSet<uint> m_live;
    QList<QDBusMessage> m_held;
};
