#pragma once

#include <QObject>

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
    // A power event, beside the balloon: the start's withdrawal must not take it away.
    void notifyPowerEvent(const QString& title, const QString& text);

    bool isAvailable() const { return m_available; }
    // What the desktop reports about its tray; also how tests play a tray
    // that comes and goes.
    void setAvailable(bool available);
    // At the program's end: the icon leaves the tray at once.
    void remove();

    QSystemTrayIcon* icon() const { return m_icon; }

signals:
    void availabilityChanged(bool available);

private slots:
    void recheckAvailability();

private:
    void followTheTray();

    QSystemTrayIcon* m_icon;
    // Balloons go through the desktop's notification service, so they can
    // be withdrawn; where there is none, the tray shows them itself.
    DesktopNotifier* m_balloon;
    DesktopNotifier* m_powerEvents;
    bool m_trayBalloonShown = false;
    bool m_available;
};
