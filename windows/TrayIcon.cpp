#include "windows/TrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

// Title and message lengths a notification balloon takes.
constexpr int kMaxTitle = 63;
constexpr int kMaxMessage = 255;

QPixmap drawIcon(int size)
{
    // A battery with a lightning bolt, drawn so no image file has to ship.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 16.0;
    p.setPen(QPen(QColor(30, 30, 30), u));
    p.setBrush(QColor(0, 128, 0));
    p.drawRoundedRect(QRectF(2 * u, 4 * u, 11 * u, 8 * u), u, u);
    p.setBrush(QColor(30, 30, 30));
    p.drawRect(QRectF(13 * u, 6.5 * u, 1.5 * u, 3 * u));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 0));
    const QPointF bolt[] = {{8.5 * u, 4.8 * u},  {5 * u, 8.5 * u},  {7.5 * u, 8.5 * u},
                            {6.5 * u, 11.2 * u}, {10 * u, 7.5 * u}, {7.5 * u, 7.5 * u}};
    p.drawPolygon(bolt, 6);
    return pixmap;
}

} // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent)
{
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addPixmap(drawIcon(size));
    m_menu = new QMenu;
    m_menu->addAction(QStringLiteral("Show main window"), this, &TrayIcon::showMainWindow);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Exit"), this, &TrayIcon::exitProgram);
    m_icon = new QSystemTrayIcon(icon, this);
    m_icon->setContextMenu(m_menu);
    if (QSystemTrayIcon::isSystemTrayAvailable()) m_icon->show();
}

TrayIcon::~TrayIcon() { delete m_menu; }

void TrayIcon::showBalloon(const QString& title, const QString& text, int timeoutSeconds)
{
    m_icon->showMessage(title.left(kMaxTitle), text.left(kMaxMessage), QSystemTrayIcon::Information,
                        timeoutSeconds * 1000);
}

void TrayIcon::hideBalloon()
{
    // A desktop notification cannot be withdrawn through QSystemTrayIcon, and
    // an empty one would pop up as a blank bubble: the balloon simply runs out
    // its time-out.
}
