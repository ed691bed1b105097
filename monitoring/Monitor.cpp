#include "monitoring/Monitor.h"

#include "monitoring/ErrorPolicy.h"
#include "monitoring/ReadingsPoll.h"
#include "platform/ControlTrim.h"
#include "platform/MessagePump.h"
#include "upslink/CodeTables.h"
#include "upslink/Identification.h"
#include "upslink/ModelClass.h"
#include "upslink/SerialLine.h"

#include <exception>

namespace {
constexpr int kBalloonSeconds = 20;
} // namespace

Monitor::Monitor(SerialLine& line, MonitorView& view, QObject* parent)
    : QObject(parent), m_line(line), m_view(&view), m_link(line)
{
    connect(&m_delayTimer, &IntervalTimer::timeout, this, &Monitor::DelayTimerTimer);
    connect(&m_autoPollTimer, &IntervalTimer::timeout, this, &Monitor::AutoPollTimerTimer);
    connect(&m_shutdownTimer, &IntervalTimer::timeout, this, &Monitor::ShutdownTimerTimer);
    connect(&m_link, &CommandLink::txEcho, this, [this](const QString& t) { m_view->SetTxEcho(t); });
    connect(&m_link, &CommandLink::rxEcho, this, [this](const QString& t) { m_view->SetRxEcho(t); });
    connect(&m_link, &CommandLink::paneLine, this, [this](const QString& t) { m_view->AppendLogLine(t); });
    m_link.setEventLog([this](const QString& message) { Logfile(message); });
    m_autoPollTimer.setEnabled(true);
}

void Monitor::Logfile(const QString& message)
{
    if (m_logfile) m_logfile(message);
}

void Monitor::FormCreate()
{
    m_view->AppendLogLine(QStringLiteral("KavrinUPS/win32/v1.00"));
    InitVars();
    m_startPending = true;
    m_shutdownTimer.setEnabled(true); // its first tick is the deferred start
    m_view->SelectPage(Page::ProgramSettings);
    m_view->ShowBalloon(QStringLiteral("Kavrin"), QStringLiteral("Connecting to UPS, please wait..."),
                        kBalloonSeconds);
}

void Monitor::InitVars()
{
    m_connected = false;
    m_pollDue = false;
    m_started = false;
    m_link.setEventPending(false);
    m_exitRequested = false;
}

void Monitor::InitProgram()
{
    if (m_configReader) m_settings = m_configReader();
    m_delayTimer.setInterval(m_settings.pollIntervalMs);
    // The one place the port is (re)opened; the program closes it at exit.
    m_line.setActive(false);
    m_line.setCommPort(m_settings.port);
    m_line.setDelays(static_cast<std::uint16_t>(m_settings.charDelay),
                     static_cast<std::uint16_t>(m_settings.extraDelay));
    m_line.setActive(true);
    UPSConnect(m_settings.port);
    if (m_stopped) return;
    if (m_connected) {
        CheckUPS();
        m_delayTimer.setEnabled(true);
    } else {
        m_view->SetStatusText(QStringLiteral("Error!"));
        m_delayTimer.setEnabled(false);
    }
}

void Monitor::UPSConnect(const QString& portName)
{
    m_view->SetStatusText(QStringLiteral("Connecting..."));
    MessagePump::ProcessPendingMessages();
    try {
        Logfile(QStringLiteral("Connecting ") + portName);
        const QString reply = ReadProtocolVersion(m_link);
        if (m_stopped) return;
        m_view->AppendLogLine(QStringLiteral("IMV Protocol Version: ") + BlankControls(reply));
        m_connected = ProtocolAccepted(reply);
        if (!m_connected) Logfile(QStringLiteral("Unknown protocol or no Kavrin UPS connected!"));
    } catch (const std::exception&) {
        m_view->AppendLogLine(QStringLiteral("Error opening comm port..."));
    }
    m_view->SetStatusText(QStringLiteral("Connected"));
}

void Monitor::CheckUPS()
{
    m_identity = ReadIdentity(m_link);
    m_view->ShowIdentity(m_identity);
    m_view->FitGaugesToModel(RatingOf(m_identity.ModelClass));
}

void Monitor::PollUPS()
{
    m_view->SetStatusText(QStringLiteral("Polling UPS..."));
    MessagePump::ProcessPendingMessages();
    PollMeasurements(m_link, m_readings);
    if (m_stopped) return;
    // An event character that came in during the poll has its own re-read in
    // the event stage; reading the code here as well would hide the change.
    if (!m_link.EventPending()) {
        ReadEventCode(m_link, m_readings);
        m_view->SetEventText(EventCodeText(m_readings.EventCode));
    }
    m_view->SetStatusText(QStringLiteral("Idle"));
}

void Monitor::DelayTimerTimer()
{
    m_pollDue = true;
    m_autoPollTimer.setEnabled(true);
    m_delayTimer.setEnabled(false);
}

void Monitor::Stop()
{
    m_stopped = true;
    m_delayTimer.setEnabled(false);
    m_autoPollTimer.setEnabled(false);
    m_shutdownTimer.setEnabled(false);
}

void Monitor::AutoPollTimerTimer()
{
    if (m_stopped) return;
    if (m_link.EventPending()) EventStage();
    // Before the deferred start the shutdown timer is the start timer; the
    // countdown must not touch it.
    if (!m_startPending) CountdownStage();
    if (m_pollDue) PollStage();
}

void Monitor::EventStage()
{
    runGuarded([this] {
        m_autoPollTimer.setEnabled(false);
        m_link.setEventPending(false);
        const std::int32_t oldCode = m_readings.EventCode;
        // Let the UPS settle for one reply time-out before asking. A poll that
        // runs inside this wait restarts the shared tick count with each of
        // its transactions; with short poll delays that could hold the wait
        // open for good, so it also ends when its own six ticks are over.
        m_link.StartReplyTimeout();
        MessagePump::WaitUntil([this] { return m_link.RxTimedOut() || m_stopped; },
                               CommandLink::kReplyTicks * CommandLink::kRxTimeoutIntervalMs);
        if (m_stopped) return;
        ReadEventCode(m_link, m_readings);
        const QChar q = QLatin1Char('"');
        Logfile(QStringLiteral("UPS Status changed from ") + q + EventCodeText(oldCode) + q +
                QStringLiteral(" to ") + q + EventCodeText(m_readings.EventCode) + q + QStringLiteral(" !"));
    });
    if (!m_stopped) m_autoPollTimer.setEnabled(true);
}

void Monitor::CountdownStage()
{
    // The automatic shutdown countdown is not part of this build yet.
}

void Monitor::PollStage()
{
    // A poll that falls due inside a running poll's reply wait stays due; the
    // running poll re-arms the delay when it ends.
    if (m_pollRunning) return;
    m_pollRunning = true;
    m_autoPollTimer.setEnabled(false);
    runGuarded([this] {
        if (m_connected) {
            PollUPS();
            // An exit during the poll's waits: the readings are cut short.
            if (m_stopped) return;
            m_view->UpdateValues(m_readings);
            if (m_statusWriter) m_statusWriter(m_identity, m_readings);
            m_view->FeedCharts(m_readings);
            m_view->FeedGauges(m_readings);
        } else {
            m_view->SetStatusText(QStringLiteral("Not connected !"));
        }
    });
    // The cycle goes on after an error: a log or status file that cannot be
    // written must not stop the monitoring of the UPS.
    m_pollRunning = false;
    if (m_stopped) return;
    m_autoPollTimer.setEnabled(true);
    if (m_pollDue) {
        m_pollDue = false;
        m_delayTimer.setEnabled(true);
    }
    emit pollFinished();
}

void Monitor::ShutdownTimerTimer()
{
    if (m_startPending) {
        DeferredStart();
        return;
    }
    // Countdown ticks come with the automatic shutdown.
}

void Monitor::DeferredStart()
{
    m_shutdownTimer.setEnabled(false);
    runGuarded([this] { InitProgram(); });
    if (m_stopped) return;
    m_started = true;
    m_view->SelectPage(Page::Status);
    m_view->HideBalloon();
    m_view->RestoreWindowsAtStart();
    m_startPending = false;
    runGuarded([this] { Logfile(QStringLiteral("Program started")); });
}

void Monitor::TabSheet1Show()
{
    if (m_connected && !m_stopped) m_delayTimer.setEnabled(true);
}

void Monitor::TabSheet1Hide()
{
    m_delayTimer.setEnabled(false);
    m_pollDue = false;
}

void Monitor::runGuarded(const std::function<void()>& work) { RunGuarded(*m_view, work); }
