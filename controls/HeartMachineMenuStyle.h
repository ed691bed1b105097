#pragma once

#include <QProxyStyle>

class THeartMachine;

// Draws the entries of a chart's channel menu: each caption in its channel's
// trace colour, with a hand-drawn tick for a visible channel. Everything else
// in the menu is left to the application style.
class TChannelMenuStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit TChannelMenuStyle(THeartMachine* chart);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;

    // Where the caption starts and the room kept after it.
    static constexpr int kCaptionLeft = 12;
    static constexpr int kCaptionTop = 3;
    static constexpr int kCaptionRightMargin = 10;

private:
    THeartMachine* m_chart;
};
