#include "windows/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap drawIcon(int size)
{
    // On a 16-unit grid, as in the SVG.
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

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addPixmap(drawIcon(size));
    return icon;
}
