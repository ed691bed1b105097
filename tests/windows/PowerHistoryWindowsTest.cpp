// The power history on screen: the chart window's range choice and the
// "Power history" window, offscreen.
#include "windows/GraphFormU.h"
#include "windows/PowerHistoryWindow.h"

#include "controls/HeartMachine.h"
#include "history/PowerHistory.h"
#include "support/Files.h"
#include "upsstate/StatusCodes.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Writes polls into a real history database in a temporary folder, then checks what the chart
// window and the outage list make of them. The history takes its time from a variable the fixture
// sets before a poll, so days of data are written at once, while the windows work on the real
// clock. Poll times are therefore counted back from one moment, taken when the fixture is built.
// The chart test feeds the form a second, live set of samples with other voltages, so a value
// tells which source is on show.
constexpr qint64 kMinute = 60'000;

// Fixed readings except for the three arguments. Tenths{272} is 27.2 V, which the range chart is
// expected to show as 27. Status and event code change together, so a poll never mixes mains and
// battery states.
TUpsReadings Poll(int input, bool onBattery = false, int charge = 100)
{
    TUpsReadings r;
    r.InputVoltage = input;
    r.OutputVoltage = 230;
    r.BatteryVoltage = Tenths{272};
    r.InputPower = 320;
    r.OutputPower = 300;
    r.BatteryCharge = charge;
    r.BatteryRuntime = 30;
    r.OutputStatus = onBattery ? kOutputOnBattery : kOutputOnLine;
    r.EventCode = onBattery ? kEventInputOkOnBattery : kEventNormal;
    return r;
}

// A history written on a clock of the test's own, shown on the real one.
class PowerHistoryOnScreen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void pollAt(qint64 time, const TUpsReadings& r)
    {
        // The clock must be set first: the history asks for the time through its callback, not
        // through an argument.
        at = time;
        history.polled(r);
    }

    QTemporaryDir dir;
    qint64 at = 0;
    // Declared after dir and at, which its initialiser uses. Members are destroyed in reverse
    // order, so the history is gone before the temporary folder is removed.
    PowerHistory history{dir.filePath("history.sqlite"), [this] { return at; }};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
};

// Matches the whole text and returns null when the menu has no such entry.
QAction* Entry(THeartMachine* chart, const QString& text)
{
    for (QAction* a : chart->ChannelMenu()->actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST_F(PowerHistoryOnScreen, TheChannelMenuChoosesARangeAndLiveComesBackWhole)
{
    // The last 50 minutes at 231 V, every 10 s, but for ten minutes without mains.
    for (qint64 t = now - 50 * kMinute; t <= now; t += 10'000) {
        // The failure is half open: the poll at 30 minutes ago is the first without mains, the one
        // at 20 minutes ago has 231 V again.
        const bool failed = t >= now - 30 * kMinute && t < now - 20 * kMinute;
        pollAt(t, Poll(failed ? 0 : 231, failed));
    }
    pollAt(now, Poll(231));
    TGraphForm form;
    form.setHistory(&history.store());
    // Live samples of 225, 226 and 227 V, none of which occurs in the stored history.
    for (int i = 0; i < 3; ++i) form.AddReadings(Poll(225 + i));
    form.show();

    const QStringList ranges = {"Live", "Last hour", "Last day", "Last week", "Last month"};
    for (THeartMachine* chart : {form.Voltages(), form.Power()}) {
        QStringList texts;
        // Channel entries carry data up to kMaxChannel, so a higher number marks a range entry.
        for (QAction* a : chart->ChannelMenu()->actions())
            if (!a->isSeparator() && a->data().toInt() > THeartMachine::kMaxChannel) texts << a->text();
        EXPECT_EQ(texts, ranges);
        EXPECT_TRUE(Entry(chart, "Live")->isChecked());
    }
    // The channels stay first, in their colours.
    EXPECT_EQ(form.Voltages()->ChannelMenu()->actions().front()->text(), "Input Voltage");

    // Triggered in the power chart's menu but checked in the voltage chart's, because the range
    // belongs to the form and not to one chart.
    Entry(form.Power(), "Last hour")->trigger();
    EXPECT_EQ(form.Range(), TGraphForm::ChartRange::Hour);
    EXPECT_TRUE(Entry(form.Voltages(), "Last hour")->isChecked()) << "both menus show the range";
    const THeartMachine::TChannelHistory& input = form.Voltages()->History(0);
    // 36 s slices, the newest ending after now.
    EXPECT_EQ(input[99], 231);
    // An hour over 100 slots gives 36 s a slot. Slot 75 is 24 slots before the newest, 24 * 36 =
    // 864 s or about 15 minutes; slot 57 is 42 back, about 25 minutes. Slot 0 lies over 59 minutes
    // back, before the first poll at 50.
    EXPECT_EQ(input[75], 231); // 15 minutes ago
    EXPECT_EQ(input[57], 0);   // 25 minutes ago, without mains
    EXPECT_EQ(input[40], 231); // 36 minutes ago
    EXPECT_EQ(input[0], 0) << "a slice without readings stands at the foot";
    EXPECT_EQ(form.Voltages()->History(2)[99], 27); // battery volts, rounded

    // The hint tells the time of the slice and the value at the pointer.
    const QString newest = form.RangeHint(form.Voltages(), QPoint(form.Voltages()->width() - 1, 0));
    // The rightmost pixel falls in the newest slice and the top row stands for the chart's
    // maximum.
    EXPECT_TRUE(newest.endsWith(QStringLiteral(": Value=%1").arg(form.Voltages()->Max())))
        << newest.toStdString();
    // The newest slice can start up to 36 s before now, which just after a full hour still belongs
    // to the hour before, so both are accepted.
    EXPECT_TRUE(newest.startsWith(QDateTime::fromMSecsSinceEpoch(now).toString("yyyy-MM-dd HH:")) ||
                newest.startsWith(QDateTime::fromMSecsSinceEpoch(now - 36'000).toString("yyyy-MM-dd HH:")));

    // Polls go on meanwhile, into the live samples only.
    form.AddReadings(Poll(240));
    EXPECT_EQ(form.Voltages()->History(0)[99], 231);
    Entry(form.Voltages(), "Live")->trigger();
    const THeartMachine::TChannelHistory& live = form.Voltages()->History(0);
    // The 240 V sample fed while the hour was on show now follows the first three, so nothing was
    // lost meanwhile. The slot before them is still 0: no stored 231 V got in.
    EXPECT_EQ(std::vector<std::int32_t>(live.end() - 4, live.end()),
              (std::vector<std::int32_t>{225, 226, 227, 240}));
    EXPECT_EQ(live[95], 0);
    EXPECT_TRUE(form.RangeHint(form.Voltages(), QPoint(10, 10)).isEmpty());
    EXPECT_TRUE(form.Voltages()->Hint().isEmpty());
}

TEST_F(PowerHistoryOnScreen, TheWindowListsTheOutagesNewestFirstWithASummaryAndExportsThem)
{
    const qint64 day = 24 * 60 * kMinute;
    pollAt(now - 40 * day, Poll(0, true, 70));
    // This mains poll carries a charge of 100, yet the row below must show the 70 % of the battery
    // poll.
    pollAt(now - 40 * day + 10 * kMinute, Poll(230));
    pollAt(now - 2 * day, Poll(0, true, 90));
    pollAt(now - 2 * day + 30'000, Poll(0, true, 45));
    pollAt(now - 2 * day + 2 * kMinute, Poll(230));
    // No mains poll follows, so this outage stays open. With a single poll its length is 0 s, and
    // its row still reads "On battery" after the power off was asked and answered.
    pollAt(now - 3 * kMinute, Poll(0, true, 95));
    history.powerOffAsked(PowerHistory::PowerOffBy::Countdown);
    history.powerOffAnswered(true);

    PowerHistoryWindow window(history.store());
    QMenu tray;
    QMenu* windows = tray.addMenu("Windows");
    windows->setObjectName("Sidebars1");
    windows->addAction("Graph");
    windows->addAction("Recover lost windows")->setObjectName("Recoverlostwindows1");
    window.attachTo(tray);
    ASSERT_EQ(windows->actions().size(), 3);
    EXPECT_EQ(windows->actions()[1]->text(), "Power history");
    windows->actions()[1]->trigger();
    EXPECT_TRUE(window.isVisible());

    QTreeWidget* list = window.OutageList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Joins the columns from 1 on. Column 0 is the start in local time, which depends on the run,
    // so it is compared separately.
    const auto row = [&](int i) {
        QStringList texts;
        for (int c = 1; c < list->columnCount(); ++c) texts << list->topLevelItem(i)->text(c);
        return texts.join(" | ");
    };
    EXPECT_EQ(row(0), "0 s | 95 % | 30 min | On battery");
    EXPECT_EQ(row(1), "2 min 0 s | 45 % | 30 min | Mains back");
    EXPECT_EQ(row(2), "10 min 0 s | 70 % | 30 min | Mains back");
    EXPECT_EQ(list->topLevelItem(1)->text(0),
              QDateTime::fromMSecsSinceEpoch(now - 2 * day).toString("yyyy-MM-dd HH:mm:ss"));
    // The outage of 40 days ago is outside the 30 days. The open one counts but adds 0 s, so the
    // total and the longest are both 2 min 0 s.
    EXPECT_EQ(window.SummaryLabel()->text(),
              "Last 30 days: 2 outages, 2 min 0 s on battery, the longest 2 min 0 s");

    window.ExportKind()->setCurrentText("Outages");
    window.ExportRange()->setCurrentText("Last week");
    ASSERT_TRUE(window.ExportTo(dir.filePath("outages.csv")));
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    WriteHistoryCsv(history.store(), HistoryExport::Outages, now - 7 * day, now + 60'000, expected);
    EXPECT_EQ(readFile(dir.filePath("outages.csv")), expected.data());
    // Two outages fall within the week, which leaves one of the three lines for the header.
    EXPECT_EQ(readFile(dir.filePath("outages.csv")).count('\n'), 3);

    QString error;
    // The parent folder is missing, so the file cannot be opened; the call must return false and
    // also fill in the error text.
    EXPECT_FALSE(window.ExportTo(dir.filePath("no-such-folder/outages.csv"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
