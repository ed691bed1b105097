// The shutdown policy as pure logic: which readings mean "on battery", when a
// limit is crossed, and what the countdown does with the self-test code.
#include "monitoring/ShutdownPolicy.h"
#include "upsstate/StatusCodes.h"

#include <gtest/gtest.h>

namespace {

// Checks two decision functions, CrossedLimit and StepFor, by plain calls: no monitor, timer or
// serial line takes part. Elapsed seconds are passed in as numbers, so long outages cost no
// waiting. The first table pairs limits with a UPS state, and a parameterized test expects either
// the exact log line or no result. The second table covers the countdown's choice to start, stop
// or do nothing. Rows share no state and can be reordered or extended freely.
TUpsReadings Readings(Reading outputStatus, Reading eventCode, Reading charge = 100, Reading runtime = 60)
{
    // Fields not assigned here keep their TUpsReadings defaults. The default charge of 100 and
    // runtime of 60 lie above the limits used below (20 and 5), so a row trips only the limit it
    // is about.
    TUpsReadings r;
    r.OutputStatus = outputStatus;
    r.EventCode = eventCode;
    r.BatteryCharge = charge;
    r.BatteryRuntime = runtime;
    return r;
}

constexpr std::int32_t kOnLine = 3;
constexpr std::int32_t kOnBatteryStatus = 5;
// Equals 512 decimal. Either this code or output status 5 is enough for "on battery": the table
// has rows where only one of them says so.
constexpr std::int32_t kOnBatteryEvent = 0x200;

struct LimitCase {
    const char* name;
    ShutdownPolicySettings settings;
    // Brace order is readings, seconds on battery, seconds without a reply: {..., 100, 60} means
    // 100 s on battery, the last 60 of them silent.
    BatteryState state;
    const char* line; // nullptr: no shutdown
};

// Each of these four helpers sets one limit and leaves the others at their member defaults, which
// set no limit, as the "everything off" row shows.
ShutdownPolicySettings Charge(int limit) { return {.MinBatteryCharge = limit}; }
ShutdownPolicySettings Runtime(int limit) { return {.MinRuntimeMinutes = limit}; }
ShutdownPolicySettings Duration(int limit) { return {.MaxSecondsOnBattery = limit}; }
ShutdownPolicySettings Silence(int limit) { return {.LostOnBatterySeconds = limit}; }

// The boundaries differ. Charge and runtime trip strictly below the limit (19 of 20, not 20) and
// time on battery strictly above it (601 of 600, not 600), but silence trips on reaching it (60 of
// 60).
const LimitCase kLimitCases[] = {
    {"charge just below", Charge(20), {Readings(kOnBatteryStatus, 0x200, 19)},
     "Battery charge 19 % below 20 %: initiating shutdown"},
    {"charge at the limit", Charge(20), {Readings(kOnBatteryStatus, 0x200, 20)}, nullptr},
    {"charge just above", Charge(20), {Readings(kOnBatteryStatus, 0x200, 21)}, nullptr},
    {"charge not read", Charge(20), {Readings(kOnBatteryStatus, 0x200, std::nullopt)}, nullptr},
    {"charge low on mains", Charge(20), {Readings(kOnLine, 0, 5)}, nullptr},
    {"charge limit off", Charge(0), {Readings(kOnBatteryStatus, 0x200, 0)}, nullptr},
    {"runtime just below", Runtime(5), {Readings(kOnBatteryStatus, 0x200, 100, 4)},
     "Battery runtime 4 min below 5 min: initiating shutdown"},
    {"runtime at the limit", Runtime(5), {Readings(kOnBatteryStatus, 0x200, 100, 5)}, nullptr},
    {"runtime just above", Runtime(5), {Readings(kOnBatteryStatus, 0x200, 100, 6)}, nullptr},
    {"runtime not read", Runtime(5), {Readings(kOnBatteryStatus, 0x200, 100, std::nullopt)}, nullptr},
    {"on battery just too long", Duration(600), {Readings(kOnBatteryStatus, 0x200), 601},
     "On battery for 601 s, above 600 s: initiating shutdown"},
    {"on battery exactly as long", Duration(600), {Readings(kOnBatteryStatus, 0x200), 600}, nullptr},
    {"on battery not yet as long", Duration(600), {Readings(kOnBatteryStatus, 0x200), 599}, nullptr},
    {"silent as long as allowed", Silence(60), {Readings(kOnBatteryStatus, 0x200), 100, 60},
     "No reply from the UPS for 60 s while on battery: initiating shutdown"},
    {"silent not yet long enough", Silence(60), {Readings(kOnBatteryStatus, 0x200), 100, 59}, nullptr},
    {"silent after a poll on mains", Silence(60), {Readings(kOnLine, 0), 0, 600}, nullptr},
    {"on battery by the output status alone", Charge(20), {Readings(kOnBatteryStatus, 0, 10)},
     "Battery charge 10 % below 20 %: initiating shutdown"},
    {"on battery by the event code alone", Charge(20), {Readings(kOnLine, kOnBatteryEvent, 10)},
     "Battery charge 10 % below 20 %: initiating shutdown"},
    {"on battery by the other event code", Charge(20), {Readings(std::nullopt, 0x222, 10)},
     "Battery charge 10 % below 20 %: initiating shutdown"},
    {"everything off", {}, {Readings(kOnBatteryStatus, 0x200, 0, 0), 100000, 100000}, nullptr},
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, CrossOnlyPastTheirValueAndOnlyOnBattery)
{
    const LimitCase& c = GetParam();
    const std::optional<QString> line = CrossedLimit(c.settings, c.state);
    if (!c.line) {
        EXPECT_FALSE(line.has_value()) << line.value_or(QString()).toStdString();
        // Leaves before the text comparison, which needs a non-null c.line.
        return;
    }
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->toStdString(), c.line);
}

INSTANTIATE_TEST_SUITE_P(ShutdownPolicy, Limits, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "charge just below" becomes "charge_just_below". Names must stay
                             // unique after the replacement, so two rows may not differ in
                             // punctuation alone.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(ShutdownPolicy, CountdownStepsWithTheSelfTestCode)
{
    struct Case {
        Reading code;
        // Two adjacent bools: swapping them in a row still compiles but tests another case.
        bool counting, ignoreSelfTest;
        CountdownStep step;
    };
    // Ignoring the self-test affects that code alone: with it on, 0x200 still starts a count and 0
    // still stops one.
    const Case cases[] = {
        {kEventTestRunning, false, false, CountdownStep::Start}, // as designed: the test starts a count
        {kEventTestRunning, false, true, CountdownStep::None},
        {kEventTestRunning, true, true, CountdownStep::None}, // nor stops one
        {0x200, false, true, CountdownStep::Start},           // other events as before
        {0, true, true, CountdownStep::Stop},
        {std::nullopt, true, false, CountdownStep::Stop}, // no reply
        {1, false, false, CountdownStep::None},
        {0x200, true, false, CountdownStep::None},
    };
    // Rows have no names, so the streamed inputs identify the one that failed.
    for (const Case& c : cases)
        EXPECT_EQ(StepFor(c.code, c.counting, c.ignoreSelfTest), c.step)
            << OrMinusOne(c.code) << " counting=" << c.counting << " ignore=" << c.ignoreSelfTest;
}

} // namespace
