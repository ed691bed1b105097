#pragma once

// A stand-in for systemd-logind on a private bus (see PrivateBus): what the
// program's power-off and sleep watch meet of it.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

inline constexpr auto kLogin1Service = "org.freedesktop.login1";
inline constexpr auto kLogin1Path = "/org/freedesktop/login1";
inline constexpr auto kLogin1Interface = "org.freedesktop.login1.Manager";
// The stand-in's own connection to the private bus.
inline constexpr auto kStandInLogin1Connection = "stand-in-login1";

// Manager.PowerOff(b) at the usual name and path, recording each call and
// answering as told; Manager.Inhibit, handing out a lock that it sees let
// go; and Manager.PrepareForSleep(b), sent when told.
class StandInLogin1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QList<bool> calls; // the interactive flag of each call
    QString errorName; // empty: accept
    QString errorMessage;
    QStringList inhibits; // "what mode" of each Inhibit call

    ~StandInLogin1() override
    {
        for (const int end : m_lockEnds) ::close(end);
    }

    // Whether the last lock handed out is still held: its pipe's read end
    // sees the hang-up once every copy of the other end is closed.
    bool lockHeld() const
    {
        if (m_lockEnds.isEmpty()) return false;
        pollfd lock{m_lockEnds.back(), POLLIN, 0};
        return ::poll(&lock, 1, 0) == 0;
    }

    // Registers at logind's name and path on the bus; empty when done, else why not.
    QString registerOn(const QString& busAddress)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, kStandInLogin1Connection);
        if (!connection.isConnected()) return connection.lastError().message();
        if (!connection.registerObject(kLogin1Path, this, QDBusConnection::ExportAllSlots))
            return "cannot register the object";
        if (!connection.registerService(kLogin1Service)) return connection.lastError().message();
        return {};
    }

    // true: the computer is about to sleep; false: it has woken up.
    void announceSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kLogin1Path, kLogin1Interface, "PrepareForSleep");
        signal << start;
        QDBusConnection(kStandInLogin1Connection).send(signal);
    }

public slots:
    void PowerOff(bool interactive)
    {
        calls << interactive;
        if (!errorName.isEmpty()) sendErrorReply(errorName, errorMessage);
    }

    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode)
    {
        inhibits << what + ' ' + mode;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, "no pipe");
            return {};
        }
        m_lockEnds << ends[0];
        const QDBusUnixFileDescriptor lock(ends[1]); // a copy goes out with the reply
        ::close(ends[1]);
        return lock;
    }

private:
    QList<int> m_lockEnds;
};
