#include "platform/SleepWatch.h"

#include "platform/LogindPowerOff.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>

namespace {

constexpr auto kService = "org.freedesktop.login1";
constexpr auto kPath = "/org/freedesktop/login1";
constexpr auto kInterface = "org.freedesktop.login1.Manager";
constexpr auto kSignal = "PrepareForSleep";
constexpr auto kProgram = "KavrinUPS";
constexpr auto kWhy = "Stops polling the UPS before the computer sleeps";

// A connection of its own, like the power-off's: closing it takes nothing
// from another part of the program.
QString UniqueConnectionName()
{
    static std::atomic<int> s_count{0};
    return QStringLiteral("kavrin-sleepwatch-%1").arg(++s_count);
}

} // namespace

SleepWatch::SleepWatch(QObject* parent) : QObject(parent), m_connectionName(UniqueConnectionName())
{
    const QString testBus = qEnvironmentVariable(LogindPowerOff::kTestBusVariable);
    QDBusConnection bus = testBus.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_connectionName)
                              : QDBusConnection::connectToBus(testBus, m_connectionName);
    if (!bus.isConnected()) {
        m_problem = QStringLiteral("no system bus: ") + bus.lastError().message();
        return;
    }
    // QtDBus asks the bus for the service's owner before this returns, so a
    // signal sent after it is heard.
    if (!bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool)))) {
        m_problem = QStringLiteral("cannot listen to logind: ") + bus.lastError().message();
        return;
    }
    takeDelayLock();
}

void SleepWatch::takeDelayLock()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QString::fromLatin1(kProgram) << QString::fromLatin1(kWhy)
         << QStringLiteral("delay");
    // Asked without waiting: a slow bus must not hold up the program's start.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (!reply.isError() && !m_sleeping && reply.value().isValid())
            m_delayLock = std::make_unique<QDBusUnixFileDescriptor>(reply.value());
    });
}

SleepWatch::~SleepWatch() { QDBusConnection::disconnectFromBus(m_connectionName); }

void SleepWatch::onPrepareForSleep(bool start)
{
    m_sleeping = start;
    if (start) {
        emit goingToSleep();
        m_delayLock.reset(); // done: the computer may sleep
    } else {
        emit resumed();
        takeDelayLock();
    }
}
