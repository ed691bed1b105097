#include "windows/TrayIcon.h"

#include "platform/DesktopNotifier.h"
#include "windows/ProgramIcon.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(QMenu* menu, QObject* parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(ProgramIcon(), this)),
      m_balloon(new DesktopNotifier(
          [this](const QString& title, const QString& text, int timeoutMs) {
              m_icon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
              m_trayBalloonShown = true;
          },
          QDBusConnection::sessionBus(), this)),
      m_available(QSystemTrayIcon::isSystemTrayAvailable())
{
    for (DesktopNotifier*& notifier : m_powerEvents)
        notifier = new DesktopNotifier(
            [this](const QString& title, const QString& text, int timeoutMs) {
                m_icon->showMessage(title, text, QSystemTrayIcon::Warning, timeoutMs);
            },
            QDBusConnection::sessionBus(), this);
    m_icon->setContextMenu(menu);
    m_icon->setToolTip(m_status.tooltip);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) emit clicked();
    });
    // Shown also without a tray: Qt puts the icon into one as soon as it appears.
    m_icon->show();
    followTheTray();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::followTheTray()
{
    // On X11 the platform plugin announces every tray that appears or goes
    // away; the signal is not public API, so it is looked up by name and a
    // platform without it is simply not followed. The native interface's
    // only base is QObject; its class is declared in a private header.
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    if (!native || native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") < 0) return;
    connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(recheckAvailability()),
            Qt::QueuedConnection);
}

void TrayIcon::recheckAvailability() { setAvailable(QSystemTrayIcon::isSystemTrayAvailable()); }

void TrayIcon::setAvailable(bool available)
{
    if (available == m_available) return;
    m_available = available;
    emit availabilityChanged(available);
}

void TrayIcon::remove() { m_icon->hide(); }

void TrayIcon::showStatus(const TrayStatus& status)
{
    if (!status.sameIcon(m_status)) m_icon->setIcon(ProgramIcon(status.state, status.following));
    if (status.tooltip != m_status.tooltip) m_icon->setToolTip(status.tooltip);
    m_status = status;
}

void TrayIcon::showBalloon(const QString& title, const QString& text, int timeoutSeconds)
{
    m_balloon->Show(title.left(kMaxTitle), text.left(kMaxMessage), Notifier::Icon::Information,
                    timeoutSeconds * 1000);
}

void TrayIcon::hideBalloon()
{
    m_balloon->Withdraw();
    // The tray's own balloon goes with an empty message; only Qt's own
    // balloon takes it so, so only a balloon the tray showed gets it.
    if (!m_trayBalloonShown) return;
    m_trayBalloonShown = false;
    m_icon->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
}

void TrayIcon::notifyPowerEvent(PowerNotice notice, const QString& title, const QString& text)
{
    const PowerNoticeText look = NoticeText(notice);
    // A critical notice (the power-off) stays until the user closes it.
    m_powerEvents[static_cast<int>(look.thread)]->Show(
        title.left(kMaxTitle), text.left(kMaxMessage),
        look.critical ? Notifier::Icon::Error : Notifier::Icon::Warning, kPowerEventSeconds * 1000);
}
