/*
 * Turns the last readings into the icon's state and the tooltip's lines. TrayStatusOf picks the
 * state in a fixed order, silence first, then missing readings, then the power state, and the
 * helpers supply the words. It keeps nothing between calls, so equal input gives an equal status.
 */
#include "windows/TrayStatus.h"

#include "upsstate/PowerState.h"

#include <QStringList>

namespace {

struct StateText {
    IconState state;
    const char* text;
};

const StateText kStateTexts[] = {
    {IconState::Mains, "On mains"},
    {IconState::OnBattery, "On battery"},
    {IconState::LowBattery, "Battery low"},
    {IconState::NotAnswering, "UPS not answering"},
};

QString textOf(IconState state)
{
    for (const StateText& row : kStateTexts)
        if (row.state == state) return QString::fromUtf8(row.text);
    // A state without a row in the table gives an empty text.
    return {};
}

// "82 %, 41 min left": the parts the UPS gave.
QString chargeAndRuntime(const TUpsReadings& r)
{
    QStringList parts;
    if (r.BatteryCharge) parts << QStringLiteral("%1 %").arg(*r.BatteryCharge);
    if (r.BatteryRuntime) parts << QStringLiteral("%1 min left").arg(*r.BatteryRuntime);
    return parts.join(QStringLiteral(", "));
}

} // namespace

TrayStatus TrayStatusOf(const TUpsReadings& readings, std::optional<bool> answering,
                        const QString& followedUps)
{
    TrayStatus status;
    status.following = !followedUps.isEmpty();
    QString line;
    // An unset answering is not equal to false, so a UPS not heard from yet goes on to the next
    // test.
    if (answering == false) {
        status.state = IconState::NotAnswering;
        line = textOf(status.state);
    } else if (!PowerStateKnown(readings)) {
        // Nothing told yet: the program's own icon.
        line = QStringLiteral("Waiting for the UPS");
    } else {
        // Low battery is tested first, so it wins when the UPS is on battery as well.
        status.state = LowBattery(readings)  ? IconState::LowBattery
                       : OnBattery(readings) ? IconState::OnBattery
                                             : IconState::Mains;
        line = textOf(status.state);
        const QString figures = chargeAndRuntime(readings);
        if (!figures.isEmpty()) line += QStringLiteral(" — ") + figures;
    }
    // With 82 % charge and no runtime, the second line reads "On mains — 82 %".
    QStringList lines{QStringLiteral("KavrinUPS"), line};
    if (status.following) lines << QStringLiteral("Following ") + followedUps;
    status.tooltip = lines.join(u'\n');
    return status;
}
