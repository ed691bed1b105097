#include "windows/AutoSizeLabel.h"

AutoSizeLabel::AutoSizeLabel(const QString& text, QWidget* parent, int x, int y) : QLabel(text, parent)
{
    // Texts come from the UPS too: never interpret them as markup.
    setTextFormat(Qt::PlainText);
    move(x, y);
    adjustSize();
}

void AutoSizeLabel::setText(const QString& text)
{
    // Most readings repeat from poll to poll; measuring the text again is the
    // dearest part of showing it.
    if (text == this->text()) return;
    QLabel::setText(text);
    adjustSize();
    if (m_rightAnchor >= 0) move(m_rightAnchor - width(), y());
}

void AutoSizeLabel::anchorRightAt(int x)
{
    m_rightAnchor = x;
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    move(m_rightAnchor - width(), y());
}
