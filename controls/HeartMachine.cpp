#include "controls/HeartMachine.h"

#include "controls/HeartMachineMenuStyle.h"
#include "platform/Rounding.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::array<QRgb, THeartMachine::kMaxChannel + 1> kChannelPalette = {
    qRgb(255, 0, 0),     // 0 red
    qRgb(0, 255, 0),     // 1 lime
    qRgb(255, 255, 0),   // 2 yellow
    qRgb(0, 0, 255),     // 3 blue
    qRgb(255, 0, 255),   // 4 fuchsia
    qRgb(0, 255, 255),   // 5 aqua
    qRgb(192, 192, 192), // 6 silver
    qRgb(128, 128, 128), // 7 gray
    qRgb(255, 255, 255), // 8 white
    qRgb(128, 0, 0),     // 9 maroon
    qRgb(0, 128, 0),     // 10 green
    qRgb(128, 128, 0),   // 11 olive
    qRgb(0, 0, 128),     // 12 navy
    qRgb(128, 0, 128),   // 13 purple
    qRgb(0, 128, 128),   // 14 teal
    qRgb(128, 128, 128), // 15 gray
    qRgb(192, 192, 192), // 16 silver
};

// A sample far outside the scale (Max may be written lower than the data)
// still has to become a coordinate; this keeps the cast defined and is far
// enough off the picture that the visible part of a line keeps its slope.
constexpr double kFarOffPicture = 1.0e6;

std::int32_t ClampToInt32(double v)
{
    return static_cast<std::int32_t>(std::clamp(v, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

QColor THeartMachine::ChannelColor(int Index)
{
    if (Index < 0 || Index > kMaxChannel) return {};
    return QColor::fromRgb(kChannelPalette[std::size_t(Index)]);
}

THeartMachine::THeartMachine(QWidget* parent)
    : QWidget(parent), m_history(1, TChannelHistory{}), m_channelVisible(1, true),
      m_menuStyle(std::make_unique<TChannelMenuStyle>(this)), m_channelMenu(std::make_unique<QMenu>(this))
{
    // Every pixel is painted from the buffer, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(100, 100);
    m_channelMenu->setStyle(m_menuStyle.get());
    connect(m_channelMenu.get(), &QMenu::triggered, this, &THeartMachine::ChannelMenuClick);
}

THeartMachine::~THeartMachine() = default;

void THeartMachine::setColorBackground(const QColor& color)
{
    if (color == m_colorBackground) return;
    m_colorBackground = color;
    update();
}

void THeartMachine::setColorGrid(const QColor& color)
{
    if (color == m_colorGrid) return;
    m_colorGrid = color;
    update();
}

void THeartMachine::setHGridCount(std::uint8_t count)
{
    if (count == m_hGridCount) return;
    m_hGridCount = count;
    update();
}

void THeartMachine::setHTickCount(std::uint8_t count)
{
    if (count == m_hTickCount) return;
    m_hTickCount = count;
    update();
}

void THeartMachine::AddValue(std::int32_t Index, std::int32_t Value, const QString& Caption)
{
    // Beyond 16 there is no colour, and a skipped channel would have no menu
    // entry; such calls change nothing.
    if (Index < 0 || Index > kMaxChannel || Index > m_highChannel + 1) return;

    Value = std::max(Value, m_min);

    if (Index > m_highChannel) {
        m_highChannel = Index;
        m_history.emplace_back(); // value-initialised: 100 zeros
        m_channelVisible.push_back(true);
    }

    // Entries are found by channel, not by position: the first channel fed
    // need not be channel 0, and the menu still lists channels in order.
    QAction* entry = nullptr;
    QAction* before = nullptr;
    for (QAction* a : m_channelMenu->actions()) {
        const int tag = a->data().toInt();
        if (tag == Index) {
            entry = a;
            break;
        }
        if (tag > Index) {
            before = a;
            break;
        }
    }
    if (!entry) {
        entry = new QAction(Caption, m_channelMenu.get());
        entry->setData(Index);
        entry->setCheckable(true);
        entry->setChecked(m_channelVisible[std::size_t(Index)]);
        m_channelMenu->insertAction(before, entry);
    }
    entry->setText(Caption);

    TChannelHistory& samples = m_history[std::size_t(Index)];
    std::move(samples.begin() + 1, samples.end(), samples.begin());
    samples.back() = Value;

    Rescale();
    // A poll feeds several channels in a row; scheduling lets them share one
    // paint instead of drawing the whole chart once per sample.
    update();
}

void THeartMachine::Rescale()
{
    std::int64_t peak = m_min;
    for (const TChannelHistory& samples : m_history) // hidden channels count as well
        for (std::int32_t s : samples) peak = std::max<std::int64_t>(peak, s);
    // A tenth of the peak itself, not of the range: 25 gives 27, 35 gives 39.
    const std::int64_t headroom = RoundHalfEven(double(peak) / 10.0);
    m_max = ClampToInt32(double(peak + headroom));
}

int THeartMachine::ValueToPixel(std::int32_t value) const
{
    const double bottom = height() - 1;
    const double range = double(m_max) - double(m_min);
    // A flat or inverted scale (all samples 0 with Min 0) has no slope to
    // draw with; every sample then lies on the bottom row.
    if (range <= 0.0 || bottom <= 0.0) return std::max(0, height() - 1);
    const double y = bottom - bottom / range * (double(value) - double(m_min));
    return static_cast<int>(std::clamp(y, -kFarOffPicture, kFarOffPicture));
}

std::int32_t THeartMachine::PixelToValue(int y) const
{
    const double bottom = height() - 1;
    if (bottom <= 0.0) // a one-row chart: that row is the top
        return m_max;
    const double range = double(m_max) - double(m_min);
    return ClampToInt32(double(m_max) + double(m_min) - std::trunc(y / bottom * range + m_min));
}

QColor THeartMachine::TraceColor(int Index)
{
    const QColor base = ChannelColor(Index);
    return m_onColorQuery ? m_onColorQuery(this, Index, base) : base;
}

void THeartMachine::Paint()
{
    if (m_buffer.size() != size()) m_buffer = QImage(size(), QImage::Format_RGB32);
    if (m_buffer.isNull()) return;
    m_buffer.fill(m_colorBackground);

    QPainter painter(&m_buffer);
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawGrid(painter);
    for (int n = 0; n <= m_highChannel; ++n)
        if (m_channelVisible[std::size_t(n)]) DrawTrace(painter, n);
}

void THeartMachine::DrawGrid(QPainter& painter) const
{
    QPen pen(m_colorGrid);
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    const int w = width();
    const int h = height();

    // With fewer than two lines there is no spacing to divide.
    if (m_hGridCount >= 2) {
        const double step = double(h - 1) / (m_hGridCount - 1);
        for (int i = 0; i < m_hGridCount; ++i) {
            const int y = static_cast<int>(i * step);
            painter.drawLine(0, y, w, y);
        }
    }
    // The columns stand still; only the traces scroll.
    if (m_hTickCount >= 1) {
        const double step = double(w) / m_hTickCount;
        for (int j = m_hTickCount; j >= 0; --j) {
            const int x = static_cast<int>(j * step);
            painter.drawLine(x, 0, x, h);
        }
    }
}

void THeartMachine::DrawTrace(QPainter& painter, int Index)
{
    // HTickCount above 100 keeps its spacing but cannot show more than the
    // samples that are stored.
    const int shown = std::min<int>(m_hTickCount, kHistoryLength);
    if (shown == 0) return;
    QPen pen(TraceColor(Index));
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter.setPen(pen);

    const double step = double(width()) / m_hTickCount;
    const TChannelHistory& samples = m_history[std::size_t(Index)];
    QPolygon line;
    line.reserve(shown);
    for (int k = 0; k < shown; ++k)
        line << QPoint(static_cast<int>((m_hTickCount - k) * step),
                       ValueToPixel(samples[std::size_t(kHistoryLength - 1 - k)]));
    painter.drawPolyline(line);
    // Qt leaves out a polyline's end pixel when the last segment is a single
    // pixel long; the oldest sample shown must still be seen at its place.
    painter.drawPoint(line.back());
}

void THeartMachine::paintEvent(QPaintEvent*)
{
    Paint();
    QPainter(this).drawImage(0, 0, m_buffer);
}

QString THeartMachine::HintText() const
{
    if (!m_appendValueToHint) return Hint();
    if (Hint().isEmpty()) return QStringLiteral("Value=%1").arg(m_hoverValue);
    return QStringLiteral("%1(Value=%2)").arg(Hint()).arg(m_hoverValue);
}

bool THeartMachine::event(QEvent* e)
{
    // Each chart answers for its own hint, so two charts never show each
    // other's value and nothing is left behind when a chart goes.
    if (e->type() == QEvent::ToolTip) {
        const QString text = m_showHint ? HintText() : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}

void THeartMachine::mouseMoveEvent(QMouseEvent* e)
{
    if (m_showHint && m_appendValueToHint) {
        m_hoverValue = PixelToValue(e->position().toPoint().y());
        // A hint already on screen follows the pointer's value at once.
        if (QToolTip::isVisible() && underMouse())
            QToolTip::showText(e->globalPosition().toPoint(), HintText(), this);
    }
    QWidget::mouseMoveEvent(e);
}

void THeartMachine::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_channelMenu->isEmpty()) m_channelMenu->popup(e->globalPos());
}

void THeartMachine::ChannelMenuClick(QAction* entry)
{
    const int n = entry->data().toInt();
    if (n < 0 || n > m_highChannel) return;
    // The scale stays: a hidden channel still counts for Max.
    m_channelVisible[std::size_t(n)] = !m_channelVisible[std::size_t(n)];
    entry->setChecked(m_channelVisible[std::size_t(n)]);
    update();
}
