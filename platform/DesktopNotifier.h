#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

// The program's balloon as a desktop notification (the freedesktop
// notification service on the session bus), which, unlike a tray icon's
// balloon, can be withdrawn: a power event that is over takes its balloon
// away. The service is asked asynchronously; a slow or missing desktop never
// holds up the event loop.
//
// Without the service (no session bus, nobody owning the name, an error
// answer) each balloon goes to the fallback instead, once, without a word on
// the console: a desktop without notifications is normal, not a fault. Such a
// balloon cannot be withdrawn.
//
// One request is out at a time. A Show made while the service has not yet
// answered the last one waits for that answer, so that it can name the
// balloon it replaces; a newer Show or a Withdraw drops it unsent.
class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    using Fallback = std::function<void(const QString& title, const QString& text, int timeoutMs)>;

    explicit DesktopNotifier(Fallback fallback, const QDBusConnection& bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);

    void Show(const QString& title, const QString& text, Icon icon, int timeoutMs) override;
    void Withdraw() override;
    // A request is out to the service, not yet answered.
    bool Asking() const { return m_asking; }

private slots:
    void notificationClosed(uint id, uint reason);

private:
    struct Balloon {
        QString title;
        QString text;
        Icon icon;
        int timeoutMs;
    };

    void notify(const Balloon& balloon);
    void answered(const Balloon& balloon, QDBusPendingCallWatcher* call);
    void close(uint id);
    void fallBack(const Balloon& balloon);

    QDBusConnection m_bus;
    Fallback m_fallback;
    uint m_shownId = 0; // the service's id of our balloon; 0: none shown
    bool m_asking = false;
    bool m_withdrawWhenAnswered = false;
    std::optional<Balloon> m_waiting; // shown once the request out is answered
};
