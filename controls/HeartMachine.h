#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class TChannelMenuStyle;

// A scrolling line chart of integer samples on up to 17 channels. Each channel
// keeps its last 100 samples; the newest enters at the right edge. All channels
// share one vertical scale from Min (fixed) to Max, which every AddValue resets
// to the highest stored sample plus a tenth of it. A right click opens a menu
// that shows or hides each channel's trace.
class THeartMachine : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHistoryLength = 100;
    static constexpr int kMaxChannel = 16;

    using TChannelHistory = std::array<std::int32_t, kHistoryLength>; // [0] oldest, [99] newest
    using TOnColorQuery = std::function<QColor(THeartMachine* Sender, int Index, QColor AColor)>;

    // The default colour of each channel; index = channel number.
    static QColor ChannelColor(int Index);

    explicit THeartMachine(QWidget* parent = nullptr);
    ~THeartMachine() override;

    QColor ColorBackground() const { return m_colorBackground; }
    void setColorBackground(const QColor& color);
    QColor ColorGrid() const { return m_colorGrid; }
    void setColorGrid(const QColor& color);
    std::uint8_t HGridCount() const { return m_hGridCount; }
    void setHGridCount(std::uint8_t count);
    std::int32_t Min() const { return m_min; }
    void setMin(std::int32_t value) { m_min = value; }
    std::int32_t Max() const { return m_max; }
    void setMax(std::int32_t value) { m_max = value; }
    std::uint8_t HTickCount() const { return m_hTickCount; }
    void setHTickCount(std::uint8_t count);
    QString Hint() const { return toolTip(); }
    void setHint(const QString& text) { setToolTip(text); }
    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool show) { m_showHint = show; }
    bool AppendValueToHint() const { return m_appendValueToHint; }
    void setAppendValueToHint(bool append) { m_appendValueToHint = append; }
    const TOnColorQuery& OnColorQuery() const { return m_onColorQuery; }
    void setOnColorQuery(TOnColorQuery query) { m_onColorQuery = std::move(query); }

    // Appends Value (raised to Min) to channel Index, names the channel Caption
    // in the menu, rescales and schedules a paint. Channels are introduced in
    // ascending order; an Index outside 0..16 or beyond the next free channel
    // is ignored.
    void AddValue(std::int32_t Index, std::int32_t Value, const QString& Caption);

    // Row of a value and value of a row, for the current height and scale.
    int ValueToPixel(std::int32_t value) const;
    std::int32_t PixelToValue(int y) const;

    // Draws the whole chart into the off-screen image.
    void Paint();
    const QImage& Buffer() const { return m_buffer; }

    int HighChannel() const { return m_highChannel; }
    const TChannelHistory& History(int Index) const { return m_history.at(Index); }
    bool ChannelVisible(int Index) const { return m_channelVisible.at(Index); }
    // The colour a channel is drawn in, after OnColorQuery.
    QColor TraceColor(int Index);
    std::int32_t HoverValue() const { return m_hoverValue; }
    // The text the hint shows at the moment.
    QString HintText() const;
    QMenu* ChannelMenu() const { return m_channelMenu.get(); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void Rescale();
    void ChannelMenuClick(QAction* entry);
    void DrawGrid(class QPainter& painter) const;
    void DrawTrace(class QPainter& painter, int Index);

    QColor m_colorBackground{Qt::black};
    QColor m_colorGrid{0, 128, 0};
    std::uint8_t m_hGridCount = 5;
    std::int32_t m_min = 1;
    std::int32_t m_max = 10;
    std::uint8_t m_hTickCount = 10;
    bool m_showHint = true;
    bool m_appendValueToHint = false;
    TOnColorQuery m_onColorQuery;

    std::vector<TChannelHistory> m_history;
    std::vector<bool> m_channelVisible;
    int m_highChannel = 0;
    std::int32_t m_hoverValue = 0;
    QImage m_buffer;
    // The style must outlive the menu that draws with it: declared first,
    // destroyed last. The menu is a child for its placement and font, but is
    // deleted here, before Qt would delete it after the style is gone.
    std::unique_ptr<TChannelMenuStyle> m_menuStyle;
    std::unique_ptr<QMenu> m_channelMenu;
};
