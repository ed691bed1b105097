// What a follower makes of the variables a server gives: the status flags,
// the protocol's numbers, the identity, and the round trip through the
// program's own server.
#include "netclient/FollowedVariables.h"
#include "netserver/UpsVariables.h"
#include "upsstate/ModelClass.h"
#include "upsstate/PowerState.h"
#include "upsstate/StatusCodes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Rows of served text go through FollowedStateOf and ServedNumber, and what comes out is compared
// with values written in the rows. The later tests start from a UpsSnapshot instead: servedBy
// turns it into the map of variables the server would give, FollowedStateOf reads that map, and
// the result is compared with what was sent, less what is known to be lost on the way. The tests
// share no state and can run in any order. A changed flag or bound has to suit both kinds of test,
// because one fixes the meaning of the text and the other keeps server and follower in step.
struct StatusCase {
    const char* status; // nullptr: no ups.status at all
    // An empty Reading in one of these three columns expects the code to be missing, which is not
    // the same as a code of zero.
    Reading output;
    Reading battery;
    Reading event;
    // Kept apart from the three codes: "FSD" alone sets this flag and still leaves output and
    // event missing.
    bool forcedShutdown;
    bool onBattery;
    bool lowBattery;
};

TEST(FollowedVariables, StatusFlagsGiveTheStatusCodes)
{
    const Reading none;
    // OB or LB decides more than one code. "OB" gives the battery output and the event for input
    // still in order, and adding LB changes both the battery code and the event. Any text with a
    // word in it gives a normal battery unless LB is there, so "%$# WAIT ol" has a battery code
    // but no output or event; the lower-case "ol" does not count as OL.
    const StatusCase cases[] = {
        {"OL", kOutputOnLine, kBatteryNormal, kEventNormal, false, false, false},
        {"OB", kOutputOnBattery, kBatteryNormal, kEventInputOkOnBattery, false, true, false},
        {"OB LB", kOutputOnBattery, kBatteryDepleted, kEventInputBypassBadOnBattery, false, true, true},
        {"OL RB", kOutputOnLine, kBatteryNormal, kEventChangeBattery, false, false, false},
        {"OL CHRG", kOutputOnLine, kBatteryNormal, kEventNormal, false, false, false},
        {"FSD OB LB", kOutputOnBattery, kBatteryDepleted, kEventInputBypassBadOnBattery, true, true, true},
        {"OFF", kOutputOffline, kBatteryNormal, kEventPoweredOff, false, false, false},
        {"CAL OL", kOutputOnLine, kBatteryNormal, kEventTestRunning, false, false, false},
        // Any order, other words and blanks between.
        {" DISCHRG\tLB  OB ", kOutputOnBattery, kBatteryDepleted, kEventInputBypassBadOnBattery, false, true,
         true},
        {"OL BOOST TRIM OVER BYPASS", kOutputOnLine, kBatteryNormal, kEventNormal, false, false, false},
        // On battery is never hidden by a flag that contradicts it.
        {"OB OFF", kOutputOnBattery, kBatteryNormal, kEventInputOkOnBattery, false, true, false},
        {"OL OB", kOutputOnBattery, kBatteryNormal, kEventInputOkOnBattery, false, true, false},
        {"FSD", none, kBatteryNormal, none, true, false, false},
        // No answer about the UPS.
        {"", none, none, none, false, false, false},
        {nullptr, none, none, none, false, false, false},
        {"%$# WAIT ol", none, kBatteryNormal, none, false, false, false},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.status ? c.status : "(none)");
        // The load is there in all rows so that the map is never empty: a server that gives other
        // variables but no status must still leave the three codes missing.
        ServedVariables variables{{"ups.load", "12"}};
        // Skipping the insert makes the nullptr row a map without the key, while the "" row has
        // the key with an empty value. Both must read as no answer.
        if (c.status) variables.insert("ups.status", c.status);
        const FollowedState state = FollowedStateOf(variables);
        EXPECT_EQ(state.readings.OutputStatus, c.output);
        EXPECT_EQ(state.readings.BatteryStatus, c.battery);
        EXPECT_EQ(state.readings.EventCode, c.event);
        EXPECT_EQ(state.forcedShutdown, c.forcedShutdown);
        // The two judgements are made from the readings alone, so they show that the codes chosen
        // above lead to the right decision, not just to the expected numbers.
        EXPECT_EQ(OnBattery(state.readings), c.onBattery);
        EXPECT_EQ(LowBattery(state.readings), c.lowBattery);
        // The text is kept as served, with its tabs and double blanks. For nullptr the QByteArray
        // is null, which Qt compares as equal to an empty one.
        EXPECT_EQ(state.status, QByteArray(c.status));
    }
}

// One text is read in three units, and a row can be a number in one of them and missing in
// another.
struct NumberCase {
    const char* text;
    Reading whole;          // in whole units, as input.voltage
    Reading tenths;         // in tenths, as input.frequency
    Reading runtimeMinutes; // from seconds, as battery.runtime
};

TEST(FollowedVariables, NumbersAreTheProtocolsDecimalsRoundedToTheReadingsUnit)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const Reading none;
    // Tenths round half to even: "49.85" is 498.5 tenths and gives 498, "49.95" is 499.5 and gives
    // 500, while "49.851" lies past the half and gives 499. Runtimes are first rounded to whole
    // seconds and then cut down to whole minutes: "1319.9" becomes 1320 s and 22 minutes, but
    // "1319" is 21.98 minutes and gives 21. A negative runtime is missing, though "-0.05" rounds
    // to zero first and so stays 0.
    const NumberCase cases[] = {
        {"230", 230, 2300, 3},
        {"230.0", 230, 2300, 3},
        {" 12 ", 12, 120, 0},
        {"+7", 7, 70, 0},
        {"12.", 12, 120, 0},
        {".5", 0, 5, 0},
        // Halves go to the even neighbour, decided on the digits, not on a double.
        {"49.95", 50, 500, 0},
        {"49.85", 50, 498, 0},
        {"49.851", 50, 499, 0},
        {"2.5", 2, 25, 0},
        {"3.5000", 4, 35, 0},
        {"-1.5", -2, -15, none},
        {"-0.05", 0, 0, 0},
        {"1319.9", 1320, 13199, 22},
        {"1319", 1319, 13190, 21},
        {"59", 59, 590, 0},
        {"-60", -60, -600, none},
        // The ends of the readings' range.
        {"2147483647", kMax, none, 35791394},
        {"-2147483648", kMin, none, none},
        {"214748364.7", 214748365, kMax, 3579139},
        {"-214748364.8", -214748365, kMin, none},
        {"2147483648", none, none, 35791394},
        {"128849018820", none, none, kMax}, // the longest runtime, in seconds
        {"99999999999999999999", none, none, none},
        // Not the protocol's numbers.
        {"", none, none, none},
        {".", none, none, none},
        {"-", none, none, none},
        {"1e3", none, none, none},
        {"12,5", none, none, none},
        {"0x10", none, none, none},
        {"nan", none, none, none},
        {"1 2", none, none, none},
        {"--1", none, none, none},
        {"230V", none, none, none},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The range is that of the result, not of the text: "2147483648" is one too many as a
        // whole number and far too many as tenths, yet divided by 60 it is 35791394 minutes and
        // fits.
        EXPECT_EQ(ServedNumber(c.text, ServedUnit::Whole), c.whole);
        EXPECT_EQ(ServedNumber(c.text, ServedUnit::Tenths), c.tenths);
        EXPECT_EQ(ServedNumber(c.text, ServedUnit::SecondsAsMinutes), c.runtimeMinutes);
    }
}

struct RangeCase {
    const char* variable;
    const char* value;
    bool plausible;
};

// A load of 2147483647 % is no reading: what no UPS could give is missing,
// and named for the log. The bounds are generous; only nonsense goes.
TEST(FollowedVariables, NumbersNoUpsCouldGiveAreMissing)
{
    // The bound is checked on the rounded reading: "1000.4" is read as 1000 and passes, "1000.6"
    // becomes 1001 and does not. Likewise "500.04" is 5000 tenths, just inside, and "500.1" is
    // 5001. A runtime of 2592000 s is 43200 minutes, the last one accepted. A number too large for
    // a Reading, or a negative runtime, is named as implausible as well, although ServedNumber
    // gives nothing for it.
    const RangeCase cases[] = {
        {"ups.load", "2147483647", false},
        {"ups.load", "1000", true},
        {"ups.load", "1000.4", true}, // read as 1000
        {"ups.load", "1001", false},
        {"ups.load", "-1", false},
        {"battery.charge", "0", true},
        {"battery.charge", "104", true}, // a little over, while calibrating
        {"battery.charge", "121", false},
        {"input.voltage", "1000", true},
        {"input.voltage", "1000.6", false},
        {"input.voltage", "-5", false},
        {"output.frequency", "400", true},
        {"output.frequency", "500.04", true},
        {"output.frequency", "500.1", false},
        {"battery.voltage", "-0.5", false},
        {"battery.current", "-42.5", true},
        {"battery.current", "-10000.1", false},
        {"input.current", "9999", true},
        {"ups.realpower", "1000000", true},
        {"ups.realpower", "10000001", false},
        {"battery.temperature", "-100", true},
        {"battery.temperature", "200", true},
        {"battery.temperature", "201", false},
        {"battery.runtime", "2592000", true}, // thirty days
        {"battery.runtime", "2592060", false},
        {"battery.runtime", "-60", false},
        {"input.bypass.voltage", "99999999999999999999", false},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + c.value);
        // Two good variables stand beside the one under test, to show that dropping a bad number
        // does not take its neighbours with it.
        const FollowedState state =
            FollowedStateOf({{c.variable, c.value}, {"output.voltage", "230"}, {"ups.status", "OL"}});
        // Served by itself, the variable is the only possible source of a reading. Comparing the
        // whole struct with an empty one then tells whether it was taken, without the row having
        // to name the field it belongs to.
        const FollowedState alone = FollowedStateOf({{c.variable, c.value}});
        EXPECT_EQ(alone.readings == TUpsReadings{}, !c.plausible);
        if (c.plausible) {
            EXPECT_TRUE(state.implausible.isEmpty());
        } else {
            // This has to be an ASSERT, because the next lines index the first entry.
            ASSERT_EQ(state.implausible.size(), 1);
            EXPECT_EQ(state.implausible[0].name, c.variable);
            // The log gets the text as the server gave it, not the rounded or converted number.
            EXPECT_EQ(state.implausible[0].value, c.value);
        }
        // The others are read as ever.
        EXPECT_EQ(state.readings.OutputVoltage, 230);
        EXPECT_EQ(state.readings.EventCode, kEventNormal);
    }
    // What is no number at all stays missing without a word, as before.
    EXPECT_TRUE(FollowedStateOf({{"ups.load", "nan"}}).implausible.isEmpty());
}

TEST(FollowedVariables, IdentityTakesTheUpsNamesFirstAndStaysOneLine)
{
    // The ups.* name wins where both are served, as for the manufacturer, and the device.* name
    // fills in where the first is absent or blank, as for the model and the serial number.
    const FollowedState both = FollowedStateOf({{"ups.mfr", "Kavrin"},
                                                {"device.mfr", "Other"},
                                                {"device.model", "Back 1500 LCD"},
                                                {"ups.serial", "  \t"}, // blank: the device.* one is taken
                                                {"device.serial", "AB\r\n12\x7f"},
                                                {"ups.firmware", QByteArray(150, 'f')}});
    EXPECT_EQ(both.identity.Manufacturer, "Kavrin");
    EXPECT_EQ(both.identity.Model, "Back 1500 LCD");
    EXPECT_EQ(both.identity.ModelClass, ModelClassOf("Back 1500 LCD"));
    // The carriage return and the line feed each turn into a blank, hence the two in the middle,
    // and the control byte at the end leaves nothing behind.
    EXPECT_EQ(both.identity.SerialNo, "AB  12");
    // 150 characters were served and 100 are kept.
    EXPECT_EQ(both.identity.Release, QString(100, u'f'));

    const FollowedState nameless = FollowedStateOf({{"ups.status", "OL"}});
    EXPECT_TRUE(nameless.identity.Model.isEmpty());
    EXPECT_EQ(nameless.identity.ModelClass, 0); // not identified, rather than the largest class
}

// --- the round trip through the program's own server --------------------------

TUpsReadings everyReading(std::int32_t whole, std::int32_t tenths)
{
    TUpsReadings r;
    // The fields are reached through pointers in two lists because whole numbers and tenths have
    // different types. A field in neither list keeps its default and would pass through the round
    // trip untested.
    for (Reading* field :
         {&r.BadInputs, &r.InputVoltage, &r.InputPower, &r.InputRangeLow, &r.InputRangeHigh, &r.OutputVoltage,
          &r.OutputPower, &r.OutputLoad, &r.BatteryRuntime, &r.BatteryCharge, &r.BatteryTemperature,
          &r.OperationTime, &r.BypassVoltage, &r.BypassPower})
        *field = whole;
    for (TenthsReading* field : {&r.InputFrequency, &r.InputCurrent, &r.OutputFrequency, &r.OutputCurrent,
                                 &r.BatteryVoltage, &r.BatteryCurrent, &r.BypassCurrent})
        *field = Tenths{tenths};
    // The codes do not take the number given: they travel as flags in ups.status, and an arbitrary
    // number has no flag to come back from.
    r.OutputStatus = kOutputOnLine;
    r.BatteryStatus = kBatteryNormal;
    r.EventCode = kEventNormal;
    return r;
}

// What the protocol does not carry: the count of bad inputs, the operation
// time, and a negative runtime (served as negative seconds, read as none).
TUpsReadings asFollowed(TUpsReadings r)
{
    r.BadInputs = std::nullopt;
    r.OperationTime = std::nullopt;
    if (r.BatteryRuntime && *r.BatteryRuntime < 0) r.BatteryRuntime = std::nullopt;
    return r;
}

// What is left of readings whose numbers are all beyond belief: the status flags are read
// independently of them, so the three codes come through.
TUpsReadings statusOnly(const TUpsReadings& r)
{
    TUpsReadings codes;
    codes.OutputStatus = r.OutputStatus;
    codes.BatteryStatus = r.BatteryStatus;
    codes.EventCode = r.EventCode;
    return codes;
}

// Joins server and follower without a socket. The values pass as UpsVariables writes them, so the
// quoting and the splitting into lines play no part here.
ServedVariables servedBy(const UpsSnapshot& snapshot)
{
    ServedVariables variables;
    for (const UpsVariable& v : UpsVariables(snapshot)) variables.insert(v.name, v.value);
    return variables;
}

TEST(FollowedVariables, AFollowerReadsBackWhatTheProgramsServerServes)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Starting from zeros puts a real 0 in the fields not set below, so the comparison also shows
    // that zero comes back as zero and not as missing.
    TUpsReadings typical = everyReading(0, 0);
    typical.InputVoltage = 231;
    typical.InputFrequency = Tenths{499};
    typical.InputCurrent = Tenths{23};
    typical.OutputLoad = 48;
    typical.BatteryRuntime = 21;
    typical.BatteryVoltage = Tenths{821};
    typical.BatteryCurrent = Tenths{-15};
    typical.BatteryTemperature = -3;
    typical.BypassVoltage = std::nullopt; // no reply stays none
    // The server writes tenths through a float: seven digits are what it keeps.
    // Served on as they came, such numbers are no UPS's: read as missing.
    TUpsReadings largest = everyReading(kMax, 9999999);
    TUpsReadings smallest = everyReading(kMin, -9999999);
    for (const TUpsReadings& sent : {typical, largest, smallest}) {
        // The input voltage is set in all three, so it can be dereferenced, and it differs between
        // them, which makes it a label for the failing one.
        SCOPED_TRACE(*sent.InputVoltage);
        const bool plausible = sent == typical;
        UpsSnapshot snapshot;
        snapshot.readings = sent;
        snapshot.identity = {"Online \"1000\" \\ 2U", "KO1K21070042", "2.14", "Kavrin", 0};
        // A follower works the class out from the model name, so the snapshot has to hold the
        // class of that same name for the comparison below to succeed.
        snapshot.identity.ModelClass = ModelClassOf(snapshot.identity.Model);
        const FollowedState followed = FollowedStateOf(servedBy(snapshot));
        // The typical readings come back whole except for what the protocol does not carry. The
        // other two keep only their codes, and the next line checks that their numbers were named
        // as implausible.
        EXPECT_EQ(followed.readings, plausible ? asFollowed(sent) : statusOnly(sent));
        EXPECT_EQ(followed.implausible.isEmpty(), plausible);
        EXPECT_EQ(followed.identity.Model, snapshot.identity.Model);
        EXPECT_EQ(followed.identity.SerialNo, snapshot.identity.SerialNo);
        EXPECT_EQ(followed.identity.Release, snapshot.identity.Release);
        EXPECT_EQ(followed.identity.Manufacturer, snapshot.identity.Manufacturer);
        EXPECT_EQ(followed.identity.ModelClass, snapshot.identity.ModelClass);
        EXPECT_FALSE(followed.forcedShutdown);
    }
}

// The codes a server holds, and those a follower ends up with after they have been turned into
// flags and back.
struct StatusTripCase {
    const char* name;
    Reading output;
    Reading battery;
    Reading event;
    bool forcedShutdown;
    // What the follower reads where the flags cannot tell the codes apart;
    // unset: the same as sent.
    std::optional<std::array<Reading, 3>> followed;
};

TEST(FollowedVariables, StatusCodesSurviveTheServerWhereItsFlagsTellThemApart)
{
    const Reading none;
    // Where several codes share a flag, the follower gets the plainest of them. An on-battery
    // event is served as OB even beside an on-line output, so the output comes back as on battery.
    // Without LB a bad bypass cannot be told from good input, and the event 0x10 has no flag and
    // comes back as normal.
    const StatusTripCase cases[] = {
        {"on line", kOutputOnLine, kBatteryNormal, kEventNormal, false, {}},
        {"on battery", kOutputOnBattery, kBatteryNormal, kEventInputOkOnBattery, false, {}},
        {"low battery", kOutputOnBattery, kBatteryDepleted, kEventInputBypassBadOnBattery, false, {}},
        {"replace battery", kOutputOnLine, kBatteryNormal, kEventChangeBattery, false, {}},
        {"self-test", kOutputOnLine, kBatteryNormal, kEventTestRunning, false, {}},
        {"output off", kOutputOffline, kBatteryNormal, kEventPoweredOff, false, {}},
        {"forced shutdown", kOutputOnBattery, kBatteryDepleted, kEventInputBypassBadOnBattery, true, {}},
        // The inverter runs, so the UPS says "On Line" while on battery.
        {"on line by output, on battery by event", kOutputOnLine, kBatteryNormal, kEventInputOkOnBattery,
         false, std::array<Reading, 3>{kOutputOnBattery, kBatteryNormal, kEventInputOkOnBattery}},
        {"bypass bad, battery not low", kOutputOnBattery, kBatteryNormal, kEventInputBypassBadOnBattery,
         false, std::array<Reading, 3>{kOutputOnBattery, kBatteryNormal, kEventInputOkOnBattery}},
        {"powered off by event", kOutputOnLine, kBatteryNormal, kEventPoweredOff, false,
         std::array<Reading, 3>{kOutputOffline, kBatteryNormal, kEventPoweredOff}},
        {"an event without a flag", kOutputOnLine, kBatteryNormal, 0x10, false,
         std::array<Reading, 3>{kOutputOnLine, kBatteryNormal, kEventNormal}},
        {"output and battery unknown", none, 7, kEventNormal, false,
         std::array<Reading, 3>{kOutputOnLine, kBatteryNormal, kEventNormal}},
    };
    for (const StatusTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpsSnapshot snapshot;
        snapshot.readings.OutputStatus = c.output;
        snapshot.readings.BatteryStatus = c.battery;
        snapshot.readings.EventCode = c.event;
        snapshot.forcedShutdown = c.forcedShutdown;
        const FollowedState followed = FollowedStateOf(servedBy(snapshot));
        // A row that leaves the last column unset expects its own three codes back.
        const std::array<Reading, 3> expected =
            c.followed.value_or(std::array<Reading, 3>{c.output, c.battery, c.event});
        EXPECT_EQ(followed.readings.OutputStatus, expected[0]);
        EXPECT_EQ(followed.readings.BatteryStatus, expected[1]);
        EXPECT_EQ(followed.readings.EventCode, expected[2]);
        EXPECT_EQ(followed.forcedShutdown, c.forcedShutdown);
        // Whatever is lost, the judgements a shutdown rests on are not.
        EXPECT_EQ(OnBattery(followed.readings), OnBattery(snapshot.readings));
        EXPECT_EQ(LowBattery(followed.readings), LowBattery(snapshot.readings));
        // This holds even for the row sent without an output code: the flags served for it still
        // give the follower a state it can judge.
        EXPECT_TRUE(PowerStateKnown(followed.readings));
    }
}

} // namespace
