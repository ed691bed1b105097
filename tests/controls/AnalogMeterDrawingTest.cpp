// The gauge's drawing: dial geometry, texts, and chosen pixels of the
// off-screen pictures.
#include "controls/AnalogMeter.h"
#include "controls/AnalogMeterColors.h"
#include "controls/AnalogMeterFormat.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <string>
#include <vector>

namespace {

using Action = std::function<void(TAnalogMeter&)>;

// Three colours that differ from each other, so a pixel that matches one of them exactly tells
// which zone painted it.
const QColor kLowColor(0, 0, 255);
const QColor kOKColor(0, 255, 255);
const QColor kHighColor(255, 0, 255);

// Reads the gauge's own picture; the tests with a background picture read ScreenImage() instead.
QColor PixelAt(TAnalogMeter& g, QPoint p) { return g.Drawing().pixelColor(p); }

QPoint Centre(TAnalogMeter& g)
{
    const TMeterGeometry geo = g.DialGeometry();
    return {geo.CenterX, geo.CenterY};
}

// A point in the middle of the zone ring at the given angle.
QPoint RingPoint(TAnalogMeter& g, double angle)
{
    // The ring lies between the dial ellipse and the scale ellipse, so the mean of their radii is
    // its middle: radii of 46 and 55 give 50.5.
    const TMeterGeometry geo = g.DialGeometry();
    return Centre(g) + EllipsePoint((geo.ScaleRadiusX + geo.DialRadiusX) / 2.0,
                                    (geo.ScaleRadiusY + geo.DialRadiusY) / 2.0, angle);
}

// Counts exact matches only. A pixel blended with its neighbour's colour counts as neither, so a
// result of 0 means that the pure colour is nowhere in the picture, knob included.
int CountPixels(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) ++count;
    return count;
}

// Called before a case's own setup, so that the setup can still change everything else about the
// gauge.
void UseZoneColors(TAnalogMeter& g)
{
    g.setLowZoneColor(kLowColor);
    g.setOKZoneColor(kOKColor);
    g.setHighZoneColor(kHighColor);
}

// ---------------------------------------------------------------- geometry

struct GeometryCase {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    int angularRange;
    int knobSize;
    int valueVertAdj;
    QPoint centre;
    QSize scaleRadius;
    QSize dialRadius;
    // Where the scale begins, relative to the centre with y growing downwards. Angles run
    // clockwise from straight down, so a start at 45 degrees lies at the lower left.
    QPoint start;
    int knobRadius;
    int valueTop;
};

class DialGeometry : public ::testing::TestWithParam<GeometryCase> {};

// Checks the layout figures without looking at a pixel. The three settings are those that the
// figures in the table depend on; the rest of the gauge keeps its defaults.
TEST_P(DialGeometry, MatchesWorkedFigures)
{
    const GeometryCase& c = GetParam();
    TAnalogMeter g;
    g.setAngularRange(c.angularRange);
    g.setKnobSize(static_cast<std::uint8_t>(c.knobSize));
    g.setValueVertAdj(static_cast<std::int8_t>(c.valueVertAdj));
    const TMeterGeometry geo = g.DialGeometry();
    EXPECT_EQ(geo.Margin, 5);
    EXPECT_EQ(QPoint(geo.CenterX, geo.CenterY), c.centre);
    EXPECT_EQ(QSize(geo.ScaleRadiusX, geo.ScaleRadiusY), c.scaleRadius);
    EXPECT_EQ(QSize(geo.DialRadiusX, geo.DialRadiusY), c.dialRadius);
    EXPECT_EQ(EllipsePoint(geo.ScaleRadiusX, geo.ScaleRadiusY, g.StartAngle()), c.start);
    EXPECT_EQ(g.KnobRadius(), c.knobRadius);
    EXPECT_EQ(g.ValueTextTop(), c.valueTop);
}

// The start angle is half of what the range leaves open: 270 gives 45 degrees, 240 gives 60. The
// start is where the ray at that angle meets the ellipse: for radii 55 and 68 at 60 degrees the
// ray is about 57.5 long, which gives (-50, 29). In each row the centre's y plus the start's y is
// 102, one above the unraised text top of 103; raising the text by 20 moves the text alone.
const GeometryCase kGeometryCases[] = {
    {"Range270", 270, 10, 0, {60, 62}, {55, 57}, {46, 48}, {-40, 40}, 5, 103},
    {"Range240SmallKnobRaisedText", 240, 5, -20, {60, 73}, {55, 68}, {46, 59}, {-50, 29}, 2, 83},
    // At 180 degrees or less nothing hangs below the centre: ry takes the
    // whole height left.
    {"Range180", 180, 10, 0, {60, 102}, {55, 97}, {46, 88}, {-55, 0}, 5, 103},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, DialGeometry, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnalogMeterGeometry, FitScaleHeightOfNothingIsNothing)
{
    // With no height left the result may be zero or negative, so a caller must be ready for a
    // radius that cannot be drawn.
    EXPECT_LE(FitScaleHeight(0, 100, 45), 0);
    EXPECT_LE(FitScaleHeight(-40, 100, 45), 0);
    EXPECT_EQ(FitScaleHeight(50, 0, 45), 49); // no width: nothing drops below the centre
    // An ellipse without width yields its centre for a slanting ray, not a failure or a point off
    // the ellipse.
    EXPECT_EQ(EllipsePoint(0, 30, 45), QPoint(0, 0));
}

// ---------------------------------------------------------------- texts

struct TextCase {
    const char* name;
    double value;
    int precision;
    int digits;
    const char* text;
};

class FixedText : public ::testing::TestWithParam<TextCase> {};

// The precision limits the significant digits, while the digits argument sets how many decimals
// are shown; the two are applied together, so neither alone explains a result.
TEST_P(FixedText, RoundsToSignificantDigitsAndDecimals)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(MeterFixedText(c.value, c.precision, c.digits), QString::fromLatin1(c.text));
}

// For 3.14159 a precision of 3 leaves 3.14, and the third decimal is filled with a zero: 3.140.
// The value 12345678 has eight digits before the point, more than the precision of 7, and so turns
// scientific. The values with an f suffix are floats widened to double, whose tail must not show
// in the text.
const TextCase kTextCases[] = {
    {"Tenths", 219.6f, 7, 1, "219.6"},
    {"Whole", 219, 7, 1, "219.0"},
    {"FloatBatteryVoltage", 27.2f, 7, 1, "27.2"},
    {"RoundsUpIntoNewDigit", 9.96, 7, 1, "10.0"},
    {"TooSmallIsZero", 0.04, 7, 1, "0.0"},
    {"NegativeZeroHasNoSign", -0.04, 7, 1, "0.0"},
    {"FailedReadingMarker", -0.1f, 7, 1, "-0.1"},
    {"PrecisionPadsWithZeros", 3.14159, 3, 3, "3.140"},
    {"NoDecimalsNoSeparator", 42.4, 7, 0, "42"},
    {"IntegerPartFillsPrecision", 1234567, 7, 1, "1234567.0"},
    {"IntegerPartBeyondPrecisionIsScientific", 12345678, 7, 1, "1.234568E+7"},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, FixedText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TickTextCase {
    const char* name;
    double value;
    bool abbreviate;
    int digits;
    const char* text;
};

class TickText : public ::testing::TestWithParam<TickTextCase> {};

// The letter takes the place of the decimal separator: 2500 becomes 2.5 and is shown as 2k5.
TEST_P(TickText, AbbreviatesThousandsAndMillions)
{
    const TickTextCase& c = GetParam();
    TAnalogMeter g;
    g.setTickValAbbr(c.abbreviate);
    g.setTickDigits(static_cast<std::uint8_t>(c.digits));
    EXPECT_EQ(g.FormatTickValue(c.value), QString::fromLatin1(c.text));
}

// With no decimals there is no separator for the letter to replace, so 2000 shows as a bare 2. A
// value must reach 1000 to be abbreviated, which leaves negative ones as they are.
const TickTextCase kTickTextCases[] = {
    {"BelowThousand", 999, true, 1, "999.0"},      {"Thousand", 1000, true, 1, "1k0"},
    {"ThousandsAndAHalf", 2500, true, 1, "2k5"},   {"Millions", 2000000, true, 1, "2M0"},
    {"NoDecimalsNoLetter", 2000, true, 0, "2"},    {"NegativeNeverAbbreviated", -5000, true, 1, "-5000.0"},
    {"AbbreviationOff", 2500, false, 1, "2500.0"},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, TickText, ::testing::ValuesIn(kTickTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- tick labels on the picture

struct LabelCase {
    const char* name;
    Action setup;
    std::vector<QString> texts;
};

class TickLabels : public ::testing::TestWithParam<LabelCase> {};

// Every pixel of each label's text, drawn on its own, is set in the gauge's
// picture at the label's place.
TEST_P(TickLabels, AreDrawnWhereLaidOut)
{
    const LabelCase& c = GetParam();
    TAnalogMeter g;
    // The caption and the value text are switched off, so that their ink cannot stand in for that
    // of a label.
    g.setCaption(QString());
    g.setShowValue(false);
    g.setShowTicksScale(true);
    c.setup(g);
    const QList<TAnalogMeter::TTickLabel> labels = g.TickLabels();
    std::vector<QString> texts;
    for (const auto& label : labels) texts.push_back(label.Text);
    // Fatal on a mismatch: the pixel comparison below makes sense only for the expected labels. An
    // empty list is a valid expectation and skips the loop.
    ASSERT_EQ(texts, c.texts);

    QFont face = g.Font().Face;
    // Without smoothing every text pixel is either full ink or background, which allows the
    // comparison by exact colour.
    face.setStyleStrategy(QFont::NoAntialias);
    for (const auto& label : labels) {
        SCOPED_TRACE(label.Text.toStdString());
        QImage reference(label.Box.size(), QImage::Format_RGB32);
        reference.fill(Qt::white);
        QPainter p(&reference);
        p.setFont(face);
        p.setPen(Qt::black);
        // The rectangle is empty and only gives the top left corner; TextDontClip lets the text
        // run beyond it, so no size has to be worked out.
        p.drawText(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, label.Text);
        // The painter must let go of the image before its pixels are read.
        p.end();
        int ink = 0;
        int matched = 0;
        for (int y = 0; y < reference.height(); ++y)
            for (int x = 0; x < reference.width(); ++x)
                if (reference.pixelColor(x, y) == Qt::black) {
                    ++ink;
                    // The reference is drawn in black and the gauge in its tick colour, so the
                    // places are compared and not the colours.
                    if (PixelAt(g, label.Box.topLeft() + QPoint(x, y)) == g.TickColor()) ++matched;
                }
        // Guards the next check, which would pass with 0 equal to 0 if the reference had come out
        // blank.
        EXPECT_GT(ink, 0);
        EXPECT_EQ(matched, ink);
    }
}

// In the log case 31.62 is about the square root of 1000, the middle of the scale by logarithm. In
// the millions case 1000000 is the plain middle of 0 to 2000000, which keeps the needle away from
// both labels.
const LabelCase kLabelCases[] = {
    {"LogScaleOneToThousand",
     [](TAnalogMeter& g) {
         g.setLogScale(true);
         g.setMax(1000);
         g.setTickCount(4);
         g.setValue(31.62f); // needle straight up, between the labels
     },
     {"1.0", "10.0", "100.0", "1000.0"}},
    {"AbbreviatedMillions",
     [](TAnalogMeter& g) {
         g.setMax(2000000);
         g.setTickCount(2);
         g.setTickValAbbr(true);
         g.setValue(1000000);
     },
     {"0.0", "2M0"}},
    // One tick spans no range: no label, and no division by zero.
    {"SingleTickHasNoLabel", [](TAnalogMeter& g) { g.setTickCount(1); }, {}},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, TickLabels, ::testing::ValuesIn(kLabelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four ticks over 1 to 1000 fall on the powers of ten, so equal steps of the logarithm must give
// equal steps of the angle.
TEST(AnalogMeterDrawing, LogLabelsSitAtEvenlySpacedTicks)
{
    TAnalogMeter g;
    g.setLogScale(true);
    g.setMax(1000);
    g.setTickCount(4);
    g.setShowTicksScale(true);
    const auto labels = g.TickLabels();
    ASSERT_EQ(labels.size(), 4);
    // Ticks at 45, 135, 225 and 315 degrees: the outer labels mirror each
    // other about the vertical through the centre, and so do the inner ones.
    const int cx = g.DialGeometry().CenterX;
    // Only the edges that do not depend on the width of the text are compared: 1.0 and 1000.0
    // differ in width but share a height.
    EXPECT_EQ(labels[0].Box.bottom(), labels[3].Box.bottom());
    EXPECT_EQ(labels[1].Box.top(), labels[2].Box.top());
    EXPECT_LT(labels[0].Box.left(), cx);
    EXPECT_GT(labels[3].Box.right(), cx);
}

// ---------------------------------------------------------------- knob and zones

struct KnobCase {
    const char* name;
    Action setup;
    QColor knob;
};

class KnobColour : public ::testing::TestWithParam<KnobCase> {};

// Checks the reported colour and the painted one together, so that the property and the picture
// cannot drift apart.
TEST_P(KnobColour, ShowsTheZoneOfTheValue)
{
    const KnobCase& c = GetParam();
    TAnalogMeter g;
    UseZoneColors(g);
    c.setup(g);
    EXPECT_EQ(g.KnobColor(), c.knob);
    EXPECT_EQ(PixelAt(g, Centre(g)), c.knob);
}

// Both boundaries belong to the outer zones: 10 is still low and 90 already high. A zone whose
// boundary lies on the end of the scale is empty, and then even a value at that end counts as OK.
const KnobCase kKnobCases[] = {
    {"AtLowBoundaryIsLow", [](TAnalogMeter& g) { g.setValue(10); }, kLowColor},
    {"JustAboveLowIsOK", [](TAnalogMeter& g) { g.setValue(10.5f); }, kOKColor},
    {"AtHighBoundaryIsHigh", [](TAnalogMeter& g) { g.setValue(90); }, kHighColor},
    {"EmptyLowZoneIsNeverLow",
     [](TAnalogMeter& g) {
         g.setLowZoneValue(0);
         g.setValue(0);
     },
     kOKColor},
    {"EmptyHighZoneIsNeverHigh",
     [](TAnalogMeter& g) {
         g.setHighZoneValue(100);
         g.setValue(100);
     },
     kOKColor},
    {"ShownEvenWithZonesOff",
     [](TAnalogMeter& g) {
         g.setShowZones(false);
         g.setValue(95);
     },
     kHighColor},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, KnobColour, ::testing::ValuesIn(kKnobCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WedgeCase {
    const char* name;
    Action setup;
    // Looked for in the whole picture. The knob takes a zone colour too, so a colour can be
    // present while its part of the ring is not drawn.
    std::vector<QColor> present;
    std::vector<QColor> absent;
};

class ZoneWedges : public ::testing::TestWithParam<WedgeCase> {};

// The value 50 is set before the case's setup, which gives the knob the OK colour unless the setup
// moves a zone boundary past it or changes the value.
TEST_P(ZoneWedges, AppearOnlyForNonEmptyZones)
{
    const WedgeCase& c = GetParam();
    TAnalogMeter g;
    UseZoneColors(g);
    g.setValue(50);
    c.setup(g);
    const QImage& image = g.Drawing();
    for (const QColor& color : c.present)
        EXPECT_GT(CountPixels(image, color), 0) << color.name().toStdString();
    for (const QColor& color : c.absent)
        EXPECT_EQ(CountPixels(image, color), 0) << color.name().toStdString();
}

// With both boundaries at 60 the OK zone has no width, and 50 lies below the shared boundary. Knob
// and ring then show only the low and high colours, which is why the OK colour can be expected to
// be absent.
const WedgeCase kWedgeCases[] = {
    {"AllThree", [](TAnalogMeter&) {}, {kLowColor, kOKColor, kHighColor}, {}},
    {"LowAtMin", [](TAnalogMeter& g) { g.setLowZoneValue(0); }, {kOKColor, kHighColor}, {kLowColor}},
    {"HighAtMax", [](TAnalogMeter& g) { g.setHighZoneValue(100); }, {kLowColor, kOKColor}, {kHighColor}},
    {"BothEqual",
     [](TAnalogMeter& g) {
         g.setLowZoneValue(60);
         g.setHighZoneValue(60);
         g.setValue(50); // the knob shows the low colour, the ring no OK colour
     },
     {kLowColor, kHighColor},
     {kOKColor}},
    // The knob alone shows the OK colour.
    {"EmptyRangeDrawsNoZones", [](TAnalogMeter& g) { g.setMin(100); }, {kOKColor}, {kLowColor, kHighColor}},
    {"ZonesOffHidesRing",
     [](TAnalogMeter& g) {
         g.setShowZones(false);
         g.setValue(50);
     },
     {kOKColor /* knob */},
     {kLowColor, kHighColor}},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, ZoneWedges, ::testing::ValuesIn(kWedgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnalogMeterDrawing, ZoneBelowMinOnLogScaleStartsAtScaleStart)
{
    // A low boundary of 0 has no logarithm, so the OK zone has to begin at the start of the scale.
    // The boundary at 30 lies at log10(30) / 2, about 0.739 of the 270 degrees; with the 45
    // degrees of the start added that is 244.
    TAnalogMeter g;
    UseZoneColors(g);
    g.setLowZoneValue(0);
    g.setLogScale(true);    // Min 1.0, low zone value stays 0
    g.setHighZoneValue(30); // at 244 degrees on the 1..100 log scale
    // On this scale 50 puts the needle near 274 degrees, clear of the point read at 290, and gives
    // the knob the high colour, so the knob adds no low pixels.
    g.setValue(50);
    EXPECT_EQ(CountPixels(g.Drawing(), kLowColor), 0);
    EXPECT_EQ(PixelAt(g, RingPoint(g, g.StartAngle() + 8)), kOKColor);
    EXPECT_EQ(PixelAt(g, RingPoint(g, 290)), kHighColor);
}

// ---------------------------------------------------------------- needle and redraws

TEST(AnalogMeterDrawing, ValueChangeRedrawsOnlyTheDynamicLayer)
{
    TAnalogMeter g;
    const QPoint alongMin = Centre(g) + QPoint(-14, 14); // on the needle at 45 degrees
    const QPoint alongMax = Centre(g) + QPoint(14, 14);  // and at 315 degrees
    // A new gauge already stands at 0 and an unchanged value draws nothing, so the detour over 0.5
    // makes the step to 0 a real redraw.
    g.setValue(0.5f);
    g.setValue(0);
    EXPECT_EQ(PixelAt(g, alongMin), MeterColor::clBlack);
    EXPECT_EQ(PixelAt(g, alongMax), MeterColor::clBtnFace);

    // Taken after the first pictures, so that the checks below count only what the later calls
    // add.
    const int staticDraws = g.StaticDrawCount();
    const int dynamicDraws = g.DynamicDrawCount();
    g.setValue(100);
    EXPECT_EQ(g.StaticDrawCount(), staticDraws);
    EXPECT_EQ(g.DynamicDrawCount(), dynamicDraws + 1);
    EXPECT_EQ(PixelAt(g, alongMin), MeterColor::clBtnFace); // the old needle is wiped
    EXPECT_EQ(PixelAt(g, alongMax), MeterColor::clBlack);

    g.setValue(100); // unchanged: nothing is drawn
    EXPECT_EQ(g.DynamicDrawCount(), dynamicDraws + 1);
    // The zones belong to the static layer, so a new zone colour has to redraw it, unlike a new
    // value.
    g.setOKZoneColor(kOKColor);
    EXPECT_EQ(g.StaticDrawCount(), staticDraws + 1);
}

// Goes from a wide text to a narrow one and back. Remains of either text or of the needle in
// between would make the two pictures of 88.8 differ.
TEST(AnalogMeterDrawing, OldValueTextIsErased)
{
    TAnalogMeter g;
    g.setValue(88.8f);
    const QImage withEights = g.Drawing().copy();
    g.setValue(1);
    g.setValue(88.8f);
    EXPECT_EQ(g.Drawing(), withEights);
}

// A range without extent gives no fraction to place the needle by; it then hangs at angle 0,
// outside the scale, and cannot be taken for a reading.
TEST(AnalogMeterDrawing, EmptyRangePointsNeedleStraightDown)
{
    TAnalogMeter g;
    g.setMin(100); // range 100..100
    const QPoint c = Centre(g);
    // Starts beyond the knob, which has its own colour, and samples the needle every five pixels.
    for (int dy = g.KnobRadius() + 2; dy < 30; dy += 5)
        EXPECT_EQ(PixelAt(g, c + QPoint(0, dy)), g.TickColor()) << dy;
}

// A line of one pixel width stops short of its end point, as line-to does:
// the tick mark ends one pixel before the tick ellipse, a thin needle one
// pixel before its tip.
TEST(AnalogMeterDrawing, ThinLinesStopShortOfTheirEndPoint)
{
    TAnalogMeter g;
    g.setNeedleWidth(1);
    g.setValue(50); // needle and the middle tick straight up
    const TMeterGeometry geo = g.DialGeometry();
    const int tickLength = (g.width() + g.height()) / 35;
    // The tick runs inwards from the rim, so its last painted pixel lies above this point, towards
    // the top. The needle runs outwards from the centre, so its last painted pixel lies below its
    // tip.
    const QPoint tickEnd =
        Centre(g) + EllipsePoint(geo.DialRadiusX - tickLength, geo.DialRadiusY - tickLength, 180);
    const QPoint needleTip = Centre(g) + EllipsePoint(geo.DialRadiusX - 2, geo.DialRadiusY - 2, 180);
    // The needle reaches past the tick's end, so look at the tick on its own.
    g.setValue(25);
    EXPECT_EQ(PixelAt(g, tickEnd + QPoint(0, -1)), g.TickColor());
    EXPECT_EQ(PixelAt(g, tickEnd), g.Color());
    // The middle tick covers the needle's tip and has the same colour, so it must go before the
    // missing last pixel can be seen.
    g.setShowTicks(false);
    g.setValue(50);
    EXPECT_EQ(PixelAt(g, needleTip + QPoint(0, 1)), g.TickColor());
    EXPECT_EQ(PixelAt(g, needleTip), g.Color());
}

// A new font moves the dial (it leaves room for the value text), so the zone
// ring is drawn again even when no text is shown: a later value change must
// not lay the new dial over the old ring.
TEST(AnalogMeterDrawing, FontChangeRedrawsTheRingItMoves)
{
    TAnalogMeter g;
    g.setShowValue(false);
    g.setCaption(QString());
    TMeterFont tall = g.Font();
    tall.Face.setPixelSize(24);
    g.setFont(tall);
    g.setValue(60);
    // The font changed before the value did, so this picture joins the static layer drawn for the
    // font with the dynamic layer drawn for the value.
    const QImage afterValue = g.Drawing().copy();
    // Draws both layers anew from the current geometry; any difference would show that one of them
    // was out of date.
    g.Redraw();
    EXPECT_EQ(afterValue, g.Drawing());
}

TEST(AnalogMeterDrawing, FontTallerThanGaugeStillDraws)
{
    TAnalogMeter g;
    TMeterFont huge = g.Font();
    // Far taller than the gauge, so the room kept for the value text leaves no height for the
    // dial.
    huge.Face.setPixelSize(300);
    g.setFont(huge);
    g.setShowTicksScale(true);
    g.setValue(70);
    EXPECT_LE(g.DialGeometry().ScaleRadiusY, 0);
    EXPECT_EQ(PixelAt(g, QPoint(0, 50)), MeterColor::clBtnShadow); // the frame is still there
}

TEST(AnalogMeterDrawing, FrameIsSunken)
{
    TAnalogMeter g;
    const int w = g.width();
    const int h = g.height();
    // A sunken look has the shadow at the top and left and the highlight at the bottom and right.
    // Where two sides meet, the bottom left corner goes to the shadow and the top right to the
    // highlight.
    EXPECT_EQ(PixelAt(g, {0, 0}), MeterColor::clBtnShadow);
    EXPECT_EQ(PixelAt(g, {0, h - 1}), MeterColor::clBtnShadow);
    EXPECT_EQ(PixelAt(g, {w - 1, 0}), MeterColor::clBtnHighlight);
    EXPECT_EQ(PixelAt(g, {w - 1, h - 1}), MeterColor::clBtnHighlight);
    // Black differs from both frame colours, so the corner proves that the frame is gone and the
    // face reaches the edge.
    g.setColor(MeterColor::clBlack);
    g.setShowFrame(false);
    EXPECT_EQ(PixelAt(g, {0, 0}), MeterColor::clBlack);
}

// ---------------------------------------------------------------- without a reading

const QColor kTextColor(1, 2, 3);

struct ClearedCase {
    const char* name;
    Action setup;      // on both gauges, before one of them loses its reading
    Action afterClear; // on both gauges, before the other one is set to Min
};

class ClearedDrawing : public ::testing::TestWithParam<ClearedCase> {};

// A gauge without a reading draws what the same gauge at Min draws, except
// that the value text is gone and the needle and knob are grey.
TEST_P(ClearedDrawing, ParksAGreyNeedleAtMinWithoutText)
{
    const ClearedCase& c = GetParam();
    TAnalogMeter cleared;
    TAnalogMeter atMin;
    for (TAnalogMeter* g : {&cleared, &atMin}) {
        UseZoneColors(*g);
        g->setCaption(QString()); // the caption shares the text colour
        // Written straight into the gauge's font without a setter; the setup that follows changes
        // the value and so brings the colour into the picture.
        g->Font().Color = kTextColor;
        c.setup(*g);
    }
    // Without text at the start, finding none after clearing would prove nothing.
    ASSERT_GT(CountPixels(cleared.Drawing(), kTextColor), 0);
    cleared.clearValue();
    c.afterClear(cleared);
    c.afterClear(atMin);
    // Comes after the range has moved, so Min() is the new lower end. The cleared gauge gets no
    // such call and must follow the move by itself.
    atMin.setValue(atMin.Min());

    const QImage& got = cleared.Drawing();
    const QImage& want = atMin.Drawing();
    EXPECT_EQ(CountPixels(got, kTextColor), 0);
    EXPECT_EQ(cleared.KnobColor(), MeterColor::clNoReading);
    EXPECT_EQ(PixelAt(cleared, Centre(cleared)), MeterColor::clNoReading);
    int greyNeedle = 0;
    int misplaced = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QColor g = got.pixelColor(x, y);
            const QColor w = want.pixelColor(x, y);
            // Equal pixels need no explanation. A differing one must be either former text, now
            // face colour, or former needle or knob, now grey.
            if (g == w) continue;
            const bool erasedText = w == kTextColor && g == cleared.Color();
            const bool greyed =
                (w == atMin.TickColor() || w == atMin.KnobColor()) && g == MeterColor::clNoReading;
            // Counts only pixels that had the tick colour, which the needle shares. The knob has a
            // zone colour, so a grey knob alone cannot satisfy the check at the end.
            if (greyed && w == atMin.TickColor()) ++greyNeedle;
            // The counter rises only for pixels that neither rule explains, and only the first of
            // them is reported, so a shifted dial does not flood the log.
            if (!erasedText && !greyed && misplaced++ == 0)
                ADD_FAILURE() << "first misplaced pixel at " << x << "," << y;
        }
    EXPECT_EQ(misplaced, 0);
    EXPECT_GT(greyNeedle, 0);
}

// On the panel dial the ticks are grey as well; the grey for a missing reading must differ from
// theirs, or the needle would compare as equal and never be counted.
const ClearedCase kClearedCases[] = {
    {"DefaultDial", [](TAnalogMeter& g) { g.setValue(100); }, [](TAnalogMeter&) {}},
    // Black dial, grey ticks, thin needle and raised text, as on the panel.
    {"PanelDial",
     [](TAnalogMeter& g) {
         g.setMin(190);
         g.setMax(264);
         g.setAngularRange(240);
         g.setColor(MeterColor::clBlack);
         g.setTickColor(MeterColor::clGray);
         g.setValueVertAdj(-20);
         g.setKnobSize(5);
         g.setNeedleWidth(1);
         g.setValue(250);
     },
     [](TAnalogMeter&) {}},
    {"RangeMovedAfterClearing", [](TAnalogMeter& g) { g.setValue(100); },
     [](TAnalogMeter& g) {
         g.setMin(20);
         g.setMax(50);
     }},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, ClearedDrawing, ::testing::ValuesIn(kClearedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RestoreCase {
    const char* name;
    float value;
    bool background;
};

class ReadingBack : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(ReadingBack, DrawsExactlyAsBeforeClearing)
{
    const RestoreCase& c = GetParam();
    TAnalogMeter g;
    if (c.background) {
        QImage picture(g.size(), QImage::Format_RGB32);
        picture.fill(QColor(200, 0, 200));
        g.setBackGround(picture);
        g.setShowBackground(true);
    }
    g.setValue(c.value);
    // The copy holds the state with the reading, to be matched after the gauge has lost it and got
    // it back.
    const QImage before = g.ScreenImage().copy();
    const int staticDraws = g.StaticDrawCount();
    g.clearValue();
    // Clearing must change the picture, or the equality below would hold even if clearValue() did
    // nothing.
    EXPECT_NE(g.ScreenImage(), before);
    g.setValue(c.value);
    EXPECT_TRUE(g.HasValue());
    EXPECT_EQ(g.ScreenImage(), before);
    EXPECT_EQ(g.StaticDrawCount(), staticDraws); // only the dynamic layer was redrawn
}

// The second row gives back 0, the very place where the cleared needle is parked: the value must
// be drawn even though the needle does not move.
const RestoreCase kRestoreCases[] = {
    {"Reading", 88.8f, false},
    {"ReadingAtTheParkedMin", 0, false},
    {"OverBackground", 88.8f, true},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, ReadingBack, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- background picture

TEST(AnalogMeterDrawing, BackgroundShowsThroughFaceAndTransparentZones)
{
    const QColor picture(200, 0, 200);
    TAnalogMeter g;
    QImage background(g.size(), QImage::Format_RGB32);
    background.fill(picture);
    g.setBackGround(background);
    g.setShowBackground(true);
    // Down and to the right, inside the ring, while the needle at value 0 points down and to the
    // left and leaves this spot free.
    const QPoint face = Centre(g) + QPoint(20, 20);
    const QPoint wedge = RingPoint(g, 180); // OK zone, top of the ring

    EXPECT_EQ(g.ScreenImage().pixelColor(face), picture);
    EXPECT_EQ(g.ScreenImage().pixelColor(wedge), g.OKZoneColor());
    EXPECT_EQ(g.ScreenImage().pixelColor(Centre(g)), g.LowZoneColor()); // knob, value 0
    EXPECT_EQ(g.ScreenImage().pixelColor(0, 50), MeterColor::clBtnShadow);

    g.setTransparentZones(true);
    // Only the ring lets the picture through; the knob keeps its zone colour.
    EXPECT_EQ(g.ScreenImage().pixelColor(wedge), picture);
    EXPECT_EQ(g.ScreenImage().pixelColor(Centre(g)), g.LowZoneColor());

    // Shifted by the gauge's full width, the picture no longer covers any of it.
    g.setBackGroundLeft(g.width()); // picture moved out: the gauge colour shows
    EXPECT_EQ(g.ScreenImage().pixelColor(face), g.Color());
}

} // namespace
