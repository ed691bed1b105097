#include "controls/AnalogMeter.h"
#include "controls/DesignFont.h"

#include "controls/AnalogMeterColors.h"
#include "controls/AnalogMeterFormat.h"
#include "platform/ControlTrim.h"
#include "platform/Rounding.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

using namespace MeterColor;

namespace {

constexpr int kMinAngularRange = 10;
constexpr int kMaxAngularRange = 360;
constexpr int kMaxTickCount = 100;
constexpr int kMaxPercent = 100;
constexpr int kMaxVertAdj = 30;
constexpr int kZonePenWidth = 2;
constexpr int kShadowPenWidth = 3;

template <typename T>
bool Assign(T& field, const T& value)
{
    if (field == value) return false;
    field = value;
    return true;
}

QFont WithoutAntialiasing(QFont face)
{
    face.setStyleStrategy(QFont::NoAntialias);
    return face;
}

QPen GdiPen(const QColor& color, int width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The pixels an ellipse with the bounding box (l, t)-(r, b), right and bottom
// exclusive, covers; nothing for an empty box.
bool EllipseBox(int l, int t, int r, int b, QRect& box)
{
    if (r - l < 2 || b - t < 2) return false;
    box = QRect(l, t, r - l - 1, b - t - 1);
    return true;
}

// Qt measures arc angles counterclockwise from 3 o'clock on the circle the
// ellipse is squeezed from; the angle of the ray through a point of the
// ellipse follows from its offset scaled back onto that circle.
double ArcAngleOf(QPoint offset, int rx, int ry)
{
    return std::atan2(-offset.y() / static_cast<double>(ry), offset.x() / static_cast<double>(rx)) * 180.0 /
           std::numbers::pi;
}

// Sweep, counterclockwise on the screen, from the ray through `from` to the
// ray through `to`. `extent` is the sweep the scale angles ask for: it tells a
// full turn from no turn when the two rays coincide, and catches a sweep that
// went the long way round because the end points were rounded past each other.
double ArcSweep(QPoint from, QPoint to, int rx, int ry, double extent)
{
    if (!(extent > 0)) return 0;
    double sweep = std::fmod(ArcAngleOf(to, rx, ry) - ArcAngleOf(from, rx, ry) + 720.0, 360.0);
    if (extent >= 359.5 && sweep < 0.5) return 360.0;
    if (sweep - extent > 180.0) return 0;
    return sweep;
}

struct TEllipse {
    int CenterX;
    int CenterY;
    int RadiusX;
    int RadiusY;

    bool Box(QRect& box) const
    {
        if (RadiusX <= 0 || RadiusY <= 0) return false;
        return EllipseBox(CenterX - RadiusX, CenterY - RadiusY, CenterX + RadiusX, CenterY + RadiusY, box);
    }
};

void DrawPie(QPainter& p, const TEllipse& e, QPoint from, QPoint to, double extent)
{
    QRect box;
    if (!e.Box(box)) return;
    const double sweep = ArcSweep(from, to, e.RadiusX, e.RadiusY, extent);
    if (sweep <= 0) return;
    if (sweep >= 360.0) {
        p.drawEllipse(box);
        return;
    }
    p.drawPie(box, qRound(ArcAngleOf(from, e.RadiusX, e.RadiusY) * 16), qRound(sweep * 16));
}

void DrawArc(QPainter& p, const TEllipse& e, QPoint from, QPoint to, double extent)
{
    QRect box;
    if (!e.Box(box)) return;
    const double sweep = ArcSweep(from, to, e.RadiusX, e.RadiusY, extent);
    if (sweep <= 0) return;
    p.drawArc(box, qRound(ArcAngleOf(from, e.RadiusX, e.RadiusY) * 16), qRound(sweep * 16));
}

// Line-to leaves out its end point. Qt draws both ends of a thin line (and a
// flat cap drops whichever end comes last in its own drawing order), so a thin
// line is drawn up to the pixel before its end instead; a wider pen ends in a
// round cap over the end point either way.
void DrawLineTo(QPainter& p, QPoint from, QPoint to)
{
    if (p.pen().width() > 1) {
        p.drawLine(from, to);
        return;
    }
    const QPoint d = to - from;
    if (d.isNull()) return;
    QPoint last;
    if (std::abs(d.x()) >= std::abs(d.y())) {
        const int x = to.x() - (d.x() > 0 ? 1 : -1);
        last = {x, from.y() + RoundHalfEven(static_cast<double>(d.y()) * (x - from.x()) / d.x())};
    } else {
        const int y = to.y() - (d.y() > 0 ? 1 : -1);
        last = {from.x() + RoundHalfEven(static_cast<double>(d.x()) * (y - from.y()) / d.y()), y};
    }
    p.drawLine(from, last);
}

void DrawTextAt(QPainter& p, int left, int top, const QString& text)
{
    p.drawText(QRect(left, top, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
               text);
}

QPainter* BeginPainter(QPainter& painter, QImage& image)
{
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    return &painter;
}

} // namespace

TAnalogMeter::TAnalogMeter(QWidget* parent)
    : QWidget(parent), m_lowZoneColor(clYellow), m_okZoneColor(cl3DLight), m_highZoneColor(clRed),
      m_tickColor(clBlack), m_color(clBtnFace)
{
    const QFont face = DesignFont();
    m_font = {face, clBlack};
    m_maskFont = face;
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kDefaultWidth, kDefaultHeight);
}

TAnalogMeter::~TAnalogMeter() = default;

// ---------------------------------------------------------------- scale

void TAnalogMeter::setMin(float x)
{
    if (std::isnan(x) || std::isinf(x)) return;
    // On a log scale the clamp to 1.0 comes before Max is lifted, so that a
    // range ending below 1.0 cannot be left with Min above Max.
    if (m_logScale && !(x > 0)) x = 1.0f;
    if (x > m_max) m_max = x;
    if (x == m_min) return;
    const std::uint8_t lowPercent = LowZone();
    const std::uint8_t highPercent = HighZone();
    m_min = x;
    KeepValueInRange();
    setLowZone(lowPercent);
    setHighZone(highPercent);
}

void TAnalogMeter::setMax(float x)
{
    if (std::isnan(x) || std::isinf(x)) return;
    // The log clamp comes before Min is lowered, so Min never ends at or
    // below 0 on a log scale.
    if (m_logScale && !(x > 0)) x = 1.0f;
    if (x < m_min) m_min = x;
    if (x == m_max) return;
    const std::uint8_t lowPercent = LowZone();
    const std::uint8_t highPercent = HighZone();
    m_max = x;
    KeepValueInRange();
    setLowZone(lowPercent);
    setHighZone(highPercent);
}

void TAnalogMeter::setValue(float x)
{
    if (std::isnan(x)) return;
    if (x < m_min) x = m_min;
    if (x > m_max) x = m_max;
    // A gauge without a reading takes any value, even the Min it is parked at.
    if (m_hasValue && x == m_value) return;
    const bool hadValue = m_hasValue;
    m_hasValue = true;
    m_oldValue = m_value;
    m_value = x;
    RaiseIf(m_onChange);
    PartialRedraw();
    if (!m_enableZoneEvents || !hadValue) return;

    const float oldValue = m_oldValue;
    const float newValue = m_value;
    const float low = m_lowZoneValue;
    const float high = m_highZoneValue;
    // A change raises at most one zone event: the outer boundary wins when
    // both are crossed and its handler is set.
    const bool riseHigh = m_onRiseAboveHigh && oldValue < high && newValue >= high;
    const bool fallLow = m_onFallBelowLow && oldValue >= low && newValue < low;
    if (fallLow) RaiseIf(m_onFallBelowLow);
    if (riseHigh) RaiseIf(m_onRiseAboveHigh);
    if (fallLow || riseHigh) return;
    if (oldValue >= high && newValue < high) RaiseIf(m_onFallBelowHigh);
    if (oldValue < low && newValue >= low) RaiseIf(m_onRiseAboveLow);
}

void TAnalogMeter::clearValue()
{
    if (!m_hasValue) return;
    m_hasValue = false;
    // The old value is the text shown last: the next drawing erases it.
    m_oldValue = m_value;
    m_value = m_min;
    RaiseIf(m_onChange);
    PartialRedraw();
}

// After a range change: a reading is pulled into the new range, a gauge
// without one stays parked at Min.
void TAnalogMeter::KeepValueInRange()
{
    if (!m_hasValue)
        m_value = m_min;
    else if (m_value < m_min)
        setValue(m_min);
    else if (m_value > m_max)
        setValue(m_max);
}

void TAnalogMeter::setLogScale(bool on)
{
    if (on) {
        if (!(m_min > 0)) m_min = 1.0f;
        // A range that ended at or below 0 would otherwise end below Min.
        if (m_max < m_min) m_max = m_min;
        KeepValueInRange();
    }
    if (Assign(m_logScale, on)) FullRedraw();
}

void TAnalogMeter::setAngularRange(std::int32_t degrees)
{
    degrees = std::clamp(degrees, kMinAngularRange, kMaxAngularRange);
    if (!Assign(m_angularRange, degrees)) return;
    m_startAngle = static_cast<float>((360.0 - degrees) / 2.0);
    CalcGeometry();
    FullRedraw();
}

// ---------------------------------------------------------------- ticks and texts

void TAnalogMeter::setTickCount(std::uint8_t count)
{
    if (count > kMaxTickCount) count = kMaxTickCount;
    if (Assign(m_tickCount, count)) PartialRedraw();
}

void TAnalogMeter::setTickPrecision(std::uint8_t digits)
{
    if (Assign(m_tickPrecision, digits)) PartialRedraw();
}

void TAnalogMeter::setTickDigits(std::uint8_t decimals)
{
    if (Assign(m_tickDigits, decimals)) PartialRedraw();
}

void TAnalogMeter::setTickValAbbr(bool on)
{
    if (Assign(m_tickValAbbr, on)) FullRedraw();
}

void TAnalogMeter::setValuePrecision(std::uint8_t digits)
{
    if (Assign(m_valuePrecision, digits)) FullRedraw();
}

void TAnalogMeter::setValueDigits(std::uint8_t decimals)
{
    if (Assign(m_valueDigits, decimals)) FullRedraw();
}

// ---------------------------------------------------------------- zones

std::uint8_t TAnalogMeter::PercentOfRange(float zoneValue) const
{
    if (m_max == m_min) return 0;
    const double percent =
        (static_cast<double>(zoneValue) - m_min) * 100.0 / (static_cast<double>(m_max) - m_min);
    // A zone value left below Min by turning the log scale on counts as 0 %,
    // not as a wrapped-around byte that would throw the zone to the far end.
    return static_cast<std::uint8_t>(std::clamp(RoundHalfEven(percent), 0, kMaxPercent));
}

void TAnalogMeter::setLowZone(std::uint8_t percent)
{
    if (percent > kMaxPercent) percent = kMaxPercent;
    setLowZoneValue(static_cast<float>(m_min + (static_cast<double>(m_max) - m_min) * percent / 100.0));
}

void TAnalogMeter::setHighZone(std::uint8_t percent)
{
    if (percent > kMaxPercent) percent = kMaxPercent;
    setHighZoneValue(static_cast<float>(m_min + (static_cast<double>(m_max) - m_min) * percent / 100.0));
}

void TAnalogMeter::setLowZoneValue(float x)
{
    if (std::isnan(x)) return;
    if (x > m_max) x = m_max;
    if (x < m_min) x = m_min;
    if (x > m_highZoneValue) m_highZoneValue = x;
    const float old = m_lowZoneValue;
    m_lowZoneValue = x;
    FullRedraw();
    if (!m_enableZoneEvents || !m_hasValue) return;
    const float v = m_value;
    if (m_onFallBelowLow && v >= old && v < x) RaiseIf(m_onFallBelowLow);
    if (m_onRiseAboveLow && v < old && v >= x) RaiseIf(m_onRiseAboveLow);
}

void TAnalogMeter::setHighZoneValue(float x)
{
    if (std::isnan(x)) return;
    if (x > m_max) x = m_max;
    if (x < m_min) x = m_min;
    if (x < m_lowZoneValue) m_lowZoneValue = x;
    const float old = m_highZoneValue;
    m_highZoneValue = x;
    FullRedraw();
    if (!m_enableZoneEvents || !m_hasValue) return;
    const float v = m_value;
    if (m_onFallBelowHigh && v >= old && v < x) RaiseIf(m_onFallBelowHigh);
    if (m_onRiseAboveHigh && v < old && v >= x) RaiseIf(m_onRiseAboveHigh);
}

void TAnalogMeter::setLowZoneColor(const QColor& color)
{
    if (Assign(m_lowZoneColor, color)) FullRedraw();
}

void TAnalogMeter::setOKZoneColor(const QColor& color)
{
    if (Assign(m_okZoneColor, color)) FullRedraw();
}

void TAnalogMeter::setHighZoneColor(const QColor& color)
{
    if (Assign(m_highZoneColor, color)) FullRedraw();
}

void TAnalogMeter::setTransparentZones(bool on)
{
    if (Assign(m_transparentZones, on)) FullRedraw();
}

// ---------------------------------------------------------------- what is drawn, look

void TAnalogMeter::setShowZones(bool on)
{
    if (Assign(m_showZones, on)) FullRedraw();
}

void TAnalogMeter::setShowTicks(bool on)
{
    if (Assign(m_showTicks, on)) FullRedraw();
}

void TAnalogMeter::setShowTicksScale(bool on)
{
    if (Assign(m_showTicksScale, on)) FullRedraw();
}

void TAnalogMeter::setShowValue(bool on)
{
    if (Assign(m_showValue, on)) FullRedraw();
}

void TAnalogMeter::setShowFrame(bool on)
{
    if (Assign(m_showFrame, on)) FullRedraw();
}

void TAnalogMeter::setTickColor(const QColor& color)
{
    if (Assign(m_tickColor, color)) PartialRedraw();
}

void TAnalogMeter::setKnobSize(std::uint8_t size)
{
    if (Assign(m_knobSize, size)) PartialRedraw();
}

void TAnalogMeter::setNeedleWidth(std::uint8_t width)
{
    if (Assign(m_needleWidth, width)) PartialRedraw();
}

void TAnalogMeter::setCaption(const QString& text)
{
    if (Assign(m_caption, TrimControl(text))) PartialRedraw();
}

void TAnalogMeter::setCaptionPosition(TCaptionPos position)
{
    if (Assign(m_captionPosition, position)) FullRedraw();
}

void TAnalogMeter::setCaptionVertAdj(std::int8_t pixels)
{
    if (pixels < -kMaxVertAdj || pixels > kMaxVertAdj) return;
    if (Assign(m_captionVertAdj, pixels)) FullRedraw();
}

void TAnalogMeter::setValueVertAdj(std::int8_t pixels)
{
    if (pixels < -kMaxVertAdj || pixels > kMaxVertAdj) return;
    if (Assign(m_valueVertAdj, pixels)) FullRedraw();
}

void TAnalogMeter::setColor(const QColor& color)
{
    if (Assign(m_color, color)) FullRedraw();
}

void TAnalogMeter::setFont(const TMeterFont& font)
{
    if (&font == &m_font) return;
    m_font = font;
    m_maskFont = font.Face;
    m_textHeight = QFontMetrics(DrawingFace()).height();
    // The dial leaves room for the value text, so a new text height moves it;
    // a moved dial needs its ring drawn again, texts shown or not.
    const TMeterGeometry before = m_geometry;
    CalcGeometry();
    if (m_showValue || m_showTicksScale || !m_caption.isEmpty() || !(m_geometry == before)) FullRedraw();
}

// ---------------------------------------------------------------- background

void TAnalogMeter::setBackGround(const QImage& picture)
{
    m_backGround = picture.convertToFormat(QImage::Format_RGB32);
    FullRedraw();
}

void TAnalogMeter::setShowBackground(bool on)
{
    if (Assign(m_showBackground, on)) FullRedraw();
}

void TAnalogMeter::setBackGroundLeft(std::int32_t x)
{
    if (Assign(m_backGroundLeft, x) && m_showBackground) FullRedraw();
}

void TAnalogMeter::setBackGroundTop(std::int32_t y)
{
    if (Assign(m_backGroundTop, y) && m_showBackground) FullRedraw();
}

// ---------------------------------------------------------------- mapping

float TAnalogMeter::ValueToAngle(float v) const
{
    if (m_max == m_min) return 0.0f;
    return static_cast<float>((static_cast<double>(v) - m_min) * m_angularRange /
                                  (static_cast<double>(m_max) - m_min) +
                              m_startAngle);
}

float TAnalogMeter::LogValueToAngle(float v) const
{
    if (m_max == m_min) return 0.0f;
    // The logarithm needs positive values; a zone value left at or below 0
    // belongs at the start of the scale.
    if (!(m_min > 0) || !(m_max > 0) || !(v > 0)) return m_startAngle;
    return static_cast<float>(std::log10(static_cast<double>(v) / m_min) * m_angularRange /
                                  std::log10(static_cast<double>(m_max) / m_min) +
                              m_startAngle);
}

float TAnalogMeter::AngleOf(float v) const { return m_logScale ? LogValueToAngle(v) : ValueToAngle(v); }

float TAnalogMeter::ScaleAngle(float v) const
{
    const float angle = AngleOf(v);
    if (m_max == m_min) return angle;
    // Zone values below Min on a log scale map before the scale start; they
    // are drawn at the start.
    const float end = static_cast<float>(static_cast<double>(m_startAngle) + m_angularRange);
    if (!(angle >= m_startAngle)) return m_startAngle;
    return angle > end ? end : angle;
}

QString TAnalogMeter::FormatTickValue(double v) const
{
    return MeterTickText(v, m_tickValAbbr, m_tickPrecision, m_tickDigits);
}

// ---------------------------------------------------------------- computed state

TMeterGeometry TAnalogMeter::DialGeometry()
{
    EnsureSized();
    return m_geometry;
}

int TAnalogMeter::KnobRadius() const { return m_knobSize * (width() + height()) / 400; }

int TAnalogMeter::ValueTextTop() const
{
    return height() - m_geometry.Margin - m_textHeight - 1 + m_valueVertAdj;
}

QColor TAnalogMeter::KnobColor() const
{
    if (!m_hasValue) return clNoReading;
    if (m_lowZoneValue > m_min && m_value <= m_lowZoneValue) return m_lowZoneColor;
    if (m_highZoneValue < m_max && m_value >= m_highZoneValue) return m_highZoneColor;
    return m_okZoneColor;
}

QList<TAnalogMeter::TTickLabel> TAnalogMeter::TickLabels()
{
    EnsureSized();
    return LayoutTickLabels();
}

const QImage& TAnalogMeter::Drawing()
{
    EnsureSized();
    return m_drawing;
}

const QImage& TAnalogMeter::Mask()
{
    EnsureSized();
    return m_mask;
}

const QImage& TAnalogMeter::ScreenImage()
{
    EnsureSized();
    return m_showBackground ? m_composite : m_drawing;
}

// ---------------------------------------------------------------- size and redraw

bool TAnalogMeter::event(QEvent* e)
{
    // Without ShowHint the hint stays unshown.
    if (e->type() == QEvent::ToolTip && !m_showHint) {
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}

void TAnalogMeter::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    EnsureSized();
}

// Qt delivers the resize of a hidden widget only when it is shown, so the
// pictures follow the widget's size whenever someone needs them.
bool TAnalogMeter::EnsureSized()
{
    if (m_drawing.size() == size()) return false;
    SizeChanged();
    return true;
}

void TAnalogMeter::SizeChanged()
{
    // The minimum size keeps the widget at 52 x 37 or more.
    RaiseIf(m_onResize);
    CalcGeometry();
    // The background picture is kept whole: cropping it to every size would
    // lose what a later, larger size would show again.
    const QSize s = size();
    m_drawing = QImage(s, QImage::Format_RGB32);
    m_mask = QImage(s, QImage::Format_RGB32);
    m_invMask = QImage(s, QImage::Format_RGB32);
    m_composite = QImage(s, QImage::Format_RGB32);
    DrawStatic();
    DrawDynamic();
    Paint();
}

void TAnalogMeter::CalcGeometry()
{
    m_geometry = ::CalcGeometry(width(), height(), m_textHeight, m_startAngle);
}

void TAnalogMeter::PartialRedraw()
{
    if (EnsureSized()) return;
    DrawDynamic();
    Paint();
}

void TAnalogMeter::FullRedraw() { Redraw(); }

void TAnalogMeter::Redraw()
{
    if (EnsureSized()) return;
    DrawStatic();
    DrawDynamic();
    Paint();
}

void TAnalogMeter::Paint()
{
    if (m_showBackground) {
        m_invMask = m_mask;
        m_invMask.invertPixels();
        m_composite.fill(m_color);
        QPainter p(&m_composite);
        p.drawImage(QPoint(m_backGroundLeft, m_backGroundTop), m_backGround, QRect(0, 0, width(), height()));
        // Clear the gauge's own pixels from the picture, keep only those in
        // the drawing, and lay one over the other.
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p.drawImage(0, 0, m_invMask);
        p.end();
        QPainter d(&m_drawing);
        d.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        d.drawImage(0, 0, m_mask);
        d.end();
        QPainter c(&m_composite);
        c.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        c.drawImage(0, 0, m_drawing);
    }
    update();
}

void TAnalogMeter::paintEvent(QPaintEvent*)
{
    EnsureSized();
    QPainter p(this);
    p.drawImage(0, 0, m_showBackground ? m_composite : m_drawing);
}

void TAnalogMeter::RaiseIf(const TNotifyEvent& handler)
{
    if (handler) handler(this);
}

// ---------------------------------------------------------------- layers

QColor TAnalogMeter::ZoneOutlineColor() const { return m_color == clBtnShadow ? cl3DLight : clBtnShadow; }

QFont TAnalogMeter::DrawingFace() const { return WithoutAntialiasing(m_font.Face); }

QFont TAnalogMeter::MaskFace() const { return WithoutAntialiasing(m_maskFont); }

void TAnalogMeter::DrawStatic()
{
    ++m_staticDraws;
    QPainter drawing;
    QPainter maskPainter;
    QPainter& p = *BeginPainter(drawing, m_drawing);
    QPainter* mask = m_showBackground ? BeginPainter(maskPainter, m_mask) : nullptr;

    p.fillRect(m_drawing.rect(), m_color);
    if (mask) mask->fillRect(m_mask.rect(), clBlack);
    if (m_showZones) DrawZoneRing(p, mask);
}

void TAnalogMeter::DrawZoneRing(QPainter& p, QPainter* mask)
{
    const TMeterGeometry& g = m_geometry;
    const TEllipse outer{g.CenterX, g.CenterY, g.ScaleRadiusX, g.ScaleRadiusY};
    const TEllipse inner{g.CenterX, g.CenterY, g.DialRadiusX, g.DialRadiusY};
    const double start = m_startAngle;
    const double end = start + m_angularRange;
    const double lowAngle = ScaleAngle(m_lowZoneValue);
    const double highAngle = ScaleAngle(m_highZoneValue);
    const QPoint startPoint = EllipsePoint(outer.RadiusX, outer.RadiusY, start);
    const QPoint endPoint(-startPoint.x(), startPoint.y());
    const QPoint lowPoint = EllipsePoint(outer.RadiusX, outer.RadiusY, lowAngle);
    const QPoint highPoint = EllipsePoint(outer.RadiusX, outer.RadiusY, highAngle);
    const bool hasLow = m_lowZoneValue > m_min;
    const bool hasOK = m_highZoneValue > m_lowZoneValue;
    const bool hasHigh = m_highZoneValue < m_max;

    const auto pies = [&](QPainter& painter, const QColor& low, const QColor& ok, const QColor& high) {
        if (hasLow) {
            painter.setBrush(low);
            DrawPie(painter, outer, lowPoint, startPoint, lowAngle - start);
        }
        if (hasOK) {
            painter.setBrush(ok);
            DrawPie(painter, outer, highPoint, lowPoint, highAngle - lowAngle);
        }
        if (hasHigh) {
            painter.setBrush(high);
            DrawPie(painter, outer, endPoint, highPoint, end - highAngle);
        }
    };

    p.setPen(GdiPen(ZoneOutlineColor(), kZonePenWidth));
    if (m_transparentZones)
        pies(p, m_color, m_color, m_color);
    else
        pies(p, m_lowZoneColor, m_okZoneColor, m_highZoneColor);

    if (mask) {
        const QColor fill = m_transparentZones ? clBlack : clWhite;
        mask->setPen(GdiPen(clWhite, kZonePenWidth));
        pies(*mask, fill, fill, fill);
        mask->setBrush(Qt::NoBrush);
        DrawArc(*mask, inner, endPoint, startPoint, m_angularRange);
    }
}

void TAnalogMeter::DrawDynamic()
{
    ++m_dynamicDraws;
    QPainter drawing;
    QPainter maskPainter;
    QPainter& p = *BeginPainter(drawing, m_drawing);
    QPainter* mask = m_showBackground ? BeginPainter(maskPainter, m_mask) : nullptr;
    p.setFont(DrawingFace());
    if (mask) mask->setFont(MaskFace());

    DrawDialFace(p, mask);
    if (m_showTicks && m_tickCount > 1) DrawTicks(p, mask);
    if (m_showTicksScale && m_tickCount > 1) DrawTickLabels(p, mask);
    if (!m_caption.isEmpty()) DrawCaption(p, mask);
    // Overdrawing the previous value text in the dial colour erases the part
    // of it that lies below the dial face.
    if (m_showValue) DrawValueText(p, mask, m_oldValue, m_color, clBlack);
    DrawNeedleAndKnob(p, mask);
    if (m_showValue && m_hasValue) DrawValueText(p, mask, m_value, m_font.Color, clWhite);
    if (m_showFrame) DrawFrame(p, mask);
}

void TAnalogMeter::DrawDialFace(QPainter& p, QPainter* mask)
{
    const TMeterGeometry& g = m_geometry;
    const TEllipse inner{g.CenterX, g.CenterY, g.DialRadiusX, g.DialRadiusY};
    if (m_showZones) {
        // The inner edge of the zone ring, over the top of the dial.
        const QPoint startPoint = EllipsePoint(g.ScaleRadiusX, g.ScaleRadiusY, m_startAngle);
        const QPoint endPoint(-startPoint.x(), startPoint.y());
        p.setPen(GdiPen(ZoneOutlineColor(), kZonePenWidth));
        p.setBrush(Qt::NoBrush);
        DrawArc(p, inner, endPoint, startPoint, m_angularRange);
    }
    QRect face;
    if (!EllipseBox(g.CenterX - g.DialRadiusX + 2, g.CenterY - g.DialRadiusY + 2,
                    g.CenterX + g.DialRadiusX - 2, g.CenterY + g.DialRadiusY - 2, face))
        return;
    p.setPen(GdiPen(m_color, kZonePenWidth));
    p.setBrush(m_color);
    p.drawEllipse(face);
    if (mask) {
        mask->setPen(GdiPen(clBlack, kZonePenWidth));
        mask->setBrush(clBlack);
        mask->drawEllipse(face);
    }
}

void TAnalogMeter::DrawTicks(QPainter& p, QPainter* mask)
{
    const TMeterGeometry& g = m_geometry;
    const int tickLength = (width() + height()) / 35;
    const QPoint centre(g.CenterX, g.CenterY);
    p.setPen(GdiPen(m_tickColor, 1));
    if (mask) mask->setPen(GdiPen(clWhite, 1));
    const int last = m_tickCount - 1;
    for (int i = 0; i <= last; ++i) {
        const double angle =
            ValueToAngle(static_cast<float>(m_min + (static_cast<double>(m_max) - m_min) * i / last));
        const QPoint from = centre + EllipsePoint(g.DialRadiusX, g.DialRadiusY, angle);
        const QPoint to =
            centre + EllipsePoint(g.DialRadiusX - tickLength, g.DialRadiusY - tickLength, angle);
        DrawLineTo(p, from, to);
        if (mask) DrawLineTo(*mask, from, to);
    }
}

QList<TAnalogMeter::TTickLabel> TAnalogMeter::LayoutTickLabels() const
{
    QList<TTickLabel> labels;
    if (m_tickCount <= 1) return labels;
    const TMeterGeometry& g = m_geometry;
    const int tickLength = (width() + height()) / 35;
    const QFontMetrics metrics(DrawingFace());
    const int last = m_tickCount - 1;
    for (int i = 0; i <= last; ++i) {
        const double fraction = static_cast<double>(i) / last;
        const double linear = m_min + (static_cast<double>(m_max) - m_min) * fraction;
        const double v = m_logScale ? m_min * std::pow(static_cast<double>(m_max) / m_min, fraction) : linear;
        const float a = ValueToAngle(static_cast<float>(linear));
        const QPoint anchor = QPoint(g.CenterX, g.CenterY) +
                              EllipsePoint(g.DialRadiusX - tickLength, g.DialRadiusY - tickLength, a);
        const QString text = FormatTickValue(v);
        const int w = metrics.horizontalAdvance(text);
        const int h = metrics.height();
        // The anchor slides along the label box's edge as the angle grows, so
        // each label lies on the inner side of its tick.
        int left;
        int top;
        if (a <= 45) {
            const float f = static_cast<float>((45.0 - a) / 90.0);
            left = anchor.x() - static_cast<int>(w * f);
            top = anchor.y() - h;
        } else if (a < 135) {
            const float f = static_cast<float>(1.0 - (a - 45.0) / 90.0);
            left = anchor.x();
            top = anchor.y() - static_cast<int>(h * f);
        } else if (a <= 225) {
            const float f = static_cast<float>((a - 135.0) / 90.0);
            left = anchor.x() - static_cast<int>(w * f);
            top = anchor.y();
        } else if (a < 315) {
            const float f = static_cast<float>((a - 225.0) / 90.0);
            left = anchor.x() - w;
            top = anchor.y() - static_cast<int>(h * f);
        } else {
            const float f = static_cast<float>(1.0 - (a - 315.0) / 90.0);
            left = anchor.x() - static_cast<int>(w * f);
            top = anchor.y() - h;
        }
        labels.append({text, QRect(left, top, w, h)});
    }
    return labels;
}

void TAnalogMeter::DrawTickLabels(QPainter& p, QPainter* mask)
{
    p.setPen(m_tickColor);
    p.setBrush(Qt::NoBrush);
    if (mask) mask->setPen(clWhite);
    for (const TTickLabel& label : LayoutTickLabels()) {
        DrawTextAt(p, label.Box.left(), label.Box.top(), label.Text);
        if (mask) DrawTextAt(*mask, label.Box.left(), label.Box.top(), label.Text);
    }
}

void TAnalogMeter::DrawCaption(QPainter& p, QPainter* mask)
{
    const TMeterGeometry& g = m_geometry;
    const QFontMetrics metrics(DrawingFace());
    const int cw = metrics.horizontalAdvance(m_caption);
    const int ch = metrics.height();
    const int left = g.CenterX - cw / 2;
    int top;
    if (m_captionPosition == TCaptionPos::cpTop) {
        // Halfway between the top of the dial face and a margin above the centre.
        top = ((g.CenterY - g.Margin) + (g.CenterY - g.DialRadiusY - 1)) / 2 + m_captionVertAdj;
    } else {
        const int ringWidth = g.ScaleRadiusY - g.DialRadiusY;
        top = ((g.Margin + g.CenterY) + (height() - m_textHeight - 2 - ringWidth)) / 2 + m_captionVertAdj -
              ch / 2;
    }
    const QRect box(left, top, cw, ch);
    p.fillRect(box, m_color);
    p.setPen(m_font.Color);
    DrawTextAt(p, left, top, m_caption);
    if (mask) {
        mask->fillRect(box, clBlack);
        mask->setPen(clWhite);
        DrawTextAt(*mask, left, top, m_caption);
    }
}

QRect TAnalogMeter::ValueTextBox(const QString& text) const
{
    const QFontMetrics metrics(DrawingFace());
    const int w = metrics.horizontalAdvance(text);
    return QRect(m_geometry.CenterX - w / 2, ValueTextTop(), w, metrics.height());
}

void TAnalogMeter::DrawValueText(QPainter& p, QPainter* mask, float value, const QColor& color,
                                 const QColor& maskColor)
{
    const QString text = MeterFixedText(value, m_valuePrecision, m_valueDigits);
    const QRect box = ValueTextBox(text);
    p.setPen(color);
    DrawTextAt(p, box.left(), box.top(), text);
    if (mask) {
        mask->setPen(maskColor);
        DrawTextAt(*mask, box.left(), box.top(), text);
    }
}

void TAnalogMeter::DrawNeedleAndKnob(QPainter& p, QPainter* mask)
{
    const TMeterGeometry& g = m_geometry;
    const QPoint centre(g.CenterX, g.CenterY);
    const int needleInset = m_needleWidth + 1;
    const QPoint tip =
        centre + EllipsePoint(g.DialRadiusX - needleInset, g.DialRadiusY - needleInset, ScaleAngle(m_value));
    const int kr = KnobRadius();
    QRect shadow;
    QRect knob;
    const bool hasShadow =
        EllipseBox(g.CenterX - kr + 1, g.CenterY - kr, g.CenterX + kr + 1, g.CenterY + kr, shadow);
    const bool hasKnob = EllipseBox(g.CenterX - kr, g.CenterY - kr, g.CenterX + kr, g.CenterY + kr, knob);
    const QColor knobColor = KnobColor();

    const auto draw = [&](QPainter& painter, const QColor& needle, const QColor& ring, const QColor& fill) {
        painter.setPen(GdiPen(needle, m_needleWidth));
        DrawLineTo(painter, centre, tip);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(GdiPen(ring, kShadowPenWidth));
        if (hasShadow) painter.drawEllipse(shadow);
        painter.setPen(GdiPen(fill, 1));
        painter.setBrush(fill);
        if (hasKnob) painter.drawEllipse(knob);
    };
    draw(p, m_hasValue ? m_tickColor : clNoReading, clBtnShadow, knobColor);
    if (mask) draw(*mask, clWhite, clWhite, clWhite);
}

void TAnalogMeter::DrawFrame(QPainter& p, QPainter* mask)
{
    // Shadow down the left and along the top, highlight down the right and
    // back along the bottom; each line stops one pixel short of its end.
    const int w = width();
    const int h = height();
    const auto draw = [&](QPainter& painter, const QColor& shadow, const QColor& highlight) {
        painter.fillRect(QRect(0, 1, 1, h - 1), shadow);
        painter.fillRect(QRect(0, 0, w - 1, 1), shadow);
        painter.fillRect(QRect(w - 1, 0, 1, h - 1), highlight);
        painter.fillRect(QRect(1, h - 1, w - 1, 1), highlight);
    };
    draw(p, clBtnShadow, clBtnHighlight);
    if (mask) draw(*mask, clWhite, clWhite);
}
