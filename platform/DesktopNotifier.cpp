#include "platform/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace {

constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kInterface = "org.freedesktop.Notifications";

// The service's urgency levels (the "urgency" hint, a byte).
enum Urgency : uchar { kNormal = 1, kCritical = 2 };

// How each icon looks on the desktop: a name from the icon naming
// specification, and how urgent it is. A critical balloon stays until it is
// withdrawn or the user closes it, whatever its timeout: an error must not
// pass by unseen.
struct IconLook {
    Notifier::Icon icon;
    const char* name;
    Urgency urgency;
};

constexpr IconLook kLooks[] = {
    {Notifier::Icon::None, "", kNormal},
    {Notifier::Icon::Information, "dialog-information", kNormal},
    {Notifier::Icon::Warning, "dialog-warning", kNormal},
    {Notifier::Icon::Error, "dialog-error", kCritical},
};

const IconLook& LookOf(Notifier::Icon icon)
{
    for (const IconLook& look : kLooks)
        if (look.icon == icon) return look;
    return kLooks[0];
}

// -1 is the desktop's own time; anything below means the same.
int ExpireTimeout(int timeoutMs) { return timeoutMs < -1 ? -1 : timeoutMs; }

} // namespace

DesktopNotifier::DesktopNotifier(Fallback fallback, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_fallback(std::move(fallback))
{
    // The desktop drops a balloon when it runs out or the user closes it; its
    // id must not be closed later, when the desktop may have given it to
    // another balloon. Fails quietly without a bus: nothing is shown then.
    m_bus.connect(kService, kPath, kInterface, "NotificationClosed", this,
                  SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifier::Show(const QString& title, const QString& text, Icon icon, int timeoutMs)
{
    Balloon balloon{title, text, icon, timeoutMs};
    m_withdrawWhenAnswered = false;
    if (m_asking) {
        m_waiting = std::move(balloon);
        return;
    }
    notify(balloon);
}

void DesktopNotifier::Withdraw()
{
    m_waiting.reset();
    if (m_asking) {
        m_withdrawWhenAnswered = true;
        return;
    }
    if (m_shownId != 0) close(std::exchange(m_shownId, 0));
}

void DesktopNotifier::notify(const Balloon& balloon)
{
    if (!m_bus.isConnected()) {
        m_shownId = 0;
        fallBack(balloon);
        return;
    }
    const IconLook& look = LookOf(balloon.icon);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    call << QCoreApplication::applicationName() << m_shownId << QString::fromLatin1(look.name)
         << balloon.title << balloon.text << QStringList()
         << QVariantMap{{"urgency", QVariant::fromValue(uchar(look.urgency))}}
         << ExpireTimeout(balloon.timeoutMs);
    m_asking = true;
    // The watcher reports even a call that failed at once from the event
    // loop, so the answer never comes inside Show.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, balloon](QDBusPendingCallWatcher* finished) { answered(balloon, finished); });
}

void DesktopNotifier::answered(const Balloon& balloon, QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    m_asking = false;
    const bool withdrawn = std::exchange(m_withdrawWhenAnswered, false);
    if (reply.isError()) {
        // Whatever was shown belonged to a service that is gone or broken.
        m_shownId = 0;
        if (!withdrawn) fallBack(balloon);
    } else {
        m_shownId = reply.value();
    }
    if (m_waiting) {
        const Balloon next = *std::exchange(m_waiting, std::nullopt);
        notify(next);
    } else if (withdrawn && m_shownId != 0) {
        close(std::exchange(m_shownId, 0));
    }
}

void DesktopNotifier::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << id;
    // Nothing to do with the answer: an id the desktop no longer knows is
    // already gone.
    m_bus.send(call);
}

void DesktopNotifier::fallBack(const Balloon& balloon)
{
    if (m_fallback) m_fallback(balloon.title, balloon.text, balloon.timeoutMs);
}

void DesktopNotifier::notificationClosed(uint id, uint /*reason*/)
{
    if (id == m_shownId) m_shownId = 0;
}
