#include "monitoring/ShutdownCountdown.h"

#include "monitoring/ShutdownPolicy.h"
#include "platform/ParseInt32.h"

ShutdownCountdown::ShutdownCountdown(IntervalTimer& shutdownTimer, IntervalTimer& delayTimer, Effects effects)
    : m_shutdownTimer(shutdownTimer), m_delayTimer(delayTimer), m_effects(std::move(effects))
{
}

void ShutdownCountdown::Control(std::int32_t eventCode)
{
    // Unticking the box does not stop a running count: it just stops looking.
    if (!m_enabled) return;
    switch (StepFor(eventCode, m_shutdownTimer.Enabled(), m_ignoreSelfTest)) {
    case CountdownStep::Stop: stop(); break;
    case CountdownStep::Start: start(); break;
    case CountdownStep::None: break;
    }
}

bool ShutdownCountdown::WouldAct(std::int32_t eventCode) const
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
