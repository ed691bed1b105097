// What is known of the UPS and what it means: the code texts, the model
// classes and gauge ranges, the judgements on the power, and whether the UPS
// is there.
#include "upsstate/CodeTables.h"
#include "upsstate/ModelClass.h"
#include "upsstate/PowerState.h"
#include "upsstate/UpsLiveness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CodeTables, TextsAndUnknownCodes)
{
    EXPECT_EQ(BatteryStatusText(std::nullopt), "N/A");
    EXPECT_EQ(BatteryStatusText(2), "Normal");
    EXPECT_EQ(BatteryStatusText(3), "Depleted");
    EXPECT_EQ(BatteryStatusText(0), "Unknown (0)");
    EXPECT_EQ(OutputStatusText(std::nullopt), "N/A");
    EXPECT_EQ(OutputStatusText(2), "Offline");
    EXPECT_EQ(OutputStatusText(3), "On Line");
    EXPECT_EQ(OutputStatusText(5), "On Battery");
    EXPECT_EQ(OutputStatusText(4), "Unknown (4)");
    EXPECT_EQ(EventCodeText(std::nullopt), "N/A (lost communication)");
    EXPECT_EQ(EventCodeText(-1), "Unknown (-1)"); // a number the UPS sent is no lost reply
    EXPECT_EQ(EventCodeText(0), "Normal operation");
    EXPECT_EQ(EventCodeText(1), "Change Battery");
    EXPECT_EQ(EventCodeText(512), "Input ok, On Battery");
    EXPECT_EQ(EventCodeText(546), "Input+Bypass bad, On Battery");
    EXPECT_EQ(EventCodeText(24576), "UPS powered off");
    EXPECT_EQ(EventCodeText(8388608), "Test running");
    EXPECT_EQ(EventCodeText(2), "Unknown (2)");
    EXPECT_EQ(EventCodeText(-2), "Unknown (-2)");
    EXPECT_EQ(BatteryStatusText(7), "Unknown (7)");
}

// The class comes from pieces of text found in the model name, not from a number parsed out of it.
// Where several pieces match, their order in the lookup decides, not their order in the name.
TEST(ModelClass, LaterMatchWinsAndOtherNamesAreClassSeven)
{
    // The pieces include the space before the digits, which is why "Kavrin600" falls through to
    // class 7, as do an empty name and one with no known piece.
    const struct {
        const char* model;
        int modelClass;
    } cases[] = {
        {"Kavrin 600", 1},      {"Kavrin 1000 RT", 2},
        {"Kavrin 1500", 3},     {"Kavrin 2000", 4},
        {"Kavrin 3000", 5},     {"Kavrin 4000", 6},
        {"Kavrin 6000", 1},     // " 6000" contains " 600"
        {"Kavrin 600 2000", 4}, // both: the later text wins
        {"Kavrin 2000 600", 4}, // order in the name does not matter
        {"D5-11", 7},           {"", 7},
        {"Kavrin600", 7},
    };
    // The trace puts the model name into a failure message, since the line number is the same for
    // all the rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(ModelClassOf(QString::fromLatin1(c.model)), c.modelClass);
    }
}

// The ranges the identification gives the gauges, starting from the panel's
// own ranges (V IN 190..264, V OUT 210..250, PWR from 0).
TEST(ModelClass, GaugeRangesForEveryClass)
{
    // The tick counts agree with one tick per 100 on the power gauge and one per volt on the
    // battery gauge, rounded to the nearest. Class 3 has 1080 / 100 = 10.8, so 11 ticks, class 4
    // has 14.4, so 14, and the battery span of class 1 is 36.6 - 18.6 = 18.
    const struct {
        int modelClass;
        float pwrMax;
        int pwrTicks;
        float vbatMin, vbatMax;
        int vbatTicks;
    } rows[] = {
        {1, 432, 4, 18.6f, 36.6f, 18},   {2, 720, 7, 30.4f, 52.4f, 22},     {3, 1080, 11, 42.2f, 68.2f, 26},
        {4, 1440, 14, 65.8f, 99.8f, 34}, {5, 2160, 22, 101.2f, 147.2f, 46}, {6, 2880, 29, 113, 163, 50},
        {7, 4800, 48, 231, 321, 90},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.modelClass);
        const ModelRating rating = RatingOf(static_cast<std::uint8_t>(r.modelClass));
        // The limits are floats that mostly have no exact binary form, such as 18.6, so they are
        // compared with a small tolerance. The tick counts below are whole numbers and must match
        // exactly.
        EXPECT_FLOAT_EQ(PowerGaugeMax(rating), r.pwrMax);
        EXPECT_FLOAT_EQ(BatteryGaugeMin(rating), r.vbatMin);
        EXPECT_FLOAT_EQ(BatteryGaugeMax(rating), r.vbatMax);
        EXPECT_EQ(GaugeTickCount(0, PowerGaugeMax(rating), kWattsPerTick), r.pwrTicks);
        EXPECT_EQ(GaugeTickCount(BatteryGaugeMin(rating), BatteryGaugeMax(rating), kVoltsPerTickBattery),
                  r.vbatTicks);
    }
    // The mains gauges do not depend on the model class, so they stand outside the loop. A span of
    // 74 volts gives 7 ticks and one of 40 gives 4, which fits a tick every 10 volts with 7.4
    // rounded down.
    EXPECT_EQ(GaugeTickCount(190, 264, kVoltsPerTickMains), 7);
    EXPECT_EQ(GaugeTickCount(210, 250, kVoltsPerTickMains), 4);
}

// Two readings can each show that the UPS runs on battery: the output status and the event code.
// One is enough, even when the other says on line or is missing.
TEST(PowerState, OnBatteryAndLowBattery)
{
    // In these rows the state is known exactly when an event code came. An output status of on
    // line without one is not taken as proof of mains power, and with nothing known both
    // judgements are false, so a caller has to ask PowerStateKnown to tell "on mains" from "no
    // idea".
    const struct {
        const char* name;
        Reading output, event, battery;
        bool known, onBattery, low;
    } cases[] = {
        {"on line", kOutputOnLine, kEventNormal, kBatteryNormal, true, false, false},
        {"output on battery", kOutputOnBattery, kEventNormal, kBatteryNormal, true, true, false},
        {"inverter runs: the event code tells", kOutputOnLine, kEventInputOkOnBattery, kBatteryNormal, true,
         true, false},
        {"input and bypass bad", std::nullopt, kEventInputBypassBadOnBattery, kBatteryNormal, true, true,
         false},
        {"depleted", kOutputOnBattery, kEventInputOkOnBattery, kBatteryDepleted, true, true, true},
        {"nothing came back", std::nullopt, std::nullopt, std::nullopt, false, false, false},
        {"a poll cut short after the output status", kOutputOnLine, std::nullopt, std::nullopt, false, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TUpsReadings r;
        r.OutputStatus = c.output;
        r.EventCode = c.event;
        r.BatteryStatus = c.battery;
        EXPECT_EQ(PowerStateKnown(r), c.known);
        EXPECT_EQ(OnBattery(r), c.onBattery);
        EXPECT_EQ(LowBattery(r), c.low);
    }
}

using H = UpsLiveness::Happening;

// The state has three values: nothing known, answering and not answering. A lost link ends it at
// once, waits that time out end it at the fourth in a row, and a link that comes back leaves it as
// it was until an answer arrives.
TEST(UpsLiveness, OnlyARealAnswerMakesTheUpsAnswering)
{
    const H answered = H::Answered, timedOut = H::TimedOut, lost = H::LinkLost, back = H::LinkBack;
    // The changes column counts moves between the three values, the first one away from "nothing
    // known" included. For answered, lost, back, answered the state goes to true, to false, stays
    // false and goes to true again, which makes 3.
    const struct {
        const char* name;
        std::vector<H> happenings;
        std::optional<bool> answering; // after all of them
        int changes;
    } cases[] = {
        {"a start: nothing known yet", {}, std::nullopt, 0},
        {"a start whose handshake is answered", {answered}, true, 1},
        {"a start without a UPS", {lost}, false, 1},
        {"a start whose waits time out", {timedOut, timedOut, timedOut, timedOut}, false, 1},
        {"three waits out (a model without bypass), then an answer",
         {answered, timedOut, timedOut, timedOut, answered},
         true,
         1},
        {"four waits out in a row", {answered, timedOut, timedOut, timedOut, timedOut}, false, 2},
        {"an answer between the waits restarts the count",
         {answered, timedOut, timedOut, timedOut, answered, timedOut, timedOut, timedOut},
         true,
         1},
        {"the port pulled out", {answered, lost}, false, 2},
        {"the port back is no answer", {answered, lost, back}, false, 2},
        {"the port back, then the handshake answered", {answered, lost, back, answered}, true, 3},
        {"the port back, then nothing", {answered, lost, back, timedOut}, false, 2},
        {"lost twice says it once", {answered, lost, lost, timedOut}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpsLiveness liveness;
        int changes = 0;
        // note() tells whether the happening changed the state, so a repeated answer or a second
        // loss adds nothing to the sum.
        for (const H h : c.happenings) changes += liveness.note(h) ? 1 : 0;
        EXPECT_EQ(liveness.Answering(), c.answering);
        EXPECT_EQ(changes, c.changes);
    }
}

// Any one of three things makes the readings stale: a UPS that does not answer, a missing event
// code, or too great an age. The first two hold even at age zero.
TEST(UpsLiveness, ReadingsGoStaleWhenTheUpsIsSilentOrTheyGrowOld)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The age limit is 30 s plus three poll delays, and the limit itself still counts as fresh. A
    // delay of 1000 ms gives 33 s, so 33 passes and 34 is stale; 60000 ms gives 210 s, so 200
    // passes; a delay of 0 leaves 30 s, so 31 is stale.
    const struct {
        const char* name;
        bool answering;
        Reading eventCode;
        milliseconds age;
        int pollIntervalMs;
        bool stale;
    } cases[] = {
        {"a fresh poll", true, kEventNormal, milliseconds(0), 1000, false},
        {"the UPS silent", false, kEventNormal, milliseconds(0), 1000, true},
        {"no event code: where the power stands is unknown", true, std::nullopt, milliseconds(0), 1000, true},
        {"polling paused, still within half a minute and three delays", true, kEventNormal, seconds(33), 1000,
         false},
        {"older than that", true, kEventNormal, seconds(34), 1000, true},
        {"a long poll delay stretches it", true, kEventNormal, seconds(200), 60000, false},
        {"no polling at all (delay 0)", true, kEventNormal, seconds(31), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The age is handed in as a number, so the limits are tried without a clock or any
        // waiting.
        TUpsReadings r;
        r.EventCode = c.eventCode;
        EXPECT_EQ(Stale(c.answering, r, c.age, c.pollIntervalMs), c.stale);
    }
}

} // namespace
