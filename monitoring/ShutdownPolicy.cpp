/*
 * Holds the decisions that end in a shutdown and the act itself. One function tests the last
 * answered readings and two elapsed times against the configured limits and words the reason,
 * another turns an event code into a countdown step, and the last one logs a line and powers off.
 * No state is kept between calls, so the times and the counting flag must be current when passed
 * in.
 */
#include "monitoring/ShutdownPolicy.h"

#include "upsstate/PowerState.h"
#include "upsstate/StatusCodes.h"

namespace {

QString Shutdown(const QString& why) { return why + QStringLiteral(": initiating shutdown"); }

} // namespace

std::optional<QString> CrossedLimit(const ShutdownPolicySettings& s, const BatteryState& state)
{
    if (state.forcedShutdown) return Shutdown(QStringLiteral("The followed server shuts its followers down (FSD)"));
    if (!OnBattery(state.last)) return std::nullopt;
    const TUpsReadings& r = state.last;
    if (LowBattery(r)) return Shutdown(QStringLiteral("Battery low while on battery"));
    // A limit of 0 switches its check off. With a limit of 20, a charge of 20 passes and 19
    // crosses.
    if (s.MinBatteryCharge > 0 && r.BatteryCharge && *r.BatteryCharge < s.MinBatteryCharge)
        return Shutdown(
            QStringLiteral("Battery charge %1 % below %2 %").arg(*r.BatteryCharge).arg(s.MinBatteryCharge));
    if (s.MinRuntimeMinutes > 0 && r.BatteryRuntime && *r.BatteryRuntime < s.MinRuntimeMinutes)
        return Shutdown(QStringLiteral("Battery runtime %1 min below %2 min")
                            .arg(*r.BatteryRuntime)
                            .arg(s.MinRuntimeMinutes));
    if (s.MaxSecondsOnBattery > 0 && state.secondsOnBattery > s.MaxSecondsOnBattery)
        return Shutdown(
            QStringLiteral("On battery for %1 s, above %2 s").arg(state.secondsOnBattery).arg(s.MaxSecondsOnBattery));
    // Reaching this limit is enough, whereas time on battery must exceed its own: at 60 for both,
    // 60 s of silence crosses and 60 s on battery does not.
    if (s.LostOnBatterySeconds > 0 && state.secondsSilent >= s.LostOnBatterySeconds)
        return Shutdown(QStringLiteral("No reply from the UPS for %1 s while on battery").arg(state.secondsSilent));
    return std::nullopt;
}

CountdownStep StepFor(const Reading& eventCode, bool counting, bool ignoreSelfTest)
{
    if (ignoreSelfTest && eventCode == kEventTestRunning) return CountdownStep::None;
    const bool alarm = eventCode && *eventCode > 1;
    if (!alarm && counting) return CountdownStep::Stop;
    // A code of 2 during a count falls through to None, so a lasting alarm does not restart it.
    if (alarm && !counting) return CountdownStep::Start;
    return CountdownStep::None;
}

void LogAndPowerOff(const std::function<void(const QString&)>& logfile, const std::function<void()>& powerOff,
                    const QString& line)
{
    try {
        logfile(line);
    } catch (...) {
        powerOff();
        throw;
    }
    // Outside the try block, so an exception from powerOff itself cannot lead to a second call.
    powerOff();
}
