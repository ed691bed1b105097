#include "monitoring/BatteryWatch.h"

#include "upsstate/PowerState.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// QTimer counts in int milliseconds; a longer wait is taken in steps.
std::chrono::milliseconds TimerStep(std::chrono::milliseconds wait)
{
    return std::clamp(wait, std::chrono::milliseconds(0), std::chrono::milliseconds(INT_MAX));
}

} // namespace

BatteryWatch::BatteryWatch(Effects effects, Clock clock, QObject* parent)
    : QObject(parent), m_effects(std::move(effects)),
      m_clock(clock ? std::move(clock) : [] { return QDeadlineTimer::current().deadline(); })
{
    m_silence.setSingleShot(true);
    // A coarse timer may fire early, before the silence has lasted its seconds.
    m_silence.setTimerType(Qt::PreciseTimer);
    connect(&m_silence, &QTimer::timeout, this, &BatteryWatch::onSilence);
    m_askAgain.setInterval(kAskAgain);
    connect(&m_askAgain, &QTimer::timeout, this, &BatteryWatch::askAgain);
}

void BatteryWatch::setSettings(const ShutdownPolicySettings& settings)
{
    m_settings = settings;
    if (m_settings.LostOnBatterySeconds <= 0) m_silence.stop();
}

void BatteryWatch::setEnabled(bool enabled)
{
    const bool was = m_enabled;
    m_enabled = enabled;
    if (enabled) {
        evaluate();
    } else if (was) {
        // Unticked: no more asking. Ticked again, a limit still crossed is
        // found anew, with its notice.
        m_askAgain.stop();
        m_crossed.reset();
        m_accepted = false;
    }
}

std::chrono::milliseconds BatteryWatch::SilenceLimit() const
{
    // In 64 bits: a limit of years in the INI is no overflow.
    return std::chrono::seconds(std::max<std::int64_t>(m_settings.LostOnBatterySeconds, 0));
}

void BatteryWatch::Polled(const TUpsReadings& readings, bool forcedShutdown)
{
    const qint64 now = m_clock();
    m_forcedShutdown = forcedShutdown;
    // A poll cut short is silence here: it could end a stretch on battery
    // that has not ended, or hide the silence that has begun.
    if (PowerStateKnown(readings)) {
        m_last = readings;
        m_answeredOnce = true;
        m_lastAnsweredAt = now;
        if (!OnBattery(readings)) {
            // A forced shutdown on mains is no stretch on battery, but it
            // is not over either.
            if (!forcedShutdown) endStretch();
        } else {
            if (m_onBatterySince < 0) m_onBatterySince = now;
            if (SilenceLimit().count() > 0) m_silence.start(TimerStep(SilenceLimit()));
        }
    }
    evaluate();
}

void BatteryWatch::EventCodeRead(const Reading& code)
{
    TUpsReadings readings = m_last; // nothing measured before the first poll
    readings.EventCode = code;
    Polled(readings);
}

void BatteryWatch::endStretch()
{
    m_onBatterySince = -1;
    m_crossed.reset();
    m_accepted = false;
    ++m_stretch;
    m_silence.stop();
    m_askAgain.stop();
}

BatteryState BatteryWatch::State() const
{
    const qint64 now = m_clock();
    BatteryState state;
    state.last = m_last;
    state.forcedShutdown = m_forcedShutdown;
    if (m_onBatterySince >= 0) state.secondsOnBattery = (now - m_onBatterySince) / 1000;
    if (m_answeredOnce) state.secondsSilent = (now - m_lastAnsweredAt) / 1000;
    return state;
}

void BatteryWatch::Pause()
{
    m_silencePaused = m_silence.isActive();
    m_silence.stop();
}

void BatteryWatch::Resume()
{
    if (std::exchange(m_silencePaused, false)) onSilence();
}

void BatteryWatch::onSilence()
{
    // A limit beyond one timer step waits another step.
    const std::chrono::milliseconds silent(m_clock() - m_lastAnsweredAt);
    if (silent < SilenceLimit()) {
        m_silence.start(TimerStep(SilenceLimit() - silent));
        return;
    }
    evaluate();
}

void BatteryWatch::evaluate()
{
    if (!m_enabled || m_crossed || (!m_answeredOnce && !m_forcedShutdown)) return;
    const std::optional<QString> line = CrossedLimit(m_settings, State());
    if (!line) return;
    m_crossed = line;
    m_silence.stop();
    if (m_effects.crossed) m_effects.crossed(*line);
    ask(*line);
}

void BatteryWatch::askAgain()
{
    if (!m_enabled || !m_crossed || m_accepted) {
        m_askAgain.stop();
        return;
    }
    // The limit as it stands now (a longer silence, a lower charge); the
    // first line when the readings have moved back inside it.
    ask(CrossedLimit(m_settings, State()).value_or(*m_crossed));
}

void BatteryWatch::ask(const QString& line)
{
    // Started first: a request that throws or never answers is made again too.
    m_askAgain.start();
    LogAndPowerOff(
        m_effects.logfile,
        [this] {
            m_effects.powerOff([this, stretch = m_stretch](bool accepted) {
                if (!accepted || stretch != m_stretch) return;
                m_accepted = true;
                m_askAgain.stop();
            });
        },
        line);
}
