#include "monitoring/BatteryWatch.h"

#include <QDeadlineTimer>

BatteryWatch::BatteryWatch(Effects effects, Clock clock, QObject* parent)
    : QObject(parent), m_effects(std::move(effects)),
      m_clock(clock ? std::move(clock) : [] { return QDeadlineTimer::current().deadline(); })
{
    m_silence.setSingleShot(true);
    // A coarse timer may fire early, before the silence has lasted its seconds.
    m_silence.setTimerType(Qt::PreciseTimer);
    connect(&m_silence, &QTimer::timeout, this, &BatteryWatch::evaluate);
}

void BatteryWatch::setSettings(const ShutdownPolicySettings& settings)
{
    m_settings = settings;
    if (m_settings.LostOnBatterySeconds <= 0) m_silence.stop();
}

void BatteryWatch::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled) evaluate();
}

void BatteryWatch::Polled(const TUpsReadings& readings)
{
    const qint64 now = m_clock();
    if (Answered(readings)) {
        m_last = readings;
        m_answeredOnce = true;
        m_lastAnsweredAt = now;
        if (!OnBattery(readings)) {
            m_onBatterySince = -1;
            m_fired = false;
            m_silence.stop();
        } else {
            if (m_onBatterySince < 0) m_onBatterySince = now;
            if (m_settings.LostOnBatterySeconds > 0) m_silence.start(m_settings.LostOnBatterySeconds * 1000);
        }
    }
    evaluate();
}

BatteryState BatteryWatch::State() const
{
    const qint64 now = m_clock();
    BatteryState state;
    state.last = m_last;
    if (m_onBatterySince >= 0) state.secondsOnBattery = (now - m_onBatterySince) / 1000;
    if (m_answeredOnce) state.secondsSilent = (now - m_lastAnsweredAt) / 1000;
    return state;
}

void BatteryWatch::evaluate()
{
    if (!m_enabled || m_fired || !m_answeredOnce) return;
    const std::optional<QString> line = CrossedLimit(m_settings, State());
    if (!line) return;
    m_fired = true;
    m_silence.stop();
    LogAndPowerOff(m_effects.logfile, m_effects.powerOff, *line);
}
