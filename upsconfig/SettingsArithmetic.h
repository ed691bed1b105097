#pragma once

#include "upsconfig/UpsSettings.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <stdexcept>

// The page's conversions between what the UPS reports, what the controls
// show and what a save sends; pure, so each rule can be checked on its own.

// The values of the page's radio groups, in item order; a group's command
// sends the value of its selected item.
inline constexpr std::int32_t kVoltageItems[] = {220, 230, 240};
inline constexpr std::int32_t kFrequencyItems[] = {500, 600};
inline constexpr int kBuzzerItemCount = 3;

// The item of a group that shows `value`, -1 when none does.
int ItemIndexOf(std::int32_t value, const std::int32_t* items, int count);
// The buzzer item for a reported mode: mode - 1, limited to -1 (no
// selection) up to the last item.
int BuzzerIndexOf(std::int32_t mode);

// The controls after a read, first part (steps 7 to 12): option boxes,
// groups, modem box and capacity text.
UpsSettingsShown ShownSettings(const TUpsSettings& settings);

// The option value a save writes, from the value read just before: bits 1
// and 2 come from the boxes, and the mask keeps only bits 0 and 3 to 7 of
// the rest. Nothing is written when the value read is 0 or less (also -1 for
// an unreadable reply).
std::optional<std::int32_t> OptionFlagsToWrite(std::int32_t read, bool noLoad, bool bypass);

// The modem number is written, exactly as typed, only when it reads as an
// integer above 0.
bool ModemNumberWritten(const QString& text);

// Text typed by the user that is not a number; the message is the one the
// user sees in the error box.
class FloatConversionError : public std::runtime_error {
public:
    explicit FloatConversionError(const QString& text);
};

// A number typed with the locale's decimal separator, blanks around it
// allowed; anything else throws FloatConversionError.
double StrToFloat(QStringView text, QChar decimalSeparator);

// What a save makes of the capacity: the remarks for the log pane and the
// value sent, in tenths of Ah.
struct CapacityWrite {
    QStringList remarks;
    std::int64_t tenths = 0;
};
inline constexpr double kMinCapacity = 4.0;
inline constexpr double kMaxCapacity = 300.0;
// Clamped to 4..300 Ah; the product with 10 is formed at extended precision
// (exact for every double) and rounded half to even, so 12.35, whose double
// lies just below, sends 123, and 7.25 sends 72.
CapacityWrite CapacityToWrite(double ampereHours);

// Whether a delay text typed by the user may go to the UPS as it is: only
// printable ASCII, and no "?" or "!", which would end the command early and
// turn the rest into another command.
bool SendableDelayText(const QString& text);
