// The monitor following a server of the network UPS protocol: a stand-in
// server on loopback that misbehaves as a hostile or broken one would.
#include "monitoring/FlapThrottle.h"
#include "monitoring/Monitor.h"
#include "netclient/StandInServer.h"
#include "support/FakeSerialLine.h"
#include "support/RecordingView.h"
#include "support/WaitFor.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kSilent = "UPS not answering: The UPS does not answer; its readings are unknown.";
const QString kAgain = "UPS answering again: The UPS answers again.";

QStringList Notices(const QStringList& calls)
{
    QStringList out;
    for (const QString& call : calls)
        if (call.startsWith("notice:")) out << call.mid(7);
    return out;
}

// A monitor that follows the stand-in as a logged-in follower, polling every
// 20 ms, with its power-off replaced.
struct Follower {
    Follower()
    {
        settings.follow = {QStringLiteral("127.0.0.1:%1").arg(server.address().port), "ups", "monuser",
                           "s3cret"};
        settings.pollIntervalMs = 20;
        monitor.setConfigReader([this] { return settings; });
        monitor.setEventLog([this](const QString& line) { logged << line; });
        monitor.setPowerOff([this](std::function<void(bool)> answered) {
            ++powerOffs;
            // Answered later, as the real services do.
            QTimer::singleShot(0, &context, [answered, accepted = acceptPowerOff] {
                if (answered) answered(accepted);
            });
        });
    }

    void start()
    {
        monitor.scheduleStart();
        monitor.shutdownTick();
    }

    // The stand-in serves this value from the next poll on.
    void serve(const QByteArray& variable, const QByteArray& served)
    {
        for (auto& [name, value] : server.foreign().variables)
            if (name == variable) value = served;
    }

    // "Following ups@127.0.0.1:<port>", as the log lines begin.
    QString following() const
    {
        return QStringLiteral("Following ups@127.0.0.1:%1").arg(server.address().port);
    }

    qsizetype requestsAfter(const QByteArray& start, qsizetype from) const
    {
        return std::count_if(server.requests.begin() + std::min(from, server.requests.size()),
                             server.requests.end(), [&](const QByteArray& r) { return r.startsWith(start); });
    }

    StandInServer server;
    FakeSerialLine line; // never opened while following
    Monitor monitor{line};
    RecordingView view{monitor};
    LinkSettings settings;
    QStringList logged;
    int powerOffs = 0;
    bool acceptPowerOff = true;
    QObject context;
};

// It takes the login and breaks every poll: lost and back every few seconds,
// each time a few event-log lines, two notices and two runs of the user's
// EventCommand, and the first try again after 5 s every time.
TEST(MonitorFollowing, AServerThatBreaksEveryPollIsOneEpisodeTriedEverLessOften)
{
    Follower f;
    f.server.foreign().overrides = {{"LIST VAR", {{}, true}}};
    f.monitor.setRetrySchedule({20ms, 200ms, 300ms});
    f.monitor.setFlapWindow(60s);
    f.start();
    ASSERT_TRUE(WaitFor([&] { return f.server.connections >= 12; }, 10000))
        << f.logged.join('\n').toStdString();

    const QString server = f.following() + ": server";
    EXPECT_EQ(f.logged.count(server + " lost, retrying"), 1) << f.logged.join('\n').toStdString();
    EXPECT_EQ(f.logged.count(server + " back"), 1);
    EXPECT_EQ(f.logged.count(f.following() + ": the server closed the connection"), 1);
    EXPECT_EQ(Notices(f.view.calls), (QStringList{kSilent, kAgain}));
    // Past the episode's first 300 ms, a try every 200 ms, as for a server
    // that stays gone; not the first wait again at every loss.
    const QList<qint64>& at = f.server.connectedAtMs;
    for (qsizetype i = at.size() - 3; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 180) << "try " << i;

    // Mended: the next try stays, and when the window ends the repeats are
    // told in one line. A new window ends the running one at once.
    f.server.foreign().overrides.clear();
    ASSERT_TRUE(WaitFor([&] { return f.monitor.Readings().InputVoltage.has_value(); }, 5000));
    const int losses = f.server.connections - 2;
    f.monitor.setFlapWindow(50ms);
    const QString counted = server + QStringLiteral(" lost %1 more times in the last 60 s, back").arg(losses);
    EXPECT_TRUE(f.logged.contains(counted)) << f.logged.join('\n').toStdString();
    EXPECT_EQ(Notices(f.view.calls), (QStringList{kSilent, kAgain}));
}

// The throttle's rule: what was held back is told when the window ends, so
// the last thing told is never more than a window behind the link.
TEST(FlapThrottle, TellsTheFirstLossAndItsReturnThenOneSummaryAWindow)
{
    QList<FlapThrottle::Summary> summaries;
    FlapThrottle flaps([&](const FlapThrottle::Summary& s) { summaries << s; });
    flaps.setWindow(100ms);

    EXPECT_TRUE(flaps.lost());
    EXPECT_TRUE(flaps.back());
    EXPECT_FALSE(flaps.lost());
    EXPECT_FALSE(flaps.back());
    EXPECT_FALSE(flaps.lost()); // and lost as the window ends
    ASSERT_TRUE(WaitFor([&] { return summaries.size() == 1; }));
    EXPECT_EQ(summaries[0].repeats, 2);
    EXPECT_TRUE(summaries[0].lostNow);
    EXPECT_TRUE(summaries[0].news); // "back" was the last told

    // Its return waits for the next window's end, which tells it.
    EXPECT_FALSE(flaps.back());
    ASSERT_TRUE(WaitFor([&] { return summaries.size() == 2; }));
    EXPECT_EQ(summaries[1].repeats, 0);
    EXPECT_FALSE(summaries[1].lostNow);
    EXPECT_TRUE(summaries[1].news);

    // A window without news ends the episode: the next loss is told at once.
    ASSERT_TRUE(WaitFor([&] { return !flaps.Flapping(); }));
    EXPECT_EQ(summaries.size(), 2);
    EXPECT_TRUE(flaps.lost());
}

// A follower whose power-off was requested has logged out, so that the
// server stops waiting for it. Logged in again it would be waited for anew,
// and asked to power off again at every return.
struct PowerOffCase {
    const char* name;
    QByteArray status;
    const char* delay; // the countdown's seconds
    bool accepted;     // the power-off service's answer
    int askedAtLeast;  // power-offs requested while the test watches
};

TEST(MonitorFollowing, AFollowerWhosePowerOffWasRequestedNeverLogsInAgain)
{
    const PowerOffCase cases[] = {
        {"the server's forced shutdown", "FSD OB LB", "600", true, 1},
        {"the countdown's end", "OB", "1", true, 1},
        // Asked again as a refusal always is: by the limit, each time logged.
        {"a refused power-off", "FSD OB LB", "600", false, 3},
    };
    for (const PowerOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        Follower f;
        f.serve("ups.status", c.status);
        f.acceptPowerOff = c.accepted;
        f.monitor.setRetrySchedule({20ms, 20ms, 60000ms});
        f.monitor.setAskAgainInterval(100ms);
        f.monitor.setPolicy({.LostOnBatterySeconds = 60});
        f.monitor.setShutdown(true, c.delay);
        f.start();

        ASSERT_TRUE(WaitFor([&] { return f.server.requests.indexOf("LOGOUT") >= 0; }, 10000))
            << f.logged.join('\n').toStdString();
        const qsizetype logout = f.server.requests.indexOf("LOGOUT");
        // It reads on: the readings still come, without a login.
        ASSERT_TRUE(WaitFor([&] {
            return f.requestsAfter("LIST VAR", logout) >= 2 && f.powerOffs >= c.askedAtLeast;
        })) << f.logged.join('\n').toStdString();
        EXPECT_EQ(f.requestsAfter("USERNAME", 0), 1);
        EXPECT_EQ(f.requestsAfter("LOGIN", 0), 1);
        EXPECT_EQ(f.requestsAfter("LOGOUT", 0), 1);
        EXPECT_TRUE(
            f.logged.contains(f.following() + ": logged out for the power-off; reading on without a login"));
        EXPECT_FALSE(f.logged.join('\n').contains("lost, retrying")) << f.logged.join('\n').toStdString();
        EXPECT_FALSE(Notices(f.view.calls).contains(kSilent));
        EXPECT_EQ(f.monitor.Answering(), true);
        if (c.accepted) {
            EXPECT_EQ(f.powerOffs, 1);
        } else {
            EXPECT_EQ(
                f.logged.count("The followed server shuts its followers down (FSD): initiating shutdown"),
                f.powerOffs);
        }
    }
}

// A value no UPS could give is missing, and said once while it lasts.
TEST(MonitorFollowing, AnImplausibleValueIsMissingAndSaidOncePerEpisode)
{
    Follower f;
    f.serve("ups.load", "2147483647");
    f.start();
    const auto pollsAfter = [&](qsizetype n) {
        const qsizetype from = f.server.requests.size();
        return WaitFor([&] { return f.requestsAfter("LIST VAR", from) >= n && !f.monitor.PollRunning(); });
    };
    ASSERT_TRUE(pollsAfter(3));
    const QString said =
        f.following() + ": ups.load \"2147483647\" is no value a UPS could give; taken as missing";
    EXPECT_EQ(f.logged.count(said), 1) << f.logged.join('\n').toStdString();
    EXPECT_FALSE(f.monitor.Readings().OutputLoad.has_value());
    EXPECT_EQ(f.monitor.Readings().InputVoltage, 230); // the others are read as ever

    f.serve("ups.load", "42");
    ASSERT_TRUE(pollsAfter(2));
    EXPECT_EQ(f.monitor.Readings().OutputLoad, 42);
    f.serve("ups.load", "2147483647");
    ASSERT_TRUE(pollsAfter(2));
    EXPECT_EQ(f.logged.count(said), 2);
}

} // namespace
