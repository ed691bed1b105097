#include "platform/SleepWatch.h"

#include "platform/LogindPowerOff.h"

#include <QDBusConnection>
#include <QDBusError>

#include <atomic>

namespace {

constexpr auto kService = "org.freedesktop.login1";
constexpr auto kPath = "/org/freedesktop/login1";
constexpr auto kInterface = "org.freedesktop.login1.Manager";
constexpr auto kSignal = "PrepareForSleep";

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
    if (!bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool))))
        m_problem = QStringLiteral("cannot listen to logind: ") + bus.lastError().message();
}

SleepWatch::~SleepWatch() { QDBusConnection::disconnectFromBus(m_connectionName); }

void SleepWatch::onPrepareForSleep(bool start)
{
    if (start)
        emit goingToSleep();
    else
        emit resumed();
}
