#pragma once

#include "monitoring/AwakeClock.h"
#include "monitoring/BatteryWatch.h"
#include "monitoring/FlapThrottle.h"
#include "monitoring/LinkRecovery.h"
#include "monitoring/Page.h"
#include "monitoring/PowerNotices.h"
#include "monitoring/ServerFollowing.h"
#include "monitoring/ShutdownCountdown.h"
#include "platform/IntervalTimer.h"
#include "upslink/CommandLink.h"
#include "upsstate/StatusCodes.h"
#include "upsstate/UpsIdentity.h"
#include "upsstate/UpsLiveness.h"
#include "upsstate/UpsReadings.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class SerialLine;

// What the monitor takes from the configuration at every (re)start. The
// defaults live with the configuration file's keys, not here.
struct LinkSettings {
    QString port;
    int charDelay = 0;      // us per character
    int extraDelay = 0;     // ms
    int pollIntervalMs = 0; // the poll delay; 0 stops polling
    // A server to follow instead of the serial port, when it names one.
    FollowSettings follow;
};

// The program's clock and its link to the UPS: the deferred start, the
// handshake and identification, and the timer-driven cycle of event stage,
// countdown control and poll. Runs on the UI thread; every reply wait
// dispatches messages, so the stages guard themselves against re-entry.
//
// It tells what happens through its signals; the windows, the console, the
// status file and the followers' server each connect to what they show.
class Monitor : public QObject {
    Q_OBJECT
public:
    explicit Monitor(SerialLine& line, QObject* parent = nullptr);

    static constexpr int kAutoPollIntervalMs = 100;
    // The first tick of the shutdown timer is the deferred start.
    static constexpr int kShutdownTickMs = 1000;

    // Start-up: the banner, then the deferred start one second later. The
    // windows have been created (still hidden).
    void scheduleStart();
    void resetLinkState();
    // (Re)reads the configuration, reopens the port, connects and identifies.
    void connectToUps();

    // Supplies the configuration read at every (re)start.
    void setConfigReader(std::function<LinkSettings()> reader) { m_configReader = std::move(reader); }
    // Writes one line to the event log (and, once written, to the log pane).
    void setEventLog(std::function<void(const QString&)> logfile) { m_logfile = std::move(logfile); }
    // Powers the computer off at the end of a countdown or at a crossed
    // limit; `answered` hears whether the power-off was accepted, if ever.
    using PowerOffRequest = std::function<void(std::function<void(bool accepted)> answered)>;
    void setPowerOff(PowerOffRequest powerOff) { m_powerOff = std::move(powerOff); }
    // The automatic shutdown box and the countdown length beside it, as the
    // user leaves them: they act from the next tick on.
    void setShutdown(bool enabled, const QString& delayText)
    {
        m_countdown.setEnabled(enabled);
        m_countdown.setDelayText(delayText);
        m_battery.setEnabled(enabled);
        updateAutoPollIdle();
    }
    const ShutdownCountdown& Countdown() const { return m_countdown; }
    // The limits beside the countdown, the self-test rule and the notices.
    void setPolicy(const ShutdownPolicySettings& policy);
    // Whether the desktop and the console show a notice: with [Policy]
    // Notifications on, and the test notice always (the user asked for it).
    bool ShowsNotice(PowerNotice notice) const
    {
        return m_policy.Notifications || notice == PowerNotice::Test;
    }
    // A notice of the given kind, as if it had happened (the test notice).
    void giveNotice(PowerNotice notice) { notify(notice); }
    const BatteryWatch& Battery() const { return m_battery; }

    // Timer handlers: the poll delay has run out; the 100 ms tick of the
    // stages; the shutdown timer's second (its first is the deferred start).
    void pollFallsDue();
    void runDueStages();
    void shutdownTick();

    // The UPS Settings page's sequences (the read, the save, the maintenance
    // commands and the self-tests) share the line with the polls, which go on
    // whatever page is on screen. A sequence runs outside the monitor's own
    // stages: at once when none runs, else at the tick after the running one
    // ends, never inside its reply waits. While a sequence holds the line
    // (holdLine; it lets go while it waits for the user), no poll starts; a
    // poll that falls due meanwhile runs at its end. The event stage and the
    // countdown go on.
    void runBetweenPolls(std::function<void()> sequence);
    void holdLine(bool held);
    // Before the deferred start only the Program Settings page may be chosen.
    bool pageSelectable(Page page) const { return m_started || page == Page::ProgramSettings; }

    bool Connected() const { return m_connected; }
    bool PollDue() const { return m_pollDue; }
    bool StartPending() const { return m_startPending; }
    bool Started() const { return m_started; }
    bool ExitRequested() const { return m_exitRequested; }
    void setExitRequested(bool requested) { m_exitRequested = requested; }
    // The program ends: no stage starts any more, and a stage that is still
    // waiting for a reply shows and writes nothing once the wait returns.
    void Stop();
    bool PollRunning() const { return m_pollRunning; }

    // The computer goes to sleep (logind says so): no poll, reply wait or
    // recovery goes on, and neither the time on battery, the silence of the
    // UPS nor a running countdown counts on until it has resumed.
    void systemSleeping();
    // It has woken up: the port is reopened and the handshake run (a USB
    // adapter often comes back as a new device), or the followed server is
    // connected anew, and a poll comes at once. A countdown goes on with the
    // seconds it had left once that poll has told where the power stands.
    void systemResumed();
    // From the sleep until the link is taken up again after it.
    bool Asleep() const { return m_sleep != SleepState::Awake; }
    // The clock beneath the limits and the countdown's resume window; tests jump it.
    void setClockSource(AwakeClock::Source source) { m_clock.setSource(std::move(source)); }

    CommandLink& Link() { return m_link; }
    // The readings come from a server on the network, not the serial port:
    // the UPS's own settings and commands cannot be reached then.
    bool Following() const { return m_settings.follow.following(); }
    // "kavrin@host:port" while following.
    QString FollowedUps() const { return ServerFollowing::shown(m_settings.follow); }
    const TUpsReadings& Readings() const { return m_readings; }
    const TUpsIdentity& Identity() const { return m_identity; }
    // Whether the UPS answers; unknown until it first answers or falls silent.
    std::optional<bool> Answering() const { return m_liveness.Answering(); }

    IntervalTimer& DelayTimer() { return m_delayTimer; }
    IntervalTimer& AutoPollTimer() { return m_autoPollTimer; }
    IntervalTimer& ShutdownTimer() { return m_shutdownTimer; }

    // Tries for a lost UPS come this often; tests shorten them.
    void setRetrySchedule(const LinkRecovery::Schedule& schedule) { m_recovery.setSchedule(schedule); }
    // While following, a server lost and back again within this window is
    // one episode (FlapThrottle): its tries go on with the schedule of its
    // first loss, and its losses and returns are told once, with their
    // count. Tests shorten it.
    void setFlapWindow(std::chrono::milliseconds window)
    {
        m_flapWindow = window;
        applyFlapWindow();
    }
    // A crossed limit asks again for a power-off that was not accepted this
    // often; tests shorten it.
    void setAskAgainInterval(std::chrono::milliseconds every) { m_battery.setAskAgainInterval(every); }
    bool Recovering() const { return m_recovery.Active(); }

    // The handshake, the identification and one poll.
    void handshakeOn(const QString& portName);
    void identify();
    void pollOnce();

    // One line for the event log.
    void logEvent(const QString& message);

signals:
    // Lines for the log pane only (the event log's lines reach it as written).
    void paneLine(const QString& line);
    // The status line and the event line of the Status page.
    void statusText(const QString& text);
    void eventText(const QString& text);
    // The last command as sent and the last reply line; during a poll only
    // its last ones, at its end.
    void txEcho(const QString& text);
    void rxEcho(const QString& text);
    // The identity read at each connection (the gauges fit its rating).
    void identityRead(const TUpsIdentity& identity);
    // After every poll while connected.
    void readingsPolled(const TUpsReadings& readings);
    // The event stage has read the event code anew (Readings() holds it with
    // the last poll's measurements): a new code reaches the followers at
    // once, not with the next poll's end.
    void eventCodeRead(const Reading& code);
    // Whether the UPS answers has changed.
    void answeringChanged(bool answering);
    // The shutdown countdown's progress bar: position out of maximum.
    void countdownProgress(int position, int maximum);
    // The page the user should see: Program Settings while starting, the
    // Status page when a countdown starts.
    void pageWanted(Page page);
    // The balloon while connecting at start, and its end.
    void balloonShown(const QString& title, const QString& text, int timeoutSeconds);
    void balloonHidden();
    // The deferred start is done: the windows come up as their records say.
    void started();
    // A power event the user should hear of even with the windows hidden:
    // its kind (which says the notification it replaces), title and text.
    // Given always; the desktop and the console show it when ShowsNotice().
    void powerNotice(PowerNotice notice, const QString& title, const QString& text);
    // The countdown started (or resumed) or stopped.
    void countdownRunning(bool running);
    // The power-off was asked for, by the countdown or by a limit; from now
    // on nothing says the computer stays on.
    void powerOffRequested();
    // An error that ended a handler; shown without stopping the program.
    void errorReported(const QString& text);
    // A poll stage has finished (values shown, file written); for tests and
    // benchmarks that follow the cycle.
    void pollFinished();

private:
    void EventStage();
    void CountdownStage();
    void PollStage();
    void DeferredStart();
    void runGuarded(const std::function<void()>& work);
    void openPort();
    bool Handshake();
    bool TryReconnect();
    // Following: the connection to the server, and one poll of it.
    bool connectToServer();
    void pollServer();
    void sayFollowProblem(const QString& line);
    // The server answered: its trouble is over, unless it is one that keeps
    // coming back.
    void followProblemOver();
    // Values no UPS could give, each said once while it stays out of range.
    void sayImplausible(const QList<ImplausibleValue>& values);
    void applyFlapWindow();
    // The power-off; a follower logs out once it is asked for.
    void requestPowerOff(std::function<void(bool accepted)> answered);
    void showPaneLine(const QString& line);
    void notify(PowerNotice notice, const QString& arg1 = {}, const QString& arg2 = {});
    // The event code read anew: a change is a notice (one to or from "no
    // reply" is told as the UPS falling silent or answering again). Returns
    // the code it was before.
    Reading noteEventCode();
    // "UPS Status changed from ... to ... !" when the code is not oldCode.
    void logEventChange(const Reading& oldCode);
    void noteLink(UpsLiveness::Happening happening);
    // The 100 ms tick sleeps while no stage is due: no event character, no
    // poll, nothing for the countdown to start or stop.
    void updateAutoPollIdle();
    void runWaitingSequences();
    // After a resume, once no transaction holds the line.
    void wakeWhenLineFree();
    void reconnectAfterResume();
    // The countdown held through the sleep ticks again.
    void releaseCountdown();
    // During a poll the echo boxes show its last command and reply once, at
    // its end, not each of its two dozen transactions.
    void showTxEcho(const QString& text);
    void showRxEcho(const QString& text);

    SerialLine& m_line;
    CommandLink m_link;
    UpsClient m_client;
    ServerFollowing m_following{m_client};

    IntervalTimer m_delayTimer{1000};
    IntervalTimer m_autoPollTimer{kAutoPollIntervalMs};
    IntervalTimer m_shutdownTimer{kShutdownTickMs};

    std::function<LinkSettings()> m_configReader;
    std::function<void(const QString&)> m_logfile;
    PowerOffRequest m_powerOff;

    LinkSettings m_settings;
    TUpsReadings m_readings;
    TUpsIdentity m_identity;
    // The code the event log and the notices last told of. A UPS is taken to
    // be in normal operation until it says otherwise, so that one found on
    // battery at the start is logged as a change.
    Reading m_toldEventCode = kEventNormal;

    bool m_connected = false;
    bool m_pollDue = false;
    bool m_startPending = false;
    bool m_started = false;
    bool m_exitRequested = false;
    bool m_pollRunning = false;
    bool m_powerOffRequested = false;
    std::deque<std::function<void()>> m_waitingSequences;
    bool m_sequenceRunning = false;
    int m_lineHolds = 0;
    bool m_stopped = false;
    bool m_reconnecting = false; // a try of the recovery, or a follower's logout, holds the link
    bool m_handshaking = false;
    bool m_eventStageRunning = false;

    enum class SleepState { Awake, Asleep, Waking };
    SleepState m_sleep = SleepState::Awake;
    int m_sleeps = 0;             // a stage whose reply wait spans a sleep sees it change
    bool m_countdownHeld = false; // its timer idles from the sleep to the first poll after it
    AwakeClock m_clock;

    ShutdownCountdown m_countdown;
    BatteryWatch m_battery;
    ShutdownPolicySettings m_policy;
    UpsLiveness m_liveness;
    QString m_heldTxEcho;
    QString m_heldRxEcho;
    LinkRecovery m_recovery;
    QString m_lastOpenProblem;          // said once per distinct reason
    QString m_lastFollowProblem;        // likewise
    QSet<QByteArray> m_implausibleTold; // variables out of range at the last poll
    std::chrono::milliseconds m_flapWindow = FlapThrottle::kDefaultWindow;
    // Whether the UPS answers, as the notices tell it: a followed server
    // that keeps breaking is not news at every turn.
    FlapThrottle m_noticeFlaps;
    bool m_serverForcedShutdown = false; // the followed server set FSD
    static constexpr qsizetype kRecentPaneLines = 64;
    QStringList m_recentPaneLines; // what a try repeats is not shown again
};
