#pragma once

#include "controls/AnalogMeterGeometry.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;

enum class TCaptionPos : std::uint8_t { cpTop = 0, cpBottom = 1 };

// The gauge's font: a face and the colour its texts are drawn in.
struct TMeterFont {
    QFont Face;
    QColor Color;
};

// An analog gauge: a needle over an elliptical dial whose scale spans
// AngularRange degrees symmetric about the top, with tick marks and labels,
// low / OK / high zones, a caption, the value as text, a knob coloured by the
// zone of the value, and an optional background picture.
//
// Every property has a setter that validates and redraws. A value change
// redraws only the dynamic layer (dial face, ticks, labels, needle, knob,
// texts, frame); zone, colour and layout changes redraw the static layer
// (background and zone ring) as well. All drawing goes to off-screen images of
// the widget's size, without anti-aliasing; the widget only ever shows the
// finished image.
//
// Values are stored as 32-bit floats; setters compute in double precision and
// compare stored values. Notifications take the gauge as their only argument
// and run synchronously inside the setter that causes them.
class TAnalogMeter : public QWidget {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TAnalogMeter* Sender)>;

    static constexpr int kDefaultWidth = 121;
    static constexpr int kDefaultHeight = 117;
    static constexpr int kMinWidth = 52;
    static constexpr int kMinHeight = 37;

    explicit TAnalogMeter(QWidget* parent = nullptr);
    ~TAnalogMeter() override;

    // Scale. Writing Min above Max lifts Max first (and Max below Min lowers
    // Min); the zone values keep their whole-percent positions in the range;
    // Value follows into the new range.
    float Min() const { return m_min; }
    void setMin(float x);
    float Max() const { return m_max; }
    void setMax(float x);
    float Value() const { return m_value; }
    void setValue(float x);

    // A gauge without a reading shows no value text and parks a grey needle
    // and knob at Min; Value() is Min, and stays Min across range changes
    // until setValue gives it a reading again. Entering and leaving the state
    // raise OnChange (the shown reading changed) but no zone notification: a
    // missing reading has no place on the scale, so neither it nor a zone
    // moved over the parked needle crosses a boundary. A new gauge has a
    // reading, its default value.
    bool HasValue() const { return m_hasValue; }
    void clearValue();

    bool LogScale() const { return m_logScale; }
    void setLogScale(bool on);
    std::int32_t AngularRange() const { return m_angularRange; }
    void setAngularRange(std::int32_t degrees);

    // Ticks and texts.
    std::uint8_t TickCount() const { return m_tickCount; }
    void setTickCount(std::uint8_t count);
    std::uint8_t TickPrecision() const { return m_tickPrecision; }
    void setTickPrecision(std::uint8_t digits);
    std::uint8_t TickDigits() const { return m_tickDigits; }
    void setTickDigits(std::uint8_t decimals);
    bool TickValAbbr() const { return m_tickValAbbr; }
    void setTickValAbbr(bool on);
    std::uint8_t ValuePrecision() const { return m_valuePrecision; }
    void setValuePrecision(std::uint8_t digits);
    std::uint8_t ValueDigits() const { return m_valueDigits; }
    void setValueDigits(std::uint8_t decimals);

    // Zones.
    float LowZoneValue() const { return m_lowZoneValue; }
    void setLowZoneValue(float x);
    float HighZoneValue() const { return m_highZoneValue; }
    void setHighZoneValue(float x);
    std::uint8_t LowZone() const { return PercentOfRange(m_lowZoneValue); }
    void setLowZone(std::uint8_t percent);
    std::uint8_t HighZone() const { return PercentOfRange(m_highZoneValue); }
    void setHighZone(std::uint8_t percent);
    QColor LowZoneColor() const { return m_lowZoneColor; }
    void setLowZoneColor(const QColor& color);
    QColor OKZoneColor() const { return m_okZoneColor; }
    void setOKZoneColor(const QColor& color);
    QColor HighZoneColor() const { return m_highZoneColor; }
    void setHighZoneColor(const QColor& color);
    bool TransparentZones() const { return m_transparentZones; }
    void setTransparentZones(bool on);

    // What is drawn.
    bool ShowZones() const { return m_showZones; }
    void setShowZones(bool on);
    bool ShowTicks() const { return m_showTicks; }
    void setShowTicks(bool on);
    bool ShowTicksScale() const { return m_showTicksScale; }
    void setShowTicksScale(bool on);
    bool ShowValue() const { return m_showValue; }
    void setShowValue(bool on);
    bool ShowFrame() const { return m_showFrame; }
    void setShowFrame(bool on);

    // Look.
    QColor TickColor() const { return m_tickColor; }
    void setTickColor(const QColor& color);
    std::uint8_t KnobSize() const { return m_knobSize; }
    void setKnobSize(std::uint8_t size);
    std::uint8_t NeedleWidth() const { return m_needleWidth; }
    void setNeedleWidth(std::uint8_t width);
    QString Caption() const { return m_caption; }
    void setCaption(const QString& text);
    TCaptionPos CaptionPosition() const { return m_captionPosition; }
    void setCaptionPosition(TCaptionPos position);
    std::int8_t CaptionVertAdj() const { return m_captionVertAdj; }
    void setCaptionVertAdj(std::int8_t pixels);
    std::int8_t ValueVertAdj() const { return m_valueVertAdj; }
    void setValueVertAdj(std::int8_t pixels);
    QColor Color() const { return m_color; }
    void setColor(const QColor& color);
    // The drawing font itself: a caller may change it in place (say, its
    // colour); that shows at the next drawing but is not re-measured.
    TMeterFont& Font() { return m_font; }
    const TMeterFont& Font() const { return m_font; }
    // Copies the font and measures it. Hides QWidget::setFont on purpose: the
    // gauge draws with its own font, not the widget's.
    void setFont(const TMeterFont& font);

    // Background picture, composited behind the gauge's own pixels.
    const QImage& BackGround() const { return m_backGround; }
    void setBackGround(const QImage& picture);
    bool ShowBackground() const { return m_showBackground; }
    void setShowBackground(bool on);
    std::int32_t BackGroundLeft() const { return m_backGroundLeft; }
    void setBackGroundLeft(std::int32_t x);
    std::int32_t BackGroundTop() const { return m_backGroundTop; }
    void setBackGroundTop(std::int32_t y);

    // Hint shown as a tooltip while ShowHint is on.
    QString Hint() const { return toolTip(); }
    void setHint(const QString& text) { setToolTip(text); }
    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool on) { m_showHint = on; }

    // Notifications and their switch: plain fields, assigning has no effect.
    bool EnableZoneEvents() const { return m_enableZoneEvents; }
    void setEnableZoneEvents(bool on) { m_enableZoneEvents = on; }
    const TNotifyEvent& onResize() const { return m_onResize; }
    void setOnResize(TNotifyEvent handler) { m_onResize = std::move(handler); }
    const TNotifyEvent& onChange() const { return m_onChange; }
    void setOnChange(TNotifyEvent handler) { m_onChange = std::move(handler); }
    const TNotifyEvent& onRiseAboveHigh() const { return m_onRiseAboveHigh; }
    void setOnRiseAboveHigh(TNotifyEvent handler) { m_onRiseAboveHigh = std::move(handler); }
    const TNotifyEvent& onFallBelowHigh() const { return m_onFallBelowHigh; }
    void setOnFallBelowHigh(TNotifyEvent handler) { m_onFallBelowHigh = std::move(handler); }
    const TNotifyEvent& onRiseAboveLow() const { return m_onRiseAboveLow; }
    void setOnRiseAboveLow(TNotifyEvent handler) { m_onRiseAboveLow = std::move(handler); }
    const TNotifyEvent& onFallBelowLow() const { return m_onFallBelowLow; }
    void setOnFallBelowLow(TNotifyEvent handler) { m_onFallBelowLow = std::move(handler); }

    // Value to needle angle (degrees from straight down, clockwise); 0 for an
    // empty range. The log mapping puts values at or below 0 at the start of
    // the scale.
    float ValueToAngle(float v) const;
    float LogValueToAngle(float v) const;
    // The text of a tick label for v.
    QString FormatTickValue(double v) const;

    // Computed state, for the panel, tests and benchmarks.
    float StartAngle() const { return m_startAngle; }
    float OldValue() const { return m_oldValue; }
    int TextHeight() const { return m_textHeight; }
    TMeterGeometry DialGeometry();
    int KnobRadius() const;
    int ValueTextTop() const;
    QColor KnobColor() const;
    struct TTickLabel {
        QString Text;
        QRect Box;
    };
    QList<TTickLabel> TickLabels();

    // The off-screen pictures (sized to the widget on first use).
    const QImage& Drawing();
    const QImage& Mask();
    // What the window shows: the drawing, or the composite over the background.
    const QImage& ScreenImage();

    // Full redraw: static layer, dynamic layer, paint.
    void Redraw();
    // How often each layer has been drawn.
    int StaticDrawCount() const { return m_staticDraws; }
    int DynamicDrawCount() const { return m_dynamicDraws; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    std::uint8_t PercentOfRange(float zoneValue) const;
    float AngleOf(float v) const;
    float ScaleAngle(float v) const;
    void KeepValueInRange();

    bool EnsureSized();
    void SizeChanged();
    void CalcGeometry();
    void PartialRedraw();
    void FullRedraw();
    void DrawStatic();
    void DrawDynamic();
    void Paint();

    void DrawZoneRing(QPainter& p, QPainter* mask);
    void DrawDialFace(QPainter& p, QPainter* mask);
    void DrawTicks(QPainter& p, QPainter* mask);
    void DrawTickLabels(QPainter& p, QPainter* mask);
    void DrawCaption(QPainter& p, QPainter* mask);
    void DrawValueText(QPainter& p, QPainter* mask, float value, const QColor& color,
                       const QColor& maskColor);
    void DrawNeedleAndKnob(QPainter& p, QPainter* mask);
    void DrawFrame(QPainter& p, QPainter* mask);

    QColor ZoneOutlineColor() const;
    QFont DrawingFace() const;
    QFont MaskFace() const;
    QRect ValueTextBox(const QString& text) const;
    QList<TTickLabel> LayoutTickLabels() const;
    void RaiseIf(const TNotifyEvent& handler);

    float m_min = 0.0f;
    float m_max = 100.0f;
    float m_value = 0.0f;
    bool m_hasValue = true;
    bool m_logScale = false;
    std::int32_t m_angularRange = 270;
    std::uint8_t m_tickCount = 11;
    std::uint8_t m_tickPrecision = 7;
    std::uint8_t m_tickDigits = 1;
    bool m_tickValAbbr = false;
    std::uint8_t m_valuePrecision = 7;
    std::uint8_t m_valueDigits = 1;
    float m_lowZoneValue = 10.0f;
    float m_highZoneValue = 90.0f;
    QColor m_lowZoneColor;
    QColor m_okZoneColor;
    QColor m_highZoneColor;
    bool m_transparentZones = false;
    bool m_showZones = true;
    bool m_showTicks = true;
    bool m_showTicksScale = false;
    bool m_showValue = true;
    bool m_showFrame = true;
    QColor m_tickColor;
    std::uint8_t m_knobSize = 10;
    std::uint8_t m_needleWidth = 2;
    QString m_caption = QStringLiteral("mV");
    TCaptionPos m_captionPosition = TCaptionPos::cpTop;
    std::int8_t m_captionVertAdj = 0;
    std::int8_t m_valueVertAdj = 0;
    QColor m_color;
    TMeterFont m_font;
    QFont m_maskFont;
    QImage m_backGround;
    bool m_showBackground = false;
    std::int32_t m_backGroundLeft = 0;
    std::int32_t m_backGroundTop = 0;
    bool m_showHint = false;
    bool m_enableZoneEvents = true;
    TNotifyEvent m_onResize;
    TNotifyEvent m_onChange;
    TNotifyEvent m_onRiseAboveHigh;
    TNotifyEvent m_onFallBelowHigh;
    TNotifyEvent m_onRiseAboveLow;
    TNotifyEvent m_onFallBelowLow;

    float m_startAngle = 45.0f;
    float m_oldValue = 0.0f;
    int m_textHeight = 8;
    TMeterGeometry m_geometry;
    QImage m_drawing;
    QImage m_mask;
    QImage m_invMask;
    QImage m_composite;
    int m_staticDraws = 0;
    int m_dynamicDraws = 0;
};
