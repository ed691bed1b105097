// The gauge's state: setter rules, zone percentages across range changes,
// value-to-angle mapping and the zone events.
#include "controls/AnalogMeter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Action = std::function<void(TAnalogMeter&)>;

// Pins the defaults that the other tests build on: the range 0 to 100 with zones at 10 and 90 is
// the starting point for the expected values in the tables below, so a changed default shows up
// here first.
TEST(AnalogMeterState, NewGaugeHasDesignedValues)
{
    TAnalogMeter g;
    EXPECT_EQ(g.Min(), 0.0f);
    EXPECT_EQ(g.Max(), 100.0f);
    EXPECT_EQ(g.Value(), 0.0f);
    // A new gauge holds a real reading of 0, which differs from the cleared state where Value is
    // also Min but HasValue is false.
    EXPECT_TRUE(g.HasValue());
    EXPECT_EQ(g.LowZone(), 10);
    EXPECT_EQ(g.HighZone(), 90);
    EXPECT_EQ(g.TickCount(), 11);
    EXPECT_FALSE(g.ShowTicksScale());
    EXPECT_EQ(g.AngularRange(), 270);
    // The scale is centred on the top, so the start angle is half of what the range leaves free:
    // (360 - 270) / 2 = 45.
    EXPECT_EQ(g.StartAngle(), 45.0f);
    EXPECT_EQ(g.TextHeight(), 8);
    EXPECT_EQ(g.Caption(), QStringLiteral("mV"));
    EXPECT_EQ(g.size(), QSize(121, 117));
}

// ---------------------------------------------------------------- range, value and zone writes

struct RangeCase {
    // Becomes the suffix of the generated test name, so it must be unique in its table and hold
    // only characters that googletest accepts in names.
    const char* name;
    Action act;
    // Expected state after act. low and high are zone positions in gauge units, not percentages.
    float min, max, value, low, high;
};

class RangeWrites : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeWrites, KeepInvariantsAndZonePercentages)
{
    const RangeCase& c = GetParam();
    TAnalogMeter g;
    // Each case starts from the defaults on a fresh gauge, so act must set up whatever else it
    // relies on.
    c.act(g);
    // The float comparison allows a few units in the last place, since zone positions such as 3.7
    // are computed from a percentage.
    EXPECT_FLOAT_EQ(g.Min(), c.min);
    EXPECT_FLOAT_EQ(g.Max(), c.max);
    EXPECT_FLOAT_EQ(g.Value(), c.value);
    EXPECT_FLOAT_EQ(g.LowZoneValue(), c.low);
    EXPECT_FLOAT_EQ(g.HighZoneValue(), c.high);
    // Min <= Value <= Max is checked apart from the table, so a row with inconsistent expectations
    // cannot pass.
    EXPECT_LE(g.Min(), g.Value());
    EXPECT_LE(g.Value(), g.Max());
}

// A linear range change keeps each zone's whole percentage and recomputes its position. With zones
// at 10 and 90 percent, setMax(37) gives 0.1 * 37 = 3.7 and 0.9 * 37 = 33.3.
const RangeCase kRangeCases[] = {
    // Max is lifted to 190 first, so both zones collapse onto the new Min.
    {"MinAboveMaxCollapsesZones", [](TAnalogMeter& g) { g.setMin(190); }, 190, 190, 190, 190, 190},
    {"MaxAfterCollapseKeepsZonesAtMin",
     [](TAnalogMeter& g) {
         // Leaves the empty range 190 to 190, where both zones count as 0 percent. Widening to 264
         // keeps that 0 percent, so they stay at 190 instead of returning to 10 and 90 percent.
         g.setMin(190);
         g.setMax(264);
     },
     190, 264, 190, 190, 190},
    {"ZonesMoveToWholePercentOfNewRange", [](TAnalogMeter& g) { g.setMax(37); }, 0, 37, 0, 3.7f, 33.3f},
    {"MaxBelowValuePullsValueDown",
     [](TAnalogMeter& g) {
         // The value has to lie above the coming Max of 40 for the pull to be visible. The zones
         // follow at 10 and 90 percent of 40, which is 4 and 36.
         g.setValue(50);
         g.setMax(40);
     },
     0, 40, 40, 4, 36},
    {"MaxBelowMinLowersMin", [](TAnalogMeter& g) { g.setMax(-20); }, -20, -20, -20, -20, -20},
    {"ValueAboveMaxStoresMax", [](TAnalogMeter& g) { g.setValue(1000); }, 0, 100, 100, 10, 90},
    {"ValueBelowMinStoresMin",
     [](TAnalogMeter& g) {
         // A new gauge already reads 0, so without this step a write that did nothing would look
         // the same as one clamped to Min.
         g.setValue(50);
         g.setValue(-5);
     },
     0, 100, 0, 10, 90},
    {"NotANumberValueIsIgnored",
     [](TAnalogMeter& g) {
         // A value other than the default separates ignoring NaN from resetting to 0.
         g.setValue(42);
         g.setValue(std::numeric_limits<float>::quiet_NaN());
     },
     0, 100, 42, 10, 90},
    {"LowZoneValueAboveHighDragsHighAlong", [](TAnalogMeter& g) { g.setLowZoneValue(95); }, 0, 100, 0, 95,
     95},
    {"HighZoneValueBelowLowDragsLowAlong", [](TAnalogMeter& g) { g.setHighZoneValue(5); }, 0, 100, 0, 5, 5},
    {"ZoneValueClampedToRange", [](TAnalogMeter& g) { g.setHighZoneValue(500); }, 0, 100, 0, 10, 100},
    {"LowZone150ActsAs100", [](TAnalogMeter& g) { g.setLowZone(150); }, 0, 100, 0, 100, 100},
    {"LogScaleOnLiftsMinToOneLeavingZones", [](TAnalogMeter& g) { g.setLogScale(true); }, 1, 100, 1, 10, 90},
    {"LogScaleMinZeroStoresOne",
     [](TAnalogMeter& g) {
         g.setLogScale(true);
         // On the range 1 to 100 the zones at 10 and 90 are 9.09 and 89.9 percent, rounded to 9
         // and 90. Min then returns to 1, which puts them at 1 + 0.09 * 99 = 9.91 and 1 + 0.9 * 99
         // = 90.1. The value was lifted to 5 and stays there, because lowering Min does not pull
         // it back.
         g.setMin(5);
         g.setMin(0);
     },
     1, 100, 5, 9.91f, 90.1f},
    {"LogScaleMinNegativeStoresOne",
     [](TAnalogMeter& g) {
         g.setLogScale(true);
         g.setMin(5);
         g.setMin(-5);
     },
     1, 100, 5, 9.91f, 90.1f},
    // The log clamp runs before Min is lowered: Min stays positive.
    {"LogScaleMaxNegativeStoresOne",
     [](TAnalogMeter& g) {
         g.setLogScale(true);
         // The stored Max of 1 meets the Min of 1, so the range is empty and value and zones all
         // end at 1.
         g.setMax(-3);
     },
     1, 1, 1, 1, 1},
    // The log clamp of Min runs before Max is lifted: a range ending below
    // 1.0 grows to 1.0 rather than being left with Min above Max.
    {"LogScaleMinClampLiftsMaxBelowOne",
     [](TAnalogMeter& g) {
         g.setLogScale(true);
         g.setMax(0.5f);
         g.setMin(-5);
     },
     1, 1, 1, 1, 1},
    {"LogScaleOnARangeBelowOneLiftsMaxToo",
     [](TAnalogMeter& g) {
         // Set while the scale is still linear, which puts the zones at 0.05 and 0.45. Switching
         // to log then lifts Min, Max and value to 1 but leaves the zones where they were, below
         // Min.
         g.setMax(0.5f);
         g.setLogScale(true);
     },
     1, 1, 1, 0.05f, 0.45f},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, RangeWrites, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Range changes that would pull a reading along leave a gauge without one
// parked at the new Min; only setValue brings a reading back.
struct ClearedCase {
    const char* name;
    Action act;
    // Expected Min, which is also where the parked value must sit.
    float min;
};

class ClearedRangeWrites : public ::testing::TestWithParam<ClearedCase> {};

TEST_P(ClearedRangeWrites, KeepTheGaugeWithoutAReading)
{
    const ClearedCase& c = GetParam();
    TAnalogMeter g;
    // Gives OldValue a number that no parked position in the table equals, so overwriting it would
    // be noticed.
    g.setValue(50);
    g.clearValue();
    c.act(g);
    EXPECT_FALSE(g.HasValue());
    EXPECT_FLOAT_EQ(g.Min(), c.min);
    // Exact comparison is right here, as the parked value is Min itself and not a computed result.
    EXPECT_EQ(g.Value(), g.Min());
    // The last real reading survives range changes, an ignored NaN and a second clearValue. None
    // of them may replace it with the parked position.
    EXPECT_EQ(g.OldValue(), 50.0f);
}

const ClearedCase kClearedCases[] = {
    {"Cleared", [](TAnalogMeter&) {}, 0},
    {"MinRaisedAboveParkedValue", [](TAnalogMeter& g) { g.setMin(20); }, 20},
    {"MinAboveMax", [](TAnalogMeter& g) { g.setMin(190); }, 190},
    {"MaxBelowMinLowersMin", [](TAnalogMeter& g) { g.setMax(-20); }, -20},
    {"LogScaleLiftsMin", [](TAnalogMeter& g) { g.setLogScale(true); }, 1},
    {"NotANumberValueIsIgnored", [](TAnalogMeter& g) { g.setValue(std::numeric_limits<float>::quiet_NaN()); },
     0},
    {"ClearingTwice", [](TAnalogMeter& g) { g.clearValue(); }, 0},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, ClearedRangeWrites, ::testing::ValuesIn(kClearedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A range of zero width has no meaningful percentage or angle. Both queries answer 0, and the
// angle is therefore 0 and not the start angle of 45.
TEST(AnalogMeterState, ZonePercentagesOfEmptyRangeAreZero)
{
    TAnalogMeter g;
    g.setMin(100); // Max stays 100: an empty range
    EXPECT_EQ(g.LowZone(), 0);
    EXPECT_EQ(g.HighZone(), 0);
    EXPECT_EQ(g.ValueToAngle(100), 0.0f);
}

// Two ties are needed to tell the rounding modes apart: half up would turn 12.5 into 13, and half
// down would turn 13.5 into 13.
TEST(AnalogMeterState, ZonePercentRoundsHalfToEven)
{
    TAnalogMeter g;
    g.setMax(200);          // zones 20 / 180
    g.setLowZoneValue(25);  // 12.5 % -> 12
    g.setHighZoneValue(27); // 13.5 % -> 14
    EXPECT_EQ(g.LowZone(), 12);
    EXPECT_EQ(g.HighZone(), 14);
}

TEST(AnalogMeterState, ZoneBelowMinOnLogScaleCountsAsZeroPercent)
{
    TAnalogMeter g;
    g.setLowZoneValue(0);
    g.setLogScale(true); // Min 1.0; the low zone value stays at 0
    // The zone at 0 lies under Min, and (0 - 1) / 99 is about -1 percent. It is reported as 0, and
    // the next range change places the zone from that 0, at 1 + 0 * 199 = 1.
    EXPECT_EQ(g.LowZone(), 0);
    g.setMax(200); // the zone stays at the bottom instead of wrapping to the top
    EXPECT_FLOAT_EQ(g.LowZoneValue(), 1);
}

// ---------------------------------------------------------------- plain setters

struct ClampCase {
    const char* name;
    Action act;
    // Judges the whole end state at once. A failure reports only that the predicate was false, so
    // the case name has to say which rule broke.
    std::function<bool(TAnalogMeter&)> holds;
};

class SetterClamps : public ::testing::TestWithParam<ClampCase> {};

TEST_P(SetterClamps, StoreWhatTheRulesSay)
{
    const ClampCase& c = GetParam();
    TAnalogMeter g;
    c.act(g);
    EXPECT_TRUE(c.holds(g));
}

// Two kinds of rule meet here: tick count, angular range and size are brought to the nearest
// limit, while an unacceptable CaptionVertAdj leaves the old value alone. Start angles follow from
// the stored range, so 5 is stored as 10 and gives (360 - 10) / 2 = 175.
const ClampCase kClampCases[] = {
    {"TickCount200Stores100", [](TAnalogMeter& g) { g.setTickCount(200); },
     [](TAnalogMeter& g) { return g.TickCount() == 100; }},
    {"AngularRange5Stores10", [](TAnalogMeter& g) { g.setAngularRange(5); },
     [](TAnalogMeter& g) { return g.AngularRange() == 10 && g.StartAngle() == 175.0f; }},
    {"AngularRange271GivesHalfDegreeStart", [](TAnalogMeter& g) { g.setAngularRange(271); },
     [](TAnalogMeter& g) { return g.AngularRange() == 271 && g.StartAngle() == 44.5f; }},
    {"AngularRange400Stores360", [](TAnalogMeter& g) { g.setAngularRange(400); },
     [](TAnalogMeter& g) { return g.AngularRange() == 360 && g.StartAngle() == 0.0f; }},
    {"CaptionVertAdj40IsIgnored",
     [](TAnalogMeter& g) {
         // The earlier 12 shows that 40 is dropped, not clamped to a limit or replaced by the
         // default.
         g.setCaptionVertAdj(12);
         g.setCaptionVertAdj(40);
     },
     [](TAnalogMeter& g) { return g.CaptionVertAdj() == 12; }},
    {"ValueVertAdjMinus30IsKept", [](TAnalogMeter& g) { g.setValueVertAdj(-30); },
     [](TAnalogMeter& g) { return g.ValueVertAdj() == -30; }},
    {"CaptionTrimsBlanksAndControls", [](TAnalogMeter& g) { g.setCaption(QStringLiteral(" \t V IN \r\n")); },
     [](TAnalogMeter& g) { return g.Caption() == QStringLiteral("V IN"); }},
    {"CaptionOfBlanksIsEmpty", [](TAnalogMeter& g) { g.setCaption(QStringLiteral("    ")); },
     [](TAnalogMeter& g) { return g.Caption().isEmpty(); }},
    {"SizeBelowMinimumEndsAtMinimum", [](TAnalogMeter& g) { g.resize(30, 20); },
     [](TAnalogMeter& g) { return g.size() == QSize(52, 37) && g.Drawing().size() == QSize(52, 37); }},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, SetterClamps, ::testing::ValuesIn(kClampCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both sizes differ from the default 121 x 117 and from each other, so two real changes must give
// exactly two notifications, with Drawing adding none of its own.
TEST(AnalogMeterState, EverySizeChangeRaisesOnResize)
{
    TAnalogMeter g;
    int resizes = 0;
    g.setOnResize([&](TAnalogMeter* sender) {
        EXPECT_EQ(sender, &g);
        ++resizes;
    });
    g.resize(200, 150);
    g.Drawing();
    g.resize(80, 60);
    g.Drawing();
    EXPECT_EQ(resizes, 2);
}

// ---------------------------------------------------------------- angles

struct AngleCase {
    const char* name;
    Action setup;
    float value;
    float angle;
};

class ValueAngles : public ::testing::TestWithParam<AngleCase> {};

TEST_P(ValueAngles, FollowTheScale)
{
    const AngleCase& c = GetParam();
    TAnalogMeter g;
    c.setup(g);
    // The gauge's own scale picks the conversion, so a case selects log mapping just by switching
    // it on in setup.
    const float angle = g.LogScale() ? g.LogValueToAngle(c.value) : g.ValueToAngle(c.value);
    EXPECT_NEAR(angle, c.angle, 1e-4);
}

// Switching to log lifts Min from 0 to 1, which makes the scale three whole decades, 1 to 1000.
const auto kLog1To1000 = [](TAnalogMeter& g) {
    g.setLogScale(true);
    g.setMax(1000);
};

// Linear angles are start plus share of the range: 50 of 100 gives 45 + 0.5 * 270 = 180, and a
// range of 240 starts at 60, so 25 gives 60 + 60 = 120. On the log scale each decade takes 270 / 3
// = 90 degrees, which puts 10 at 135. A value without a logarithm, such as -4, maps to the start
// angle.
const AngleCase kAngleCases[] = {
    {"LinearMin", [](TAnalogMeter&) {}, 0, 45},
    {"LinearMiddleIsTop", [](TAnalogMeter&) {}, 50, 180},
    {"LinearMax", [](TAnalogMeter&) {}, 100, 315},
    {"Linear240", [](TAnalogMeter& g) { g.setAngularRange(240); }, 25, 120},
    {"LogDecadeSteps", kLog1To1000, 10, 135},
    {"LogMax", kLog1To1000, 1000, 315},
    {"LogAtOrBelowZeroIsScaleStart", kLog1To1000, -4, 45},
    {"EmptyRangePointsDown", [](TAnalogMeter& g) { g.setMin(100); }, 100, 0},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, ValueAngles, ::testing::ValuesIn(kAngleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- notifications

enum Handler : unsigned {
    // Single bits, so a case can drop one handler with kAllZones & ~bit.
    kRiseAboveHigh = 1,
    kFallBelowHigh = 2,
    kRiseAboveLow = 4,
    kFallBelowLow = 8,
    kAllZones = 15,
};

// A gauge at a start value with the chosen zone handlers attached, logging
// every notification by name.
class EventFixture {
public:
    EventFixture(float start, unsigned handlers)
    {
        // The start value is written before any handler is attached, so reaching it leaves no
        // entry in events.
        gauge.setValue(start);
        // Builds one handler per event name. The handlers capture this, so the fixture must stay
        // at its address while the gauge can still notify.
        const auto log = [this](const char* name) {
            return [this, name](TAnalogMeter* sender) {
                EXPECT_EQ(sender, &gauge);
                events.push_back(name);
            };
        };
        gauge.setOnChange(log("Change"));
        // Which handlers are attached affects the outcome and not just the log: a crossing without
        // an outer handler falls back to the inner one.
        if (handlers & kRiseAboveHigh) gauge.setOnRiseAboveHigh(log("RiseAboveHigh"));
        if (handlers & kFallBelowHigh) gauge.setOnFallBelowHigh(log("FallBelowHigh"));
        if (handlers & kRiseAboveLow) gauge.setOnRiseAboveLow(log("RiseAboveLow"));
        if (handlers & kFallBelowLow) gauge.setOnFallBelowLow(log("FallBelowLow"));
    }

    TAnalogMeter gauge;
    std::vector<std::string> events;
};

struct EventCase {
    const char* name;
    float start;
    unsigned handlers;
    Action act;
    // The full sequence in order. Change comes before the zone event, and an empty list means that
    // nothing may be raised.
    std::vector<std::string> expected;
};

class ZoneEvents : public ::testing::TestWithParam<EventCase> {};

// A jump across both boundaries reports only the outer one in its direction. From 95 to 5 that is
// FallBelowLow, and FallBelowHigh is raised only if no FallBelowLow handler is attached.
TEST_P(ZoneEvents, RaiseAtMostOneZoneEvent)
{
    const EventCase& c = GetParam();
    EventFixture f(c.start, c.handlers);
    c.act(f.gauge);
    EXPECT_EQ(f.events, c.expected);
}

Action Write(float v)
{
    // Captures v by copy, because the returned action is kept in a static table and runs long
    // after Write has returned.
    return [v](TAnalogMeter& g) { g.setValue(v); };
}

// Both boundaries belong to the area above them: with zones at 10 and 90, a value of 90 is still
// high and 89.9 is not, while 10 already counts as above low.
const EventCase kEventCases[] = {
    {"RiseToHigh", 50, kAllZones, Write(95), {"Change", "RiseAboveHigh"}},
    {"StayingAtHighBoundaryIsNoFall", 95, kAllZones, Write(90), {"Change"}},
    {"FallJustBelowHigh", 90, kAllZones, Write(89.9f), {"Change", "FallBelowHigh"}},
    {"FallThroughBothRaisesOuter", 95, kAllZones, Write(5), {"Change", "FallBelowLow"}},
    {"FallThroughBothWithoutOuterRaisesInner",
     95,
     kAllZones & ~kFallBelowLow,
     Write(5),
     {"Change", "FallBelowHigh"}},
    {"RiseThroughBothRaisesOuter", 5, kAllZones, Write(95), {"Change", "RiseAboveHigh"}},
    {"RiseThroughBothWithoutOuterRaisesInner",
     5,
     kAllZones & ~kRiseAboveHigh,
     Write(95),
     {"Change", "RiseAboveLow"}},
    {"ReachingLowExactlyIsRising", 5, kAllZones, Write(10), {"Change", "RiseAboveLow"}},
    {"UnchangedValueRaisesNothing", 50, kAllZones, Write(50), {}},
    {"ClampedToStoredValueRaisesNothing", 100, kAllZones, Write(400), {}},
    {"ZoneEventsOffKeepsChange",
     95,
     kAllZones,
     [](TAnalogMeter& g) {
         // The drop from 95 to 5 crosses both boundaries, so any zone event that slipped past the
         // switch would show up.
         g.setEnableZoneEvents(false);
         g.setValue(5);
     },
     {"Change"}},
    {"LowZoneMovedOverValueFallsBelowLow",
     20,
     kAllZones,
     [](TAnalogMeter& g) { g.setLowZoneValue(30); },
     {"FallBelowLow"}},
    {"LowZoneMovedBackUnderValueRisesAboveLow",
     20,
     kAllZones,
     [](TAnalogMeter& g) {
         // The boundary moves and the value stays at 20, so zone events appear without a Change.
         // Moving Low to 30 puts 20 below it, and moving it back to 10 puts 20 above it again.
         g.setLowZoneValue(30);
         g.setLowZoneValue(10);
     },
     {"FallBelowLow", "RiseAboveLow"}},
    // High is dragged from 90 to 95 past the value 92 without a high event.
    {"LowZoneDraggingHighRaisesNoHighEvent",
     92,
     kAllZones,
     [](TAnalogMeter& g) { g.setLowZoneValue(95); },
     {"FallBelowLow"}},
    {"HighZoneMovedUnderValueRisesAboveHigh",
     80,
     kAllZones,
     [](TAnalogMeter& g) { g.setHighZoneValue(70); },
     {"RiseAboveHigh"}},
    // Losing and regaining the reading changes what is shown, but a missing
    // reading sits in no zone: no boundary is crossed either way.
    {"ClearingFromHighRaisesChangeOnly",
     95,
     kAllZones,
     [](TAnalogMeter& g) {
         // The first call loses the reading and raises Change. The second finds nothing to lose
         // and stays silent.
         g.clearValue();
         g.clearValue();
     },
     {"Change"}},
    {"ReadingBackInHighRaisesChangeOnly",
     5,
     kAllZones,
     [](TAnalogMeter& g) {
         // Parks the value at 0. The following write of 95 passes both boundaries numerically, yet
         // counts as a reading coming back and not as a rise.
         g.clearValue();
         g.setValue(95);
     },
     {"Change", "Change"}},
    {"ReadingBackAtParkedMinStillChanges",
     50,
     kAllZones,
     [](TAnalogMeter& g) {
         // Parks the value at 0, the same number that is written next. Comparing numbers alone
         // would miss the change, which lies in HasValue going from false to true.
         g.clearValue();
         g.setValue(0);
     },
     {"Change", "Change"}},
    {"RangeMovedWhileClearedRaisesNothing",
     50,
     kAllZones,
     [](TAnalogMeter& g) {
         // The single expected Change comes from this call. The range moves then carry the parked
         // value to 60 and down to 30 without a notification.
         g.clearValue();
         g.setMin(60);
         g.setMax(30);
     },
     {"Change"}},
    // The high zone dragged down onto the parked needle is no rise above high.
    {"ZoneMovedOntoParkedNeedleRaisesNothing",
     50,
     kAllZones,
     [](TAnalogMeter& g) {
         g.clearValue();
         // High lands on 0 and drags Low with it, so the parked 0 would count as high under the
         // boundary rule if it were a reading.
         g.setHighZoneValue(0);
     },
     {"Change"}},
};

INSTANTIATE_TEST_SUITE_P(AnalogMeter, ZoneEvents, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnalogMeterState, ChangeSeesTheNewValueAndRedrawPrecedesZoneEvent)
{
    TAnalogMeter g;
    g.setValue(50);
    // Both sentinels are values the handlers cannot record here, so a handler that never ran fails
    // the checks.
    float seen = -1;
    int drawsAtEvent = -1;
    g.setOnChange([&](TAnalogMeter* s) { seen = s->Value(); });
    g.setOnRiseAboveHigh([&](TAnalogMeter* s) { drawsAtEvent = s->DynamicDrawCount(); });
    // Taken after the setup, so the difference covers only the write of 95.
    const int before = g.DynamicDrawCount();
    g.setValue(95);
    EXPECT_EQ(seen, 95.0f);
    EXPECT_EQ(g.OldValue(), 50.0f);
    // Exactly one redraw has finished by the time the zone handler runs, so a handler that stops
    // to show something finds the needle already at the new value.
    EXPECT_EQ(drawsAtEvent, before + 1);
}

} // namespace
