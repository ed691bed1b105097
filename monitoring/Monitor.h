#pragma once

#include "monitoring/LinkRecovery.h"
#include "monitoring/MonitorView.h"
#include "monitoring/BatteryWatch.h"
#include "monitoring/PowerNotices.h"
#include "monitoring/ShutdownCountdown.h"
#include "platform/IntervalTimer.h"
#include "upslink/CommandLink.h"
#include "upslink/UpsIdentity.h"
#include "upslink/UpsReadings.h"

#include <QObject>

#include <optional>
#include <QString>

#include <functional>

class SerialLine;

// What the monitor takes from the configuration at every (re)start. The
// defaults live with the configuration file's keys, not here.
struct LinkSettings {
    QString port;
    int charDelay = 0;      // us per character
    int extraDelay = 0;     // ms
    int pollIntervalMs = 0; // the poll delay; 0 stops polling
};

// The program's clock and its link to the UPS: the deferred start, the
// handshake and identification, and the timer-driven cycle of event stage,
// countdown control and poll. Runs on the UI thread; every reply wait
// dispatches messages, so the stages guard themselves against re-entry.
class Monitor : public QObject {
    Q_OBJECT
public:
    Monitor(SerialLine& line, MonitorView& view, QObject* parent = nullptr);

    // The front end that shows what the monitor reports.
    void setView(MonitorView& view) { m_view = &view; }

    static constexpr int kAutoPollIntervalMs = 100;
    // The first tick of the shutdown timer is the deferred start.
    static constexpr int kShutdownTickMs = 1000;

    // Start-up: the main window has been created (still hidden).
    void FormCreate();
    void InitVars();
    // (Re)reads the configuration, reopens the port, connects and identifies.
    void InitProgram();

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
    const BatteryWatch& Battery() const { return m_battery; }
    // Rewrites the status file after each poll.
    void setStatusWriter(std::function<void(const TUpsIdentity&, const TUpsReadings&)> writer)
    {
        m_statusWriter = std::move(writer);
    }

    // Timer handlers.
    void DelayTimerTimer();
    void AutoPollTimerTimer();
    void ShutdownTimerTimer();

    // The Status page starts or stops being on screen.
    void TabSheet1Show();
    void TabSheet1Hide();
    // Before the deferred start only the Program Settings page may be chosen.
    bool Sheet1CanChange(Page page) const { return m_started || page == Page::ProgramSettings; }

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

    CommandLink& Link() { return m_link; }
    const TUpsReadings& Readings() const { return m_readings; }
    const TUpsIdentity& Identity() const { return m_identity; }

    IntervalTimer& DelayTimer() { return m_delayTimer; }
    IntervalTimer& AutoPollTimer() { return m_autoPollTimer; }
    IntervalTimer& ShutdownTimer() { return m_shutdownTimer; }

    // Tries for a lost UPS come this often; tests shorten them.
    void setRetrySchedule(const LinkRecovery::Schedule& schedule) { m_recovery.setSchedule(schedule); }
    bool Recovering() const { return m_recovery.Active(); }

    // The handshake and identification; public for the reconnect button.
    void UPSConnect(const QString& portName);
    void CheckUPS();
    void PollUPS();

    void Logfile(const QString& message);

signals:
    // A poll stage has finished (values shown, file written); for tests and
    // benchmarks that follow the cycle.
    void pollFinished();
    // The event stage has read the event code anew (Readings() holds it with
    // the last poll's measurements): a new code reaches the followers at
    // once, not with the next poll's end.
    void eventCodeRead();

private:
    void EventStage();
    void CountdownStage();
    void PollStage();
    void DeferredStart();
    void runGuarded(const std::function<void()>& work);
    void openPort();
    bool Handshake();
    bool TryReconnect();
    void showPaneLine(const QString& line);
    void notify(PowerNotice notice, const QString& arg1 = {}, const QString& arg2 = {});
    // The event code read anew: a change is a notice (one to or from "no
    // reply" is told as the UPS falling silent or answering again).
    void noteEventCode(std::int32_t oldCode);
    void noteAnswering(bool answering);
    // The 100 ms tick sleeps while no stage is due: no event character, no
    // poll, nothing for the countdown to start or stop.
    void updateAutoPollIdle();
    // During a poll the echo boxes show its last command and reply once, at
    // its end, not each of its two dozen transactions.
    void showTxEcho(const QString& text);
    void showRxEcho(const QString& text);

    SerialLine& m_line;
    MonitorView* m_view;
    CommandLink m_link;

    IntervalTimer m_delayTimer{1000};
    IntervalTimer m_autoPollTimer{kAutoPollIntervalMs};
    IntervalTimer m_shutdownTimer{kShutdownTickMs};

    std::function<LinkSettings()> m_configReader;
    std::function<void(const QString&)> m_logfile;
    std::function<void(const TUpsIdentity&, const TUpsReadings&)> m_statusWriter;
    PowerOffRequest m_powerOff;

    LinkSettings m_settings;
    TUpsReadings m_readings;
    TUpsIdentity m_identity;

    bool m_connected = false;
    bool m_pollDue = false;
    bool m_startPending = false;
    bool m_started = false;
    bool m_exitRequested = false;
    bool m_pollRunning = false;
    bool m_stopped = false;
    bool m_reconnecting = false; // a try of the recovery holds the link
    bool m_eventStageRunning = false;

    ShutdownCountdown m_countdown;
    BatteryWatch m_battery;
    ShutdownPolicySettings m_policy;
    std::optional<bool> m_answering; // unknown until the first try
    QString m_heldTxEcho;
    QString m_heldRxEcho;
    LinkRecovery m_recovery;
    QString m_lastOpenProblem; // said once per distinct reason
    static constexpr qsizetype kRecentPaneLines = 64;
    QStringList m_recentPaneLines; // what a try repeats is not shown again
};
