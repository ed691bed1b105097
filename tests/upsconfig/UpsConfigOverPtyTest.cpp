// The UPS Settings page's logic end to end: the real serial adapter on a
// pseudo-terminal against upssim, which keeps what is written and runs the
// self-tests. No window: what the page would show is recorded.
#include "core/Program.h"
#include "support/RecordingView.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"
#include "upsconfig/RecordingUpsView.h"
#include "upsconfig/UpsConfigurator.h"
#include "upslink/CommandLink.h"
#include "upslink/QtSerialLine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The whole unlock command as the UPS receives it. Its digits must match those that the first hook
// of the fixture's configurator returns.
const QString kUnlock = QStringLiteral("vCC8193360!");

// Commands the UPS received that set something ("vFc230!").
QStringList setsIn(const QStringList& received)
{
    // Order and repeats stay as received. The save test walks this list by position and expects
    // the unlock command in it more than once.
    QStringList sets;
    for (const QString& c : received)
        if (c.endsWith('!')) sets << c;
    return sets;
}

// Each test gets its own simulator, line and configurator. The configurator's calls wait for
// replies while Qt events still run, so a test can act in the middle of a task through onReceived.
class UpsConfigOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to wait
        // for a simulator that did not start.
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        line.setCommPort(sim.portName());
        line.setActive(true);
        ASSERT_TRUE(line.Active());
        // Both directions go into one list, so a search through it covers what was sent as well as
        // what came back.
        QObject::connect(&link, &CommandLink::txEcho, [this](const QString& t) { echoes << t; });
        QObject::connect(&link, &CommandLink::rxEcho, [this](const QString& t) { echoes << t; });
        // The simulator's trace of each command, as it arrives.
        QObject::connect(&sim.process(), &QProcess::readyReadStandardOutput, [this] {
            // The simulator hands out its whole list each time, and seen marks how much of it has
            // been passed on. It moves forward before the callback runs, so a callback that starts
            // further work does not get the same command again.
            const QStringList received = sim.receivedCommands();
            while (seen < received.size()) {
                const QString command = received[seen++];
                if (onReceived) onReceived(command);
            }
        });
    }

    // A failed assertion leaves just this helper. The test is marked as failed but carries on with
    // its next line.
    void ups(const QString& command) { ASSERT_TRUE(sim.command(command)) << sim.lastError().toStdString(); }
    // A control command sent from inside a wait, without waiting for its answer.
    void upsNow(const QByteArray& command) { sim.process().write(command + '\n'); }
    // List and position must be reset together. With seen left at 14, the next 14 commands would
    // not reach onReceived.
    void clearReceived()
    {
        sim.clearReceived();
        seen = 0;
    }
    // Compares whole commands with their end mark, so "vFd?" does not count a "vFd600!".
    int countReceived(const QString& command) const { return sim.receivedCommands().count(command); }

    // The order of these members matters: the line serves the link, and the link and the view
    // serve the configurator. Destruction runs the other way round, so the configurator goes
    // before what it refers to.
    UpsSimProcess sim{{"--baud", "0", "--trace"}};
    QtSerialLine line;
    CommandLink link{line};
    RecordingUpsView view;
    int held = 0; // the line's holds taken and not yet let go
    QStringList logged;
    // The hooks are, in order, the source of the unlock code, the hold on the line and the log.
    // The last two write to held and logged, which therefore stand above.
    UpsConfigurator config{link,
                           {[] { return QStringLiteral("8193360"); },
                            [this](bool hold) { held += hold ? 1 : -1; },
                            [this](const QString& line) { logged << line; }},
                           view};
    QStringList echoes;
    qsizetype seen = 0;
    std::function<void(const QString&)> onReceived;
};

// --- page read ---------------------------------------------------------------

TEST_F(UpsConfigOverPty, PageReadRunsItsSeventeenStepsInOrderAndShowsTheExample)
{
    // The values differ from what a missing reply would show. For vC0f and vCe, 1 means on and 2
    // means off; for vCa, 1 is the output and 2 the system.
    for (const char* c : {"set vFc 230", "set vFd 500", "set vFh 2", "set vFk 72", "set vZ0d NA",
                          "set vZ2c 6", "set vCn 2", "set vC0f 1", "set vCe 2", "set vCa 1", "set vCb 120"})
        ups(c);
    config.readSettingsPage();

    // The full list is compared, so an additional or a moved query fails as well. The unlock has
    // to stand directly in front of the vZ2c query.
    EXPECT_EQ(sim.receivedCommands(), (QStringList{"?", "?", "vFd?", "vFc?", "vFh?", "vFk?", "vZ0d?", kUnlock,
                                                   "vZ2c?", "vCn?", "vC0f?", "vCe?", "vCa?", "vCb?"}));
    EXPECT_EQ(view.pane, QStringList{"Reading UPS Settings..."});
    // The settings part shows before the later steps ask their questions.
    ASSERT_EQ(view.shown.size(), 2);
    EXPECT_FALSE(view.shown[0].rest.has_value());
    const UpsSettingsShown& s = view.shown[1];
    EXPECT_EQ(s.voltageIndex, 1);   // 230 V
    EXPECT_EQ(s.frequencyIndex, 0); // 50 Hz
    EXPECT_EQ(s.buzzerIndex, 1);    // Enabled
    EXPECT_EQ(s.capacity, "7.2");
    EXPECT_EQ(s.modem, "NA");
    EXPECT_FALSE(s.modemEnabled);
    EXPECT_TRUE(s.noLoad);
    EXPECT_TRUE(s.bypass);
    // This must be a fatal check, since the lines below reach into the optional and that is
    // undefined when it is empty.
    ASSERT_TRUE(s.rest.has_value());
    EXPECT_EQ(s.rest->receptacleCount, "2");
    EXPECT_TRUE(s.rest->receptaclesEnabled);
    EXPECT_FALSE(s.rest->autoRestart);
    EXPECT_TRUE(s.rest->shutdownOutput);
    EXPECT_EQ(s.rest->shutdownDelay, "120");
    // The configurator keeps the raw tenths; just the view gets the text "7.2".
    EXPECT_EQ(config.Settings().BatteryCapacity, 72);
    EXPECT_EQ(view.busy, (QList<UpsTask>{UpsTask::Read, UpsTask::None}));
}

TEST_F(UpsConfigOverPty, PageReadOfASilentUpsShowsTheFallbacks)
{
    ups("mute *");
    config.readSettingsPage(); // fourteen replies time out: some fifteen seconds
    ASSERT_EQ(view.shown.size(), 2);
    // A number without a reply becomes -1 and then passes through the normal conversions. That
    // selects no list entry, shows -0.1 for the capacity and ticks both option boxes, while the
    // three on/off choices of the later steps fall to false.
    const UpsSettingsShown& s = view.shown[1];
    EXPECT_EQ(s.voltageIndex, -1);
    EXPECT_EQ(s.frequencyIndex, -1);
    EXPECT_EQ(s.buzzerIndex, -1);
    EXPECT_EQ(s.capacity, "-0.1");
    EXPECT_EQ(s.modem, "");
    EXPECT_TRUE(s.modemEnabled);
    EXPECT_TRUE(s.noLoad && s.bypass);
    EXPECT_EQ(s.rest->receptacleCount, "");
    EXPECT_FALSE(s.rest->receptaclesEnabled);
    EXPECT_FALSE(s.rest->autoRestart);
    EXPECT_FALSE(s.rest->shutdownOutput); // "System"
    EXPECT_EQ(s.rest->shutdownDelay, "");
}

TEST_F(UpsConfigOverPty, TheUnlockCodeNeverShowsInTheEchoes)
{
    config.readSettingsPage();
    // Without this check the search below would also pass if the code had not been sent at all.
    ASSERT_EQ(countReceived(kUnlock), 1); // the UPS gets the code itself
    EXPECT_TRUE(echoes.contains("vCC*******!\r"));
    // Searches for the digits alone, so it would also find them in a reply or behind a different
    // command.
    for (const QString& e : echoes) EXPECT_FALSE(e.contains("8193360")) << e.toStdString();
}

// --- save --------------------------------------------------------------------

UpsSettingsEdits cleared()
{
    // The least a save needs. The indexes stay at no selection, so voltage, frequency and buzzer
    // are not written, and "NA" keeps the modem number from being written. The capacity has to be
    // a number, or the save would end early.
    UpsSettingsEdits e;
    e.capacity = "7.2";
    e.modem = "NA";
    return e;
}

TEST_F(UpsConfigOverPty, SaveSendsWhatTheControlsSayAndReadsBack)
{
    // The list sent holds what must appear, in this order, with other sets allowed in between.
    // What must stay away has to be named in notSent.
    struct Case {
        const char* name;
        const char* optionValue; // what the UPS reports for vZ2c
        std::function<void(UpsSettingsEdits&)> edit;
        QStringList sent;    // in this order among the set commands
        QStringList notSent; // prefixes that must not go out as sets
        int remarks;
    };
    // In the first case one unlock belongs to reading the option value, one to writing it, and the
    // last to the read that closes the save. With "abc" as the option value there is nothing to
    // write, so vZ2c is left out while the capacity still goes out.
    const Case cases[] = {
        {"option 263, both boxes clear",
         "263",
         [](UpsSettingsEdits&) {},
         {kUnlock, kUnlock, "vZ2c1!", "vFk72!", "vC0f2!", "vCe2!", kUnlock},
         {"vFc", "vFd", "vFh", "vZ0d"},
         0},
        {"unreadable option value",
         "abc",
         [](UpsSettingsEdits& e) { e.noLoad = e.bypass = true; },
         {kUnlock, "vFk72!", kUnlock},
         {"vZ2c"},
         0},
        {"groups, modem as typed, boxes",
         "6",
         [](UpsSettingsEdits& e) {
             // List positions turn into the UPS's values: voltage 2 is 240, frequency 1 is 600 and
             // buzzer 2 is mode 3. The option value 6 masks to 0 and the bypass box adds 2, hence
             // "vZ2c2!". The modem number keeps its leading zero.
             e.voltageIndex = 2;
             e.frequencyIndex = 1;
             e.buzzerIndex = 2;
             e.bypass = true;
             e.modem = "0123456";
             e.receptaclesEnabled = e.autoRestart = true;
         },
         {kUnlock, kUnlock, "vZ2c2!", "vFc240!", "vFd600!", "vFh3!", "vZ0d0123456!", "vFk72!", "vC0f1!",
          "vCe1!"},
         {},
         0},
        {"capacity 2", "6", [](UpsSettingsEdits& e) { e.capacity = "2"; }, {"vFk40!"}, {}, 0},
        {"capacity 7.25", "6", [](UpsSettingsEdits& e) { e.capacity = "7.25"; }, {"vFk72!"}, {}, 0},
        {"capacity 12.35", "6", [](UpsSettingsEdits& e) { e.capacity = "12.35"; }, {"vFk123!"}, {}, 0},
        {"capacity 120", "6", [](UpsSettingsEdits& e) { e.capacity = "120"; }, {"vFk1200!"}, {}, 5},
        {"capacity 500", "6", [](UpsSettingsEdits& e) { e.capacity = "500"; }, {"vFk3000!"}, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator keeps what a save writes, so the 240 V and the modem number of one case
        // would otherwise show up in the next.
        ups("set vFc 230");
        ups(QStringLiteral("set vZ2c %1").arg(c.optionValue));
        ups("set vZ0d NA");
        clearReceived();
        // The configurator refers to this very object, so it is assigned over and not replaced.
        // That also empties whileAsking, which is why the callback is set further down.
        view = RecordingUpsView{};
        logged.clear();
        UpsSettingsEdits edits = cleared();
        c.edit(edits);
        // Starts at -1 so that a question that was not asked differs from one asked with no hold
        // taken.
        int heldAtQuestion = -1;
        view.whileAsking = [&] { heldAtQuestion = held; };

        config.saveUpsSettings(edits);

        EXPECT_EQ(view.questions, QStringList{UpsConfigurator::kSaveQuestion});
        EXPECT_EQ(heldAtQuestion, 0) << "the polls go on while the user reads the question";
        EXPECT_EQ(held, 0);
        EXPECT_EQ(logged, QStringList{"UPS settings saved"});
        const QStringList sets = setsIn(sim.receivedCommands());
        // Each search starts behind the last match, so two expected unlocks need two separate ones
        // in the traffic. After a miss indexOf gives -1, at returns to 0 and the remaining entries
        // are still checked from the front.
        qsizetype at = 0;
        for (const QString& expected : c.sent) {
            const qsizetype found = sets.indexOf(expected, at);
            EXPECT_GE(found, at) << expected.toStdString() << " in " << sets.join(' ').toStdString();
            at = found + 1;
        }
        for (const QString& prefix : c.notSent)
            for (const QString& s : sets) EXPECT_FALSE(s.startsWith(prefix)) << s.toStdString();
        EXPECT_EQ(view.pane.size(), 1 + c.remarks); // the remarks, then the read's line
        EXPECT_EQ(view.pane.last(), "Reading UPS Settings...");
        EXPECT_TRUE(view.errors.isEmpty());
        // The save ends with a read of what the UPS now keeps.
        ASSERT_EQ(view.shown.size(), 2);
        const UpsSettingsShown& after = view.shown.last();
        EXPECT_EQ(after.modem, edits.modem == "0123456" ? "0123456" : "NA");
        // Without a selection the UPS still has the 230 V set at the top of the loop, which is
        // index 1.
        EXPECT_EQ(after.voltageIndex, edits.voltageIndex < 0 ? 1 : edits.voltageIndex);
    }
}

TEST_F(UpsConfigOverPty, SaveAnsweredNoSendsNothing)
{
    view.answer = false;
    config.saveUpsSettings(cleared());
    EXPECT_EQ(view.questions.size(), 1);
    // Queries count here too, so this also shows that the question comes before any traffic.
    EXPECT_TRUE(sim.receivedCommands().isEmpty());
    EXPECT_TRUE(view.shown.isEmpty());
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_EQ(held, 0);
}

TEST_F(UpsConfigOverPty, ACapacityThatIsNoNumberEndsTheSaveBeforeTheCapacity)
{
    // The capacity text is converted after the groups have been written. Such a save is partial:
    // the UPS already has its 220 V when the error comes up.
    UpsSettingsEdits edits = cleared();
    edits.voltageIndex = 0;
    edits.capacity = "lots";
    config.saveUpsSettings(edits);
    EXPECT_EQ(view.errors, QStringList{"'lots' is not a valid floating point value"});
    EXPECT_EQ(logged, QStringList{"UPS settings not saved: 'lots' is not a valid floating point value"});
    // The hold must be let go on the failing path as well, or the polls would stay stopped.
    EXPECT_EQ(held, 0);
    const QStringList sets = setsIn(sim.receivedCommands());
    EXPECT_TRUE(sets.contains("vFc220!"));
    for (const char* never : {"vFk", "vC0f", "vCe"})
        for (const QString& s : sets) EXPECT_FALSE(s.startsWith(never)) << s.toStdString();
    // The page read asks for vFd and the save's own steps do not, so this query marks a read.
    EXPECT_EQ(countReceived("vFd?"), 0); // no read afterwards
    EXPECT_EQ(config.Running(), UpsTask::None);
}

TEST_F(UpsConfigOverPty, ClicksDuringASaveStartNothingElse)
{
    // This read happens before the counting starts, so the one vFd query expected below can come
    // from the save alone.
    config.readSettingsPage();
    clearReceived();
    view = RecordingUpsView{};
    UpsSettingsEdits edits = cleared();
    edits.voltageIndex = 0;
    // A double click, the page shown anew and the other buttons while the
    // save waits for its replies.
    onReceived = [&](const QString& command) {
        // The command arrives while the save waits for its reply, so the calls below run nested
        // inside that save. They have to return without touching the line.
        if (command != "vFc220!") return;
        config.saveUpsSettings(edits);
        config.startUpDelayed("5");
        config.runSystemTest();
        config.readSettingsPage();
    };
    view.whileAsking = [&] { config.saveUpsSettings(edits); }; // a second click while the box is open
    config.saveUpsSettings(edits);
    // The callback refers to local variables of this test, while the fixture that holds it lives
    // longer.
    onReceived = nullptr;

    EXPECT_EQ(view.questions.size(), 1);
    EXPECT_EQ(countReceived("vFc220!"), 1);
    EXPECT_EQ(countReceived("vCc5!"), 0);
    EXPECT_EQ(countReceived("vTi2!"), 0);
    // The save's own read shows what the UPS keeps; no second read follows it.
    EXPECT_EQ(countReceived("vFd?"), 1);
    // The closing read belongs to the save and is not announced as a task of its own.
    EXPECT_EQ(view.busy, (QList<UpsTask>{UpsTask::Save, UpsTask::None}));
}

// --- maintenance -------------------------------------------------------------

TEST_F(UpsConfigOverPty, MaintenanceCommandsSendTheirDelaysAsTyped)
{
    // Here sent is the complete traffic of a click, unlike in the save test. An empty list means
    // that not even a query went out.
    struct Case {
        const char* name;
        std::function<void(UpsConfigurator&)> click;
        bool answer;
        QStringList sent;
        int questions;
        int errors;
    };
    // A shutdown first chooses its target with vCa and then sends the delay with vCb. Shutdown and
    // reboot ask first, start-up does not. The delay is checked before the question, so an
    // unsendable one gives an error and no question: in the text with "!", the mark would end the
    // command and the rest would go out as another.
    const Case cases[] = {
        {"shutdown System 30",
         [](UpsConfigurator& c) { c.shutDownDelayed(false, "30"); },
         true,
         {"vCa2!", "vCb30!"},
         1,
         0},
        {"shutdown Output, disabled",
         [](UpsConfigurator& c) { c.shutDownDelayed(true, "-1"); },
         true,
         {"vCa1!", "vCb-1!"},
         1,
         0},
        {"shutdown answered No", [](UpsConfigurator& c) { c.shutDownDelayed(false, "30"); }, false, {}, 1, 0},
        {"start-up", [](UpsConfigurator& c) { c.startUpDelayed("15"); }, true, {"vCc15!"}, 0, 0},
        {"start-up with an empty box",
         [](UpsConfigurator& c) { c.startUpDelayed(""); },
         true,
         {"vCc!"},
         0,
         0},
        {"reboot", [](UpsConfigurator& c) { c.rebootDelayed("10"); }, true, {"vCd10!"}, 1, 0},
        {"reboot answered No", [](UpsConfigurator& c) { c.rebootDelayed("10"); }, false, {}, 1, 0},
        {"a delay with a set mark",
         [](UpsConfigurator& c) { c.shutDownDelayed(false, "5!vCC1234567"); },
         true,
         {},
         0,
         1},
        {"a delay with a query mark", [](UpsConfigurator& c) { c.startUpDelayed("5?"); }, true, {}, 0, 1},
        {"a delay with a line end", [](UpsConfigurator& c) { c.rebootDelayed("5\rvCa1"); }, true, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearReceived();
        view = RecordingUpsView{};
        // Has to follow the reset, which puts the answer back to yes.
        view.answer = c.answer;
        c.click(config);
        // The set's echo comes back as the command's reply: all of it has been sent.
        EXPECT_EQ(sim.receivedCommands(), c.sent);
        EXPECT_EQ(view.questions.size(), c.questions);
        EXPECT_EQ(view.errors.size(), c.errors);
        if (c.errors) {
            EXPECT_EQ(view.errors.first(), UpsConfigurator::kUnsendableDelay);
        }
    }
}

TEST_F(UpsConfigOverPty, TheUpsIsSilentWhileOffAndAnswersAgainAfterItsDelay)
{
    struct Case {
        const char* name;
        std::function<void(UpsConfigurator&)> click;
    };
    const Case cases[] = {
        {"reboot after 2 s", [](UpsConfigurator& c) { c.rebootDelayed("2"); }},
        // Off at once, on again after the start-up delay.
        {"shutdown now, start-up after 2 s",
         [](UpsConfigurator& c) {
             // The start-up delay goes first, because after a shutdown with delay 0 the UPS no
             // longer answers.
             c.startUpDelayed("2");
             c.shutDownDelayed(false, "0");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.click(config);
        ASSERT_TRUE(sim.waitForLine("NOTE UPS off"));
        // The clock starts when the note has been seen, slightly after the UPS went off. The bound
        // of 1500 ms below leaves room for that within the 2 s delay.
        QElapsedTimer off;
        off.start();
        EXPECT_EQ(link.QueryUPS("vFc", false), ""); // no answer while off
        // Each try while the UPS is off lasts until its reply times out, so the 10 s cover several
        // tries.
        EXPECT_TRUE(WaitFor([&] { return link.QueryUPS("vFc", false) == "230"; }, 10000));
        EXPECT_GE(off.elapsed(), 1500);
    }
}

// --- self-tests --------------------------------------------------------------

TEST_F(UpsConfigOverPty, SelfTestWaitsWhileTheTestRunsAndOnlyTheThirdResultCounts)
{
    struct Case {
        const char* name;
        bool battery;
        QByteArray results[3]; // the three "vTr" replies
        const char* shown;
        TestLook look;
    };
    // The first two replies contradict the third on purpose, so taking an earlier one would turn
    // the outcome round. The reply "11" shows that the whole value is compared and not its first
    // digit. The failure texts end with a blank.
    const Case cases[] = {
        {"system passed", false, {"0", "0", "1"}, "SYS PASSED", TestLook::Passed},
        {"battery passed", true, {"0", "0", "1"}, "BAT PASSED", TestLook::Passed},
        {"third reply 11", false, {"1", "1", "11"}, "SYS FAILED ", TestLook::Failed},
        {"third reply 0", true, {"1", "1", "0"}, "BAT FAILED ", TestLook::Failed},
    };
    // Replies leave the UPS a little later, so a pinned value changes between
    // two queries. The simulator's own test must not end in between.
    ups("testtime 600");
    ups("slow vAa 150");
    ups("slow vTr 150");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wait goes on while vAa reads this value and ends when it reads 0.
        ups("set vAa 8388608");
        ups("set vTr " + c.results[0]);
        clearReceived();
        view = RecordingUpsView{};
        int events = 0;
        int results = 0;
        // A change made when a query arrives takes effect from the next one, as the reply under
        // way keeps the old value. So 0 is set at the fourth vAa query and the fifth ends the
        // wait. The results move on after the first and second vTr query, which keeps the index at
        // 2 or below.
        onReceived = [&](const QString& command) {
            if (command == "vAa?" && ++events == 4) upsNow("set vAa 0");
            if (command == "vTr?" && ++results < 3) upsNow("set vTr " + c.results[results]);
        };
        c.battery ? config.runBatteryTest() : config.runSystemTest();
        onReceived = nullptr;

        // Both tests begin with vTi2; then vTi3 starts the system test and vTi4 the battery test.
        // The result is asked for three times, and not before the wait is over.
        EXPECT_EQ(sim.receivedCommands(), (QStringList{"vTi2!", c.battery ? "vTi4!" : "vTi3!", "vAa?", "vAa?",
                                                       "vAa?", "vAa?", "vAa?", "vTr?", "vTr?", "vTr?"}));
        EXPECT_EQ(view.testTexts, (QStringList{"Please wait...", c.shown})) << echoes.join('|').toStdString();
        EXPECT_EQ(view.testLooks, (QList<TestLook>{TestLook::Running, c.look}));
    }
}

TEST_F(UpsConfigOverPty, TheTestsStartEventInFrontOfAnEventCodeDoesNotEndTheWait)
{
    // The simulator's own test already runs, so only the scripted event character comes.
    ups("testtime 600");
    link.QueryUPS("vTi2", true);
    link.QueryUPS("vTi3", true);
    clearReceived();
    ups("slow vAa 150");
    ups("set vAa 8388608");
    ups("set vTr 1");
    ups("prefix vAa !"); // the line "!vAa8388608" reads "a8388608"
    int events = 0;
    // The first reply still carries the event character and the later ones do not. Setting 0 at
    // the third query makes the fourth reply the one that ends the wait.
    onReceived = [&](const QString& command) {
        if (command != "vAa?") return;
        ++events;
        if (events == 1) upsNow("prefix vAa");
        if (events == 3) upsNow("set vAa 0");
    };
    config.runSystemTest();
    onReceived = nullptr;
    // Had the garbled first reply been taken as the end of the test, there would be one query here
    // and not four.
    EXPECT_EQ(countReceived("vAa?"), 4);
    EXPECT_EQ(view.testTexts.last(), "SYS PASSED");
}

TEST_F(UpsConfigOverPty, SelfTestRunByTheSimulatorEndsWithItsResult)
{
    // Nothing is pinned here: the simulator runs its own half-second test and supplies the result,
    // 1 for passed and 3 for not passed.
    ups("testtime 0.5");
    ups("testresult 1");
    config.runSystemTest();
    EXPECT_EQ(view.testTexts.last(), "SYS PASSED");
    EXPECT_GE(countReceived("vAa?"), 2); // it waited while the test ran
    ups("testresult 3");
    config.runBatteryTest();
    EXPECT_EQ(view.testTexts.last(), "BAT FAILED ");
    EXPECT_EQ(view.testLooks.last(), TestLook::Failed);
}

TEST_F(UpsConfigOverPty, PressingTheRunningTestsButtonAgainLeavesTheWait)
{
    ups("testtime 600");
    ups("set vAa 8388608"); // a test that does not end by itself
    ups("slow vAa 100");
    int events = 0;
    onReceived = [&](const QString& command) {
        // The counter moves on vAa queries alone, and the calls below run once, at the third. They
        // are nested inside the wait of the running test, and the last of them is the one that
        // ends it.
        if (command != "vAa?" || ++events != 3) return;
        config.runBatteryTest(); // the other test's button does nothing meanwhile
        config.rebootDelayed("10");
        config.readSettingsPage(); // the page shown anew: its read follows the test
        config.runSystemTest();
    };
    config.runSystemTest();
    onReceived = nullptr;
    EXPECT_EQ(view.testTexts, (QStringList{"Please wait...", "SYS FAILED "}));
    EXPECT_EQ(countReceived("vTr?"), 0); // the UPS has no result yet
    EXPECT_EQ(countReceived("vTi4!"), 0);
    EXPECT_EQ(countReceived("vCd10!"), 0);
    EXPECT_TRUE(view.questions.isEmpty());
    EXPECT_EQ(config.Running(), UpsTask::None);
    const QStringList received = sim.receivedCommands();
    // The read asked for during the test is kept and runs before runSystemTest returns, as nothing
    // after that call would start it.
    EXPECT_EQ(received.count("vFd?"), 1);
    EXPECT_GT(received.indexOf("vFd?"), received.lastIndexOf("vAa?"));
    // Unlike a save, a self-test does not read the page itself, so the postponed read appears as a
    // task of its own.
    EXPECT_EQ(view.busy, (QList<UpsTask>{UpsTask::SystemTest, UpsTask::None, UpsTask::Read, UpsTask::None}));
}

// --- the program around it ---------------------------------------------------

void writeFile(const QString& path, const QByteArray& content)
{
    // The file is closed when f goes out of scope, so its content is complete once this helper
    // returns.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Here the configurator works on the link of the program's own monitor, so its commands share the
// line with the regular polls.
class UpsConfigInProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        // The program object already exists at this point, but the settings must be on disk before
        // Start. The port name is known only now, from the running simulator.
        writeFile(dir.filePath("KavrinUPS.ini"), "[COMM]\r\nPort=" + sim.portName().toLatin1() +
                                                     "\r\nExtraDelay=20\r\n[Main]\r\nUnlockCode=1234567\r\n");
        // Connected ahead of Start so that the calls made during the start are recorded too.
        programView.watch(program);
        program.Start();
        program.monitor().shutdownTick(); // the deferred start, without the wait
        ASSERT_TRUE(program.monitor().Connected());
    }

    UpsSimProcess sim{{"--baud", "0", "--trace"}};
    QTemporaryDir dir;
    Program program{dir.path()};
    RecordingView programView;
    RecordingUpsView view;
    // The code is fetched through a function because the configurator is built before the settings
    // are loaded; a copy taken here would be too early. The hooks for the hold and the log stay
    // empty, so the polls go on during a task.
    UpsConfigurator config{program.monitor().Link(),
                           {[this] { return program.Config().settings.UnlockCode; }, {}, {}},
                           view};
};

TEST_F(UpsConfigInProgram, TheConfiguredUnlockCodeGoesOutAndNeverIntoTheLog)
{
    config.readSettingsPage();
    // Shows that the code from the settings file was really sent, which gives the searches below
    // their meaning.
    EXPECT_TRUE(sim.receivedCommands().contains("vCC1234567!"));
    // Exit comes before the log is opened, so what is searched includes the lines written at the
    // end.
    program.Exit();
    QFile log(dir.filePath("eventlog.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("1234567"));
    for (const QString& call : programView.calls)
        EXPECT_FALSE(call.contains("1234567")) << call.toStdString();
}

TEST_F(UpsConfigInProgram, EndingTheProgramEndsTheSelfTestsWaitWithTheFailureText)
{
    // With vAa pinned the test would not finish by itself, so a return from runSystemTest has to
    // come from the program's end.
    ASSERT_TRUE(sim.command("set vAa 8388608"));
    sim.clearReceived();
    // Ended once the test's wait has asked a few times (the poll asks for vAa too).
    QObject::connect(&sim.process(), &QProcess::readyReadStandardOutput, &program, [&] {
        const QStringList received = sim.receivedCommands();
        // Gives -1 until the system test has been started, and the condition below checks that
        // before it cuts the list. Polls from before the start are thereby not counted, and
        // ExitRequested keeps later output from calling Exit again.
        const qsizetype started = received.indexOf("vTi3!");
        if (!program.ExitRequested() && started >= 0 && received.mid(started).count("vAa?") >= 3)
            program.Exit();
    });
    config.runSystemTest();
    EXPECT_TRUE(program.ExitRequested());
    EXPECT_EQ(view.testTexts.last(), "SYS FAILED ");
    // A wait that was broken off leaves without asking for a result and reports the failure text
    // directly.
    EXPECT_FALSE(sim.receivedCommands().contains("vTr?"));
}

} // namespace
