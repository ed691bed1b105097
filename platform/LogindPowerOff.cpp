#include "platform/LogindPowerOff.h"

#include "platform/DescriptorReserve.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>
#include <utility>

namespace {

constexpr auto kService = "org.freedesktop.login1";
constexpr auto kPath = "/org/freedesktop/login1";
constexpr auto kInterface = "org.freedesktop.login1.Manager";
constexpr auto kMethod = "PowerOff";
constexpr bool kInteractive = false;

// Errors that come from the bus rather than from logind: the request never
// reached anyone who could refuse it.
bool IsUnreachable(QDBusError::ErrorType type)
{
    switch (type) {
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
        return true;
    default:
        return false;
    }
}

QString Unreachable(const QDBusError& error)
{
    return "logind could not be reached: " + error.name() + ": " + error.message();
}

QString Reason(const QDBusError& error)
{
    return IsUnreachable(error.type())
               ? Unreachable(error)
               : "logind refused the power-off: " + error.name() + ": " + error.message();
}

// Each object keeps a connection of its own, so closing it never takes a
// connection from under another part of the program.
QString UniqueConnectionName()
{
    static std::atomic<int> s_count{0};
    return QStringLiteral("kavrin-poweroff-%1").arg(++s_count);
}

} // namespace

LogindPowerOff::LogindPowerOff(QObject* parent)
    : QObject(parent), m_testBusAddress(qEnvironmentVariable(kTestBusVariable)),
      m_connectionName(UniqueConnectionName())
{
}

LogindPowerOff::~LogindPowerOff() { QDBusConnection::disconnectFromBus(m_connectionName); }

QDBusConnection LogindPowerOff::connection()
{
    QDBusConnection bus(m_connectionName);
    if (bus.isConnected()) return bus;
    QDBusConnection::disconnectFromBus(m_connectionName);
    return m_testBusAddress.isEmpty()
               ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_connectionName)
               : QDBusConnection::connectToBus(m_testBusAddress, m_connectionName);
}

void LogindPowerOff::RequestPowerOff(std::function<void(const PowerOffAnswer&)> done)
{
    // Dialling the bus takes a socket, and the bus library's first use a
    // thread with its own wake-up descriptors.
    const DescriptorReserve::Borrow spare(descriptorReserve());
    QDBusConnection bus = connection();
    if (!bus.isConnected()) {
        QDBusError error = bus.lastError();
        if (!error.isValid()) error = QDBusError(QDBusError::Disconnected, "not connected to the bus");
        QMetaObject::invokeMethod(
            this, [done = std::move(done), reason = Unreachable(error)] { done({false, {reason}}); },
            Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, kMethod);
    call << kInteractive;
    // The watcher reports a call that failed at once from the event loop as
    // well, so the answer never comes inside this function.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<> reply = *finished;
                if (reply.isError())
                    done({false, {Reason(reply.error())}});
                else
                    done({true, {}});
            });
}
