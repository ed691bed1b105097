#include "monitoring/ShutdownCountdown.h"

#include "monitoring/ShutdownPolicy.h"
#include "platform/ParseInt32.h"
#include "upsstate/PowerState.h"

#include <QDeadlineTimer>

#include <algorithm>

ShutdownCountdown::ShutdownCountdown(IntervalTimer& shutdownTimer, IntervalTimer& delayTimer, Effects effects,
                                     Clock clock)
    : m_shutdownTimer(shutdownTimer), m_delayTimer(delayTimer), m_effects(std::move(effects)),
      m_clock(clock ? std::move(clock) : [] { return QDeadlineTimer::current().deadline(); })
{
}

void ShutdownCountdown::setResumeWindow(std::chrono::seconds window)
{
    m_resumeWindow = std::max(std::chrono::milliseconds(window), std::chrono::milliseconds(0));
    if (m_resumeWindow.count() == 0) dropSuspension();
}

void ShutdownCountdown::dropSuspension()
{
    if (!m_suspended) return;
    m_suspended.reset();
    if (!m_shutdownTimer.Enabled()) m_delayTimer.setInterval(m_effects.pollIntervalMs());
}

void ShutdownCountdown::Control(const TUpsReadings& readings)
{
    const bool known = PowerStateKnown(readings);
    if (known) m_lastAnswerOnBattery = OnBattery(readings);
    // Silent for longer than the window: the silence limit has had its say.
    if (m_suspended && m_clock() - m_suspended->atMs >= m_resumeWindow.count()) dropSuspension();
    // Unticking the box does not stop a running count: it just stops looking.
    if (!m_enabled) return;
    const Reading& code = readings.EventCode;
    switch (StepFor(code, m_shutdownTimer.Enabled(), m_ignoreSelfTest)) {
    case CountdownStep::Stop:
        // Silence is no sign the power came back when the UPS was last on
        // battery; it may be back in a moment, still on battery. The polls
        // stay fast meanwhile, so a return is seen before the next drop.
        if (!code && m_lastAnswerOnBattery && m_resumeWindow.count() > 0)
            m_suspended = Suspension{m_position, m_clock()};
        stop();
        if (m_suspended) m_delayTimer.setInterval(kFastPollMs);
        break;
    case CountdownStep::Start:
        if (mayResume(readings))
            resume(*std::exchange(m_suspended, std::nullopt));
        else
            start();
        break;
    case CountdownStep::None: break;
    }
    // The power came back, or a new reason to count began: nothing to resume.
    if (known && (!OnBattery(readings) || m_shutdownTimer.Enabled())) dropSuspension();
}

bool ShutdownCountdown::mayResume(const TUpsReadings& readings) const
{
    return m_suspended && OnBattery(readings);
}

bool ShutdownCountdown::WouldAct(const Reading& eventCode) const
{
    if (!m_enabled) return false;
    switch (StepFor(eventCode, m_shutdownTimer.Enabled(), m_ignoreSelfTest)) {
    case CountdownStep::Stop: return true;
    case CountdownStep::Start: return m_refusedDelayText != m_delayText;
    case CountdownStep::None: return false;
    }
    return false;
}

void ShutdownCountdown::start()
{
    const std::optional<std::int32_t> seconds = ParseInt32(m_delayText);
    if (!seconds || *seconds < 0) {
        // A text that is no count of seconds starts nothing; it is said once,
        // not ten times a second, and the polls go on.
        if (m_delayText != m_refusedDelayText) {
            const QString line = QStringLiteral("Invalid shutdown delay: ") + m_delayText;
            m_effects.logfile(line);
            m_refusedDelayText = m_delayText;
        }
        return;
    }
    m_refusedDelayText.reset();
    m_effects.selectStatusPage();
    m_maximum = *seconds;
    m_effects.progress(m_position, m_maximum);
    m_delayTimer.setInterval(kFastPollMs);
    m_shutdownTimer.setEnabled(true);
    m_effects.paneLine(QStringLiteral("Starting ShutDownTimer: %1 seconds").arg(m_maximum));
    if (m_effects.changed) m_effects.changed(true, m_maximum);
}

void ShutdownCountdown::resume(const Suspension& suspension)
{
    const qint64 gone = (m_clock() - suspension.atMs) / 1000;
    m_position = static_cast<int>(std::min<qint64>(suspension.position + gone, m_maximum));
    m_effects.selectStatusPage();
    m_effects.progress(m_position, m_maximum);
    m_delayTimer.setInterval(kFastPollMs);
    m_shutdownTimer.setEnabled(true);
    const int left = m_maximum - m_position;
    m_effects.paneLine(QStringLiteral("Resuming ShutDownTimer: %1 seconds left").arg(left));
    if (m_effects.changed) m_effects.changed(true, left);
    // Run out during the silence: now, not a tick later. A link that drops
    // again within that second would otherwise hold the power-off off for
    // as long as it keeps dropping. The ticks go on as after any request.
    if (left == 0)
        LogAndPowerOff(m_effects.logfile, m_effects.powerOff,
                       QStringLiteral("Initiating shutdown after %1 seconds...").arg(m_maximum));
}

void ShutdownCountdown::stop()
{
    m_shutdownTimer.setEnabled(false);
    m_delayTimer.setInterval(m_effects.pollIntervalMs());
    m_position = 0;
    m_effects.progress(m_position, m_maximum);
    m_effects.paneLine(QStringLiteral("Stopping ShutDownTimer"));
    if (m_effects.changed) m_effects.changed(false, m_maximum);
}

void ShutdownCountdown::Tick()
{
    // A bar stepped past its end starts over from 0, so the request comes
    // again each time it reaches the end while the computer keeps running.
    ++m_position;
    if (m_position > m_maximum) m_position = 0;
    m_effects.progress(m_position, m_maximum);
    m_effects.dispatchPending();
    if (!m_shutdownTimer.Enabled() || m_position < m_maximum) return;
    LogAndPowerOff(m_effects.logfile, m_effects.powerOff,
                   QStringLiteral("Initiating shutdown after %1 seconds...").arg(m_maximum));
}
