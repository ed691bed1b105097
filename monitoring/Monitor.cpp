#include "monitoring/Monitor.h"

#include "monitoring/ErrorPolicy.h"
#include "monitoring/ReadingsPoll.h"
#include "platform/BuildVersion.h"
#include "platform/ControlTrim.h"
#include "platform/MessagePump.h"
#include "upslink/Identification.h"
#include "upslink/SerialLine.h"
#include "upsstate/CodeTables.h"
#include "upsstate/PowerState.h"

#include <QScopedValueRollback>

#include <exception>
#include <utility>

namespace {

constexpr int kBalloonSeconds = 20;

// The first line of the log pane: "KavrinUPS/win32/v1.00" for version 1.0.
QString BannerLine()
{
    return QStringLiteral("KavrinUPS/win32/v%1.%2")
        .arg(kVersionMajor)
        .arg(kVersionMinor, 2, 10, QLatin1Char('0'));
}

} // namespace

Monitor::Monitor(SerialLine& line, QObject* parent)
    : QObject(parent), m_line(line), m_link(line),
      m_countdown(m_shutdownTimer, m_delayTimer,
                  {[this](const QString& line) { emit paneLine(line); },
                   [this](const QString& message) { logEvent(message); },
                   [this](int position, int maximum) { emit countdownProgress(position, maximum); },
                   [this] { emit pageWanted(Page::Status); }, [] { MessagePump::ProcessPendingMessages(); },
                   [this] {
                       // It asks again at every wrap: the answer changes nothing.
                       requestPowerOff({});
                   },
                   [this] { return m_settings.pollIntervalMs; },
                   [this](bool counting, int seconds) {
                       emit countdownRunning(counting);
                       // A count held for a silent UPS on battery has not stopped for good.
                       if (counting)
                           notify(PowerNotice::CountdownStarted, QString::number(seconds));
                       else if (m_countdown.Suspended())
                           notify(PowerNotice::CountdownHeld, QString::number(m_policy.LostOnBatterySeconds));
                       else
                           notify(m_powerOffRequested ? PowerNotice::CountdownStoppedAfterPowerOff
                                                      : PowerNotice::CountdownStopped);
                   }},
                  [this] { return m_clock.now(); }),
      m_battery({[this](const QString& line) { logEvent(line); },
                 [this](std::function<void(bool)> answered) { requestPowerOff(std::move(answered)); },
                 [this](const QString& line) {
                     notify(m_serverForcedShutdown ? PowerNotice::ForcedShutdown : PowerNotice::LimitCrossed,
                            line);
                 }},
                [this] { return m_clock.now(); }),
      m_recovery({[this] { return TryReconnect(); },
                  [this] { return m_pollRunning || m_link.isWaiting() || m_stopped; },
                  [this](const QString& message) { logEvent(message); },
                  [this] {
                      return Following() ? QStringLiteral("Following %1: server").arg(FollowedUps())
                                         : QStringLiteral("COM: Port");
                  }}),
      m_noticeFlaps([this](const FlapThrottle::Summary& summary) {
          if (summary.news) notify(summary.lostNow ? PowerNotice::Silent : PowerNotice::Answering);
      })
{
    connect(&m_delayTimer, &IntervalTimer::timeout, this, &Monitor::pollFallsDue);
    connect(&m_autoPollTimer, &IntervalTimer::timeout, this, &Monitor::runDueStages);
    connect(&m_shutdownTimer, &IntervalTimer::timeout, this, &Monitor::shutdownTick);
    connect(&m_link, &CommandLink::txEcho, this, &Monitor::showTxEcho);
    connect(&m_link, &CommandLink::rxEcho, this, &Monitor::showRxEcho);
    // After the link has marked the event pending: the tick wakes for its stage.
    connect(&m_line, &SerialLine::RxEventCharEvent, this, &Monitor::updateAutoPollIdle);
    connect(&m_link, &CommandLink::paneLine, this, &Monitor::showPaneLine);
    connect(&m_link, &CommandLink::replyWaitEnded, this, [this](bool answered) {
        // The handshake's outcome is noted as a whole; a wait cut off by the
        // sleep says nothing of the UPS.
        if (m_handshaking || Asleep()) return;
        noteLink(answered ? UpsLiveness::Happening::Answered : UpsLiveness::Happening::TimedOut);
    });
    connect(&m_line, &SerialLine::PortLost, this, [this] {
        // An adapter that goes with the sleep is taken up again after it.
        if (m_stopped || Asleep()) return;
        m_recovery.Lost();
        noteLink(UpsLiveness::Happening::LinkLost);
    });
    m_link.setEventLog([this](const QString& message) { logEvent(message); });
    applyFlapWindow();
    m_autoPollTimer.setEnabled(true);
    updateAutoPollIdle();
}

void Monitor::logEvent(const QString& message)
{
    if (m_logfile) m_logfile(message);
}

void Monitor::scheduleStart()
{
    emit paneLine(BannerLine());
    resetLinkState();
    m_startPending = true;
    m_shutdownTimer.setEnabled(true); // its first tick is the deferred start
    emit pageWanted(Page::ProgramSettings);
    emit balloonShown(QStringLiteral("Kavrin"), QStringLiteral("Connecting to UPS, please wait..."),
                      kBalloonSeconds);
}

void Monitor::resetLinkState()
{
    m_connected = false;
    m_pollDue = false;
    m_started = false;
    m_link.setEventPending(false);
    m_exitRequested = false;
}

void Monitor::connectToUps()
{
    m_recovery.Cancel(); // a reconnect by hand starts afresh
    m_recentPaneLines.clear();
    if (m_configReader) m_settings = m_configReader();
    // A reconnect during a countdown (or one that may resume) keeps the fast
    // polls until it stops.
    m_delayTimer.setInterval(m_countdown.Counting() || m_countdown.Suspended()
                                 ? ShutdownCountdown::kFastPollMs
                                 : m_settings.pollIntervalMs);
    applyFlapWindow();
    m_implausibleTold.clear();
    if (Following()) {
        // The serial port is not this program's while it follows a server.
        m_line.setActive(false);
        emit statusText(QStringLiteral("Connecting..."));
        logEvent(QStringLiteral("Following ") + FollowedUps());
        m_connected = connectToServer();
        if (!m_stopped) emit statusText(QStringLiteral("Connected"));
    } else {
        m_following.stop();
        openPort();
        handshakeOn(m_settings.port);
    }
    if (m_stopped) return;
    if (m_connected) {
        if (!Following()) identify();
        m_delayTimer.setEnabled(true);
    } else {
        emit statusText(QStringLiteral("Error!"));
        m_delayTimer.setEnabled(false);
        m_recovery.Lost();
        noteLink(UpsLiveness::Happening::LinkLost);
    }
}

void Monitor::openPort()
{
    // The one place the port is (re)opened; the program closes it at exit.
    m_line.setActive(false);
    m_line.setCommPort(m_settings.port);
    m_line.setDelays(static_cast<std::uint16_t>(m_settings.charDelay),
                     static_cast<std::uint16_t>(m_settings.extraDelay));
    m_line.setActive(true);
    // Why the port would not open goes to the event log once per reason,
    // however often the recovery tries.
    const QString problem = m_line.Active() ? QString() : m_line.OpenProblem();
    if (!problem.isEmpty() && problem != m_lastOpenProblem) logEvent(QStringLiteral("COM: ") + problem);
    m_lastOpenProblem = problem;
    if (m_line.Active()) noteLink(UpsLiveness::Happening::LinkBack);
}

void Monitor::handshakeOn(const QString& portName)
{
    emit statusText(QStringLiteral("Connecting..."));
    MessagePump::ProcessPendingMessages();
    logEvent(QStringLiteral("Connecting ") + portName);
    try {
        m_connected = Handshake();
    } catch (const std::exception&) {
        m_connected = false;
        emit paneLine(QStringLiteral("Error opening comm port..."));
    }
    if (m_stopped) return;
    if (!m_connected) logEvent(QStringLiteral("Unknown protocol or no Kavrin UPS connected!"));
    emit statusText(QStringLiteral("Connected"));
}

bool Monitor::Handshake()
{
    // A reply is an answer of the UPS only when it speaks its protocol: a
    // line of noise, or another device on the port, is none.
    const QScopedValueRollback handshaking(m_handshaking, true);
    const QString reply = ReadProtocolVersion(m_link);
    if (m_stopped) return false;
    showPaneLine(QStringLiteral("IMV Protocol Version: ") + BlankControls(reply));
    const bool accepted = ProtocolAccepted(reply);
    noteLink(accepted ? UpsLiveness::Happening::Answered : UpsLiveness::Happening::LinkLost);
    return accepted;
}

bool Monitor::TryReconnect()
{
    // Quietly: the loss is logged once, not every try. Polls wait meanwhile.
    const QScopedValueRollback reconnecting(m_reconnecting, true);
    if (Following()) {
        if (!connectToServer() || m_stopped) return false;
        m_connected = true;
        m_recentPaneLines.clear();
        emit statusText(QStringLiteral("Connected"));
        m_delayTimer.setEnabled(true);
        return true;
    }
    openPort();
    if (!m_line.Active() || !Handshake() || m_stopped) return false;
    m_connected = true;
    identify();
    m_recentPaneLines.clear();
    emit statusText(QStringLiteral("Connected"));
    m_delayTimer.setEnabled(true);
    return true;
}

void Monitor::showPaneLine(const QString& line)
{
    // While the UPS is gone every try and every poll would repeat the same
    // port complaints; each is shown once until it is back. The lines from
    // just before the loss count too: the failed start is the first try.
    if (m_recovery.Active() && m_recentPaneLines.contains(line)) return;
    m_recentPaneLines << line;
    if (m_recentPaneLines.size() > kRecentPaneLines) m_recentPaneLines.removeFirst();
    emit paneLine(line);
}

void Monitor::identify()
{
    m_identity = ReadIdentity(m_link);
    emit identityRead(m_identity);
}

void Monitor::pollOnce()
{
    emit statusText(QStringLiteral("Polling UPS..."));
    MessagePump::ProcessPendingMessages();
    if (Following()) {
        pollServer();
        return;
    }
    const int sleeps = m_sleeps;
    PollMeasurements(m_link, m_readings, [&] { return m_sleeps != sleeps; });
    if (m_stopped || m_sleeps != sleeps) return;
    // An event character that came in during the poll has its own re-read in
    // the event stage; reading the code here as well would hide the change.
    if (!m_link.EventPending()) {
        ReadEventCode(m_link, m_readings);
        noteEventCode();
        emit eventText(EventCodeText(m_readings.EventCode));
    }
    emit statusText(QStringLiteral("Idle"));
}

// --- following a server ---------------------------------------------------------

bool Monitor::connectToServer()
{
    const std::optional<ServerFollowing::Failure> failure =
        m_following.connectTo(m_settings.follow, [this] { return m_stopped; });
    if (m_stopped) return false;
    if (failure) {
        sayFollowProblem(failure->line);
        noteLink(UpsLiveness::Happening::LinkLost);
        return false;
    }
    followProblemOver();
    noteLink(UpsLiveness::Happening::Answered);
    return true;
}

void Monitor::pollServer()
{
    const int sleeps = m_sleeps;
    const std::variant<FollowedState, ServerFollowing::Failure> outcome =
        m_following.poll([this] { return m_stopped; });
    // Across a sleep the answer (or its failure) is old news: asked anew after it.
    if (m_stopped || m_sleeps != sleeps) return;
    if (const FollowedState* state = std::get_if<FollowedState>(&outcome)) {
        followProblemOver();
        sayImplausible(state->implausible);
        m_readings = state->readings;
        m_serverForcedShutdown = state->forcedShutdown;
        if (state->identity != m_identity) {
            m_identity = state->identity;
            emit identityRead(m_identity);
        }
        noteLink(UpsLiveness::Happening::Answered);
    } else {
        // Nothing is known now: the last values are not shown as the UPS's.
        const ServerFollowing::Failure& failure = std::get<ServerFollowing::Failure>(outcome);
        m_readings = TUpsReadings{};
        m_serverForcedShutdown = false;
        sayFollowProblem(failure.line);
        noteLink(UpsLiveness::Happening::LinkLost);
        // Stale data keeps the connection; anything else is tried again as a lost port is.
        if (failure.reason != UpsClient::Reason::Stale) {
            m_connected = false;
            m_recovery.Lost();
        }
    }
    // A server tells of a power event only through its next poll: each change
    // is logged as an event character's is.
    logEventChange(noteEventCode());
    emit eventText(EventCodeText(m_readings.EventCode));
    emit statusText(QStringLiteral("Idle"));
}

void Monitor::sayFollowProblem(const QString& line)
{
    // Once per reason, however often the recovery tries.
    if (line == m_lastFollowProblem) return;
    m_lastFollowProblem = line;
    logEvent(line);
}

void Monitor::followProblemOver()
{
    // A server that breaks again soon after has the same trouble: its reason
    // is told again only once that has settled.
    if (!m_noticeFlaps.Flapping()) m_lastFollowProblem.clear();
}

void Monitor::sayImplausible(const QList<ImplausibleValue>& values)
{
    // Once for each variable while it stays out of range, not at every poll.
    constexpr qsizetype kShown = 20;
    QSet<QByteArray> now;
    for (const ImplausibleValue& value : values) {
        now.insert(value.name);
        if (m_implausibleTold.contains(value.name)) continue;
        QString shown = BlankControls(QString::fromUtf8(value.value.left(kShown)));
        if (value.value.size() > kShown) shown += QStringLiteral("...");
        logEvent(QStringLiteral("Following %1: %2 \"%3\" is no value a UPS could give; taken as missing")
                     .arg(FollowedUps(), QString::fromUtf8(value.name), shown));
    }
    m_implausibleTold = now;
}

void Monitor::applyFlapWindow()
{
    // The serial port's losses are each news: see LinkRecovery.
    const std::chrono::milliseconds window = Following() ? m_flapWindow : std::chrono::milliseconds(0);
    m_recovery.setFlapWindow(window);
    m_noticeFlaps.setWindow(window);
}

void Monitor::requestPowerOff(std::function<void(bool accepted)> answered)
{
    // The countdown asks again at every wrap: the user hears of it once.
    if (!std::exchange(m_powerOffRequested, true)) {
        notify(PowerNotice::PowerOffRequested);
        emit powerOffRequested();
    }
    if (m_powerOff) m_powerOff(std::move(answered));
    // Then a follower says goodbye, so that the server, waiting for its
    // followers before it powers off its own computer, counts this one as
    // gone: its power-off is under way. It connects anew without a login;
    // meanwhile no poll starts, which would find no connection and take
    // the server for lost.
    if (!Following()) return;
    const QScopedValueRollback reconnecting(m_reconnecting, true);
    if (m_following.logOut([this] { return m_stopped; }) && !m_stopped)
        logEvent(QStringLiteral("Following %1: logged out for the power-off; reading on without a login")
                     .arg(FollowedUps()));
}

void Monitor::pollFallsDue()
{
    m_pollDue = true;
    m_autoPollTimer.setEnabled(true);
    m_delayTimer.setEnabled(false);
    updateAutoPollIdle();
}

void Monitor::Stop()
{
    m_stopped = true;
    m_following.stop();
    m_recovery.Cancel();
    m_delayTimer.setEnabled(false);
    m_autoPollTimer.setEnabled(false);
    m_shutdownTimer.setEnabled(false);
}

void Monitor::runDueStages()
{
    if (m_stopped || Asleep()) return;
    // Never one event stage inside another: an event character that comes
    // during the stage's wait sets EventPending again and is handled after it.
    if (m_link.EventPending() && !m_eventStageRunning) EventStage();
    // The program may have ended inside the event stage's wait.
    if (m_stopped) return;
    // Before the deferred start the shutdown timer is the start timer; the
    // countdown must not touch it.
    if (!m_startPending) CountdownStage();
    if (m_pollDue) PollStage();
    if (!m_waitingSequences.empty()) runWaitingSequences();
    updateAutoPollIdle();
}

void Monitor::EventStage()
{
    const QScopedValueRollback running(m_eventStageRunning, true);
    runGuarded([this] {
        m_autoPollTimer.setEnabled(false);
        m_link.setEventPending(false);
        // Let the UPS settle for one reply time-out before asking. Anything
        // else that talks to the UPS inside this wait (a recovery's try)
        // restarts the shared tick count, so the wait also ends when its own
        // six ticks are over.
        m_link.StartReplyTimeout();
        const int sleeps = m_sleeps;
        MessagePump::WaitUntil([this] { return m_link.RxTimedOut() || m_stopped; },
                               CommandLink::kReplyTicks * CommandLink::kRxTimeoutIntervalMs);
        if (m_stopped) return;
        const Reading before = m_readings.EventCode;
        if (m_sleeps == sleeps) ReadEventCode(m_link, m_readings);
        if (m_sleeps != sleeps) {
            // The computer slept meanwhile: the code is read after the resume.
            m_readings.EventCode = before;
            m_link.setEventPending(true);
            return;
        }
        emit eventCodeRead(m_readings.EventCode);
        const Reading oldCode = noteEventCode();
        // The code tells where the power stands as a poll does: a UPS that
        // reports a mains failure and falls silent before the next poll ends
        // must still start the time on battery and the silence limit.
        m_battery.EventCodeRead(m_readings.EventCode);
        // An event character with no new code behind it (one at the start,
        // or a change and back within the wait) is no change to log.
        logEventChange(oldCode);
    });
    if (!m_stopped) m_autoPollTimer.setEnabled(true);
}

void Monitor::logEventChange(const Reading& oldCode)
{
    if (m_readings.EventCode == oldCode) return;
    const QChar q = QLatin1Char('"');
    logEvent(QStringLiteral("UPS Status changed from ") + q + EventCodeText(oldCode) + q +
             QStringLiteral(" to ") + q + EventCodeText(m_readings.EventCode) + q + QStringLiteral(" !"));
}

void Monitor::CountdownStage()
{
    runGuarded([this] { m_countdown.Control(m_readings); });
}

void Monitor::PollStage()
{
    // A poll that falls due inside a running poll's reply wait stays due; the
    // running poll re-arms the delay when it ends. One due inside the event
    // stage's wait runs right after it: run inside, it would hold the new
    // event code back from the followers for a whole poll.
    if (m_pollRunning || m_reconnecting || m_eventStageRunning || m_lineHolds > 0) return;
    m_pollRunning = true;
    m_autoPollTimer.setEnabled(false);
    const int sleeps = m_sleeps;
    runGuarded([this, sleeps] {
        if (m_connected) {
            pollOnce();
            // An exit or a sleep during the poll's waits: the readings are cut short.
            if (m_stopped || m_sleeps != sleeps) return;
            emit readingsPolled(m_readings);
            m_battery.Polled(m_readings, m_serverForcedShutdown);
            // After a resume the count goes on once this poll has told where
            // the power stands: it stops first when the power came back.
            if (m_countdownHeld) {
                m_countdown.Control(m_readings);
                releaseCountdown();
            }
        } else {
            emit statusText(QStringLiteral("Not connected !"));
            m_battery.Polled(TUpsReadings{});
        }
    });
    // The cycle goes on after an error: a log or status file that cannot be
    // written must not stop the monitoring of the UPS.
    m_pollRunning = false;
    if (!m_heldTxEcho.isNull()) emit txEcho(std::exchange(m_heldTxEcho, QString()));
    if (!m_heldRxEcho.isNull()) emit rxEcho(std::exchange(m_heldRxEcho, QString()));
    if (m_stopped) return;
    m_autoPollTimer.setEnabled(true);
    if (m_pollDue) {
        m_pollDue = false;
        m_delayTimer.setEnabled(true);
    }
    emit pollFinished();
}

void Monitor::shutdownTick()
{
    if (m_startPending) {
        DeferredStart();
        return;
    }
    runGuarded([this] { m_countdown.Tick(); });
}

void Monitor::DeferredStart()
{
    m_shutdownTimer.setEnabled(false);
    runGuarded([this] { connectToUps(); });
    if (m_stopped) return;
    m_started = true;
    emit pageWanted(Page::Status);
    emit balloonHidden();
    emit started();
    m_startPending = false;
    updateAutoPollIdle();
    runGuarded([this] { logEvent(QStringLiteral("Program started")); });
}

void Monitor::runBetweenPolls(std::function<void()> sequence)
{
    if (m_stopped) return;
    m_waitingSequences.push_back(std::move(sequence));
    runWaitingSequences();
    updateAutoPollIdle();
}

void Monitor::runWaitingSequences()
{
    // A click handled inside a reply wait of a poll or of the event stage
    // waits for its end, so a sequence never stalls a poll half-way.
    if (m_sequenceRunning || m_pollRunning || m_eventStageRunning || m_reconnecting || m_handshaking) return;
    const QScopedValueRollback running(m_sequenceRunning, true);
    while (!m_waitingSequences.empty() && !m_stopped) {
        const std::function<void()> sequence = std::move(m_waitingSequences.front());
        m_waitingSequences.pop_front();
        runGuarded(sequence);
    }
}

void Monitor::holdLine(bool held)
{
    m_lineHolds += held ? 1 : -1;
    updateAutoPollIdle();
}

void Monitor::runGuarded(const std::function<void()>& work)
{
    RunGuarded([this](const QString& text) { emit errorReported(text); }, work);
}

// --- the policy and the notices ------------------------------------------------

void Monitor::setPolicy(const ShutdownPolicySettings& policy)
{
    m_policy = policy;
    m_battery.setSettings(policy);
    m_countdown.setIgnoreSelfTest(policy.IgnoreSelfTest);
    m_countdown.setResumeWindow(std::chrono::seconds(policy.LostOnBatterySeconds));
    updateAutoPollIdle();
}

void Monitor::updateAutoPollIdle()
{
    // Before the deferred start the countdown does not look at the code.
    const bool countdownDue = !m_startPending && m_countdown.WouldAct(m_readings.EventCode);
    m_autoPollTimer.setIdle(
        Asleep() || (!m_link.EventPending() && !m_pollDue && !countdownDue && m_waitingSequences.empty()));
}

void Monitor::showTxEcho(const QString& text)
{
    if (m_pollRunning)
        m_heldTxEcho = text;
    else
        emit txEcho(text);
}

void Monitor::showRxEcho(const QString& text)
{
    if (m_pollRunning)
        m_heldRxEcho = text;
    else
        emit rxEcho(text);
}

void Monitor::notify(PowerNotice notice, const QString& arg1, const QString& arg2)
{
    // Given also with the desktop's notices off: the EventCommand and the
    // history hear of every one.
    const PowerNoticeText text = NoticeText(notice, arg1, arg2);
    emit powerNotice(notice, text.title, text.text);
}

Reading Monitor::noteEventCode()
{
    const Reading oldCode = std::exchange(m_toldEventCode, m_readings.EventCode);
    const Reading& newCode = m_readings.EventCode;
    // Falling silent and answering again are the liveness's notices.
    if (newCode != oldCode && newCode && oldCode)
        notify(PowerNotice::StatusChanged, EventCodeText(oldCode), EventCodeText(newCode));
    return oldCode;
}

void Monitor::noteLink(UpsLiveness::Happening happening)
{
    const std::optional<bool> before = m_liveness.Answering();
    if (!m_liveness.note(happening)) return;
    const bool answering = m_liveness.AnsweringNow();
    emit answeringChanged(answering);
    // A UPS that answers from the start is no news; one that never does is.
    if (!before && answering) return;
    if (answering ? m_noticeFlaps.back() : m_noticeFlaps.lost())
        notify(answering ? PowerNotice::Answering : PowerNotice::Silent);
}
