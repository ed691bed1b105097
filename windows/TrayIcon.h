#pragma once

#include "monitoring/PowerNotices.h"
#include "windows/TrayStatus.h"

#include <QObject>

#include <array>

class DesktopNotifier;
class QMenu;
class QSystemTrayIcon;

// The program's icon in the notification area, with the tray menu on its
// right button and the start balloon. Many Linux desktops have no tray, and
// one may come or go while the program runs (a panel restarts): the icon
// follows it, and availabilityChanged tells the windows, which must then stay
// reachable some other way.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Title and message lengths a balloon takes.
    static constexpr int kMaxTitle = 63;
    static constexpr int kMaxMessage = 255;
    static constexpr int kPowerEventSeconds = 10;

    // The menu stays the caller's.
    explicit TrayIcon(QMenu* menu, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Replaces any balloon shown.
    void showBalloon(const QString& title, const QString& text, int timeoutSeconds);
    void hideBalloon();
    DesktopNotifier& balloon() const { return *m_balloon; }
    // A power event, beside the balloon: the start's withdrawal must not take
    // it away. It replaces the last notice of its thread only.
    void notifyPowerEvent(PowerNotice notice, const QString& title, const QString& text);

    bool isAvailable() const { return m_available; }
    // What the desktop reports about its tray; also how tests play a tray
    // that comes and goes.
    void setAvailable(bool available);
    // At the program's end: the icon leaves the tray at once.
    void remove();

    QSystemTrayIcon* icon() const { return m_icon; }

    // The state in the icon, the details in its tooltip. The icon is drawn
    // anew only when the state changes.
    void showStatus(const TrayStatus& status);
    const TrayStatus& status() const { return m_status; }

signals:
    void availabilityChanged(bool available);
    // A left click on the icon (a double click is no second one).
    void clicked();

private slots:
    void recheckAvailability();

private:
    void followTheTray();

    QSystemTrayIcon* m_icon;
    // Balloons go through the desktop's notification service, so they can
    // be withdrawn; where there is none, the tray shows them itself.
    DesktopNotifier* m_balloon;
    std::array<DesktopNotifier*, kNoticeThreadCount> m_powerEvents{};
    bool m_trayBalloonShown = false;
    TrayStatus m_status = TrayStatusOf({}, std::nullopt, {});
    bool m_available;
};
