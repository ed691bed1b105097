// The gauge panel window: its layout, the five gauges as built, the fit to the
// UPS model and the poll values.
#include "windows/SideBarFormU.h"

#include "controls/AnalogMeter.h"
#include "controls/AnalogMeterColors.h"
#include "support/EventCounter.h"
#include "support/WaitFor.h"
#include "upsstate/UpsReadings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MeterColor;
using MeterOf = TAnalogMeter* (TSideBarForm::*)() const;

// Checks the gauge panel from its build through the fit to a UPS class to the painting of polls.
// Tables name a gauge by a pointer to the form's getter, so one test body serves several gauges,
// and each test builds a form of its own. The fit tests share one set of expectations, so a first
// fit and a refit must end in the same state. Zone colours are read from the drawing itself, at
// the pixel in the dial's centre, where the knob takes the colour of the zone the value is in.
QColor KnobPixel(TAnalogMeter* g)
{
    const TMeterGeometry geo = g->DialGeometry();
    return g->Drawing().pixelColor(geo.CenterX, geo.CenterY);
}

TEST(SideBarForm, IsANarrowToolWindowOfFivePanels)
{
    TSideBarForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Viz-E-Divuv"));
    EXPECT_EQ(form.size(), QSize(120, 600));
    EXPECT_EQ(form.windowType(), Qt::Tool);

    // The tops go up in steps of 120, so five panels fill the form's height of 600.
    struct Row {
        MeterOf meter;
        const char* panel;
        int top;
        const char* caption;
        const char* hint;
    };
    // Top to bottom: the load gauge sits on Panel5 above the battery gauge on Panel4.
    const Row rows[] = {
        {&TSideBarForm::MeterVIn, "Panel1", 0, "V IN", "Input Voltage"},
        {&TSideBarForm::MeterVOut, "Panel2", 120, "V OUT", "Output Voltage"},
        {&TSideBarForm::MeterPwr, "Panel3", 240, "PWR", "Output Power"},
        {&TSideBarForm::MeterLoad, "Panel5", 360, "LOAD", "Output Load"},
        {&TSideBarForm::MeterVBat, "Panel4", 480, "VBAT", "Battery Voltage"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        TAnalogMeter* g = (form.*row.meter)();
        auto* panel = qobject_cast<QLabel*>(g->parentWidget());
        // Stops the test before the panel is used if the gauge's parent is not a QLabel.
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->objectName(), QString::fromLatin1(row.panel));
        EXPECT_EQ(panel->geometry(), QRect(0, row.top, 120, 120));
        EXPECT_EQ(panel->text(), QString::fromLatin1(row.caption));
        // One pixel wider than its 120 pixel panel, so the parent clips the last column; 3 pixels
        // stay free below.
        EXPECT_EQ(g->geometry(), QRect(0, 0, 121, 117));
        EXPECT_EQ(g->Caption(), QString::fromLatin1(row.caption));
        EXPECT_EQ(g->Hint(), QString::fromLatin1(row.hint));
        EXPECT_TRUE(g->ShowHint());
    }
}

// The low and high bounds are values on the gauge's scale, not percentages: for VIn, 40 % of the
// span 190..264 gives 190 + 29.6 = 219.6.
struct BuiltGauge {
    const char* name;
    MeterOf meter;
    float min, max, value, low, high;
    QColor knob;
};

class SideBarGauges : public ::testing::TestWithParam<BuiltGauge> {};

TEST_P(SideBarGauges, AreBuiltAsDesigned)
{
    const BuiltGauge& c = GetParam();
    TSideBarForm form;
    TAnalogMeter* g = (form.*c.meter)();
    EXPECT_FLOAT_EQ(g->Min(), c.min);
    EXPECT_FLOAT_EQ(g->Max(), c.max);
    EXPECT_FLOAT_EQ(g->Value(), c.value);
    EXPECT_FLOAT_EQ(g->LowZoneValue(), c.low);
    EXPECT_FLOAT_EQ(g->HighZoneValue(), c.high);
    EXPECT_EQ(g->AngularRange(), 240);
    EXPECT_EQ(g->Color(), clBlack);
    EXPECT_EQ(g->Font().Color, clWhite);
    EXPECT_EQ(g->ValueVertAdj(), -20);
    EXPECT_EQ(g->KnobSize(), 5);
    EXPECT_EQ(g->NeedleWidth(), 1);
    EXPECT_EQ(g->TickColor(), clGray);
    EXPECT_EQ(g->TickCount(), 11);
    EXPECT_EQ(KnobPixel(g), c.knob);
}

// A value below the low bound is in the low zone. VOut's 219 is just above its 218, so its knob
// shows the middle zone. Pwr's 219 is under 320 and so in the low zone, which is green there too.
const BuiltGauge kBuiltGauges[] = {
    // 219.0 lies just inside the low zone 190..219.6.
    {"VIn", &TSideBarForm::MeterVIn, 190, 264, 219, 219.6f, 234.4f, clYellow},
    {"VOut", &TSideBarForm::MeterVOut, 210, 250, 219, 218, 242, clGreen},
    {"Pwr", &TSideBarForm::MeterPwr, 0, 400, 219, 320, 360, clGreen},
    {"VBat", &TSideBarForm::MeterVBat, 0, 400, 200, 80, 320, clGreen},
    // The load gauge's low zone is coloured green.
    {"Load", &TSideBarForm::MeterLoad, 0, 110, 1, 93.5f, 99, clGreen},
};

// The row's name becomes the end of the test's name, so it must be unique in the table and hold
// only letters and digits (GoogleTest also rejects spaces and dashes).
INSTANTIATE_TEST_SUITE_P(SideBarForm, SideBarGauges, ::testing::ValuesIn(kBuiltGauges),
                         [](const auto& info) { return std::string(info.param.name); });

// In these rows the power gauge has one tick per full 100 of its range (720 gives 7) and the
// battery gauge one per volt of its span (52.4 - 30.4 gives 22).
struct ModelFit {
    const char* name;
    std::uint8_t modelClass;
    float pwrMax;
    int pwrTicks;
    float vbatMin;
    float vbatMax;
    int vbatTicks;
};

class FitToModel : public ::testing::TestWithParam<ModelFit> {};

// The other three gauges must come out the same for every class, with a tick per 10 units: VIn
// spans 74 and has 7, VOut spans 40 and has 4, Load spans 110 and has 11.
void ExpectFitted(TSideBarForm& form, const ModelFit& c)
{
    TAnalogMeter* pwr = form.MeterPwr();
    TAnalogMeter* vbat = form.MeterVBat();
    EXPECT_FLOAT_EQ(pwr->Min(), 0);
    EXPECT_FLOAT_EQ(pwr->Max(), c.pwrMax);
    EXPECT_EQ(pwr->TickCount(), c.pwrTicks);
    EXPECT_FLOAT_EQ(vbat->Min(), c.vbatMin);
    EXPECT_FLOAT_EQ(vbat->Max(), c.vbatMax);
    EXPECT_EQ(vbat->TickCount(), c.vbatTicks);
    EXPECT_EQ(form.MeterVIn()->TickCount(), 7);
    EXPECT_EQ(form.MeterVOut()->TickCount(), 4);
    EXPECT_EQ(form.MeterLoad()->TickCount(), 11);
    // The zones keep their designed share of the new ranges.
    EXPECT_EQ(pwr->LowZone(), 80);
    EXPECT_EQ(pwr->HighZone(), 90);
    EXPECT_EQ(vbat->LowZone(), 20);
    EXPECT_EQ(vbat->HighZone(), 80);
    // For class 2 this is 30.4 + 22 * 0.2 = 34.8. It fails if the percentage is kept but the bound
    // is not worked out anew for the new range.
    EXPECT_FLOAT_EQ(vbat->LowZoneValue(), static_cast<float>(c.vbatMin + (c.vbatMax - c.vbatMin) * 0.2));
}

TEST_P(FitToModel, GivesTheRangesAndTicksOfTheClass)
{
    const ModelFit& c = GetParam();
    TSideBarForm form;
    form.FitToModel(RatingOf(c.modelClass));
    ExpectFitted(form, c);
}

// A reconnect to another UPS fits the gauges again from the previous class's
// ranges; a new battery range entirely above the old one must not leave the
// zones collapsed.
TEST_P(FitToModel, RefitsFromAnotherClass)
{
    const ModelFit& c = GetParam();
    TSideBarForm form;
    // Class 7 comes first, or class 1 when 7 is the one under test, so the earlier fit always
    // differs. Going from 1 to 7 moves the battery range from 18.6..36.6 up to 231..321, with no
    // overlap.
    form.FitToModel(RatingOf(c.modelClass == 7 ? 1 : 7));
    form.FitToModel(RatingOf(c.modelClass));
    ExpectFitted(form, c);
}

const ModelFit kModelFits[] = {
    {"Class1", 1, 432, 4, 18.6f, 36.6f, 18},
    {"Class2", 2, 720, 7, 30.4f, 52.4f, 22},
    {"Class7", 7, 4800, 48, 231, 321, 90},
};

INSTANTIATE_TEST_SUITE_P(SideBarForm, FitToModel, ::testing::ValuesIn(kModelFits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SideBarForm, SetValuesFeedsEachGaugeItsReading)
{
    TSideBarForm form;
    form.FitToModel(RatingOf(2));
    TUpsReadings r;
    r.InputVoltage = 230;
    r.OutputVoltage = 229;
    r.OutputPower = 300;
    r.OutputLoad = 25;
    r.BatteryVoltage = Tenths{272};
    form.SetValues(r);
    EXPECT_EQ(form.MeterVIn()->Value(), 230.0f);
    EXPECT_EQ(form.MeterVOut()->Value(), 229.0f);
    EXPECT_EQ(form.MeterPwr()->Value(), 300.0f);
    EXPECT_EQ(form.MeterLoad()->Value(), 25.0f);
    // Below the class 2 battery range 30.4..52.4: shown at its start.
    EXPECT_FLOAT_EQ(form.MeterVBat()->Value(), 30.4f);

    // A failed reading (-1) pins the gauge to its range start.
    r.OutputPower = std::nullopt;
    // The gauge stood at 300 before, so a missing reading must move the needle and not leave the
    // last value standing.
    form.SetValues(r);
    EXPECT_EQ(form.MeterPwr()->Value(), 0.0f);
}


TEST(SideBarForm, APollPaintsEachGaugeOnceAndAnUnchangedOneNotAtAll)
{
    TSideBarForm form;
    form.FitToModel(RatingOf(2));
    // The order fixes the indexes of the counts below: the load gauge is number 3.
    const MeterOf meters[] = {&TSideBarForm::MeterVIn, &TSideBarForm::MeterVOut, &TSideBarForm::MeterPwr,
                              &TSideBarForm::MeterLoad, &TSideBarForm::MeterVBat};
    // Declared after the form, so the counters are destroyed before the gauges they watch.
    std::vector<std::unique_ptr<EventCounter>> counters;
    for (MeterOf meter : meters)
        counters.push_back(std::make_unique<EventCounter>((form.*meter)(), QEvent::Paint));
    const auto counts = [&] {
        std::vector<int> n;
        for (const auto& c : counters) n.push_back(c->count);
        return n;
    };
    const auto painted = [&] {
        for (const auto& c : counters)
            if (c->count == 0) return false;
        return true;
    };
    const auto reset = [&] {
        for (const auto& c : counters) c->count = 0;
    };

    form.show();
    // The first paints come from showing the window and must be over before counting starts, or
    // they would be taken for the poll's.
    ASSERT_TRUE(WaitFor(painted));
    QApplication::processEvents(); // whatever the showing still had pending
    reset();

    // Every reading differs from the designed start values.
    TUpsReadings r;
    r.InputVoltage = 230;
    r.OutputVoltage = 229;
    r.OutputPower = 300;
    r.OutputLoad = 25;
    // 40.0 V is inside the class 2 range 30.4..52.4, so the value is not held at either end.
    r.BatteryVoltage = Tenths{400};
    form.SetValues(r);
    // A gauge that asks for an update is painted later, from the event loop, which has not run
    // since SetValues. A direct repaint would already be counted here.
    EXPECT_EQ(counts(), std::vector<int>(5, 0))
        << "nothing is drawn on screen while the poll is still feeding";
    ASSERT_TRUE(WaitFor(painted));
    // Waiting ends once each gauge has painted at least once; this lets a surplus paint arrive
    // too, so the count of exactly one means something.
    QApplication::processEvents();
    EXPECT_EQ(counts(), std::vector<int>(5, 1));

    // The next poll moves only the load gauge.
    reset();
    r.OutputLoad = 26;
    form.SetValues(r);
    // Waits for the load gauge alone, since waiting for all five would time out when the others
    // rightly stay unpainted.
    ASSERT_TRUE(WaitFor([&] { return counters[3]->count > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 1, 0}));
}

TEST(SideBarForm, HoveringAGaugeShowsItsHintOnlyWithShowHint)
{
    TSideBarForm form;
    form.show();
    TAnalogMeter* vbat = form.MeterVBat();
    // Hides an earlier tip and waits until it is gone, so a leftover cannot pass for a new one.
    // The help event is sent directly, so the gauge has handled it by the time the tip is read.
    const auto hover = [&] {
        QToolTip::hideText(); // hides after a short fade
        // EXPECT, because an ASSERT returns without a value and would not compile in a lambda that
        // returns a string.
        EXPECT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
        QHelpEvent help(QEvent::ToolTip, QPoint(60, 60), vbat->mapToGlobal(QPoint(60, 60)));
        QApplication::sendEvent(vbat, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(), QStringLiteral("Battery Voltage"));
    vbat->setShowHint(false);
    EXPECT_EQ(hover(), QString());
    // The tip belongs to the whole application, so it is taken down before the next test.
    QToolTip::hideText();
}

TEST(SideBarForm, ClosingOnlyHides)
{
    TSideBarForm form;
    form.show();
    // close() returns false when the window refuses the close event, yet the window must be hidden
    // afterwards. The same form can then be shown again with its gauges and their values intact.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isHidden());
    form.show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.MeterVIn()->Value(), 219.0f);
}

} // namespace
