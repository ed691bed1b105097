/*
 * Paints and sizes the rows of a popup menu and passes other elements on to the base style.
 * sizeFromContents reserves the width that drawControl fills, with the tick at the left and the
 * caption after it. The chart is asked for the colour at each paint, so a changed answer shows
 * when the row is next drawn.
 */
#include "controls/HeartMachineMenuStyle.h"

#include "controls/HeartMachine.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionMenuItem>

TChannelMenuStyle::TChannelMenuStyle(THeartMachine* chart) : m_chart(chart) {}

void TChannelMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    // The style option carries no action, so the entry is looked up by the row's centre;
    // separators and rows without an entry go to the base style.
    QAction* entry = (element == CE_MenuItem && item && menu) ? menu->actionAt(item->rect.center()) : nullptr;
    if (!entry || entry->isSeparator()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    const QRect r = item->rect;
    const bool selected = item->state & State_Selected;
    painter->save();
    painter->fillRect(r, item->palette.color(selected ? QPalette::Highlight : QPalette::Button));

    painter->setFont(item->font);
    // The action's data holds the channel number, stored there by AddValue.
    painter->setPen(m_chart->TraceColor(entry->data().toInt()));
    painter->drawText(QRect(r.left() + kCaptionLeft, r.top() + kCaptionTop, r.width(), r.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, entry->text());

    if (entry->isChecked()) {
        QPen tick(item->palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
        tick.setWidth(2);
        painter->setPen(tick);
        painter->setRenderHint(QPainter::Antialiasing, false);
        // The points span 1 to 9 pixels from the left edge, which keeps the tick clear of the
        // caption at 12.
        painter->drawPolyline(QPolygon({QPoint(r.left() + 1, r.top() + 9), QPoint(r.left() + 4, r.top() + 12),
                                        QPoint(r.left() + 9, r.top() + 6)}));
    }
    painter->restore();
}

QSize TChannelMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                          const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) return result;
    // The caption starts after the tick's column, so that column is added to
    // the caption's own width and its margin.
    const int textWidth = QFontMetrics(item->font).horizontalAdvance(item->text);
    // Only the width is replaced, the height stays the base style's: a caption 40 pixels wide
    // gives 12 + 40 + 10 = 62.
    result.setWidth(kCaptionLeft + textWidth + kCaptionRightMargin);
    return result;
}
