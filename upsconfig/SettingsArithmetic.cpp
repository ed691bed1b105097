/*
 * Turns the integers a UPS reports into what the settings page shows, and the user's edits into
 * values to send. ShownSettings handles a whole read, using the two index lookups; the other
 * functions serve the way back, where typed capacity text goes through StrToFloat and then
 * CapacityToWrite. No state is kept between calls, and text that is not a number leaves as a
 * FloatConversionError.
 */
#include "upsconfig/SettingsArithmetic.h"

#include "platform/NumberFormat.h"
#include "upslink/CStrToInt.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Remark thresholds are strict: exactly 15 Ah gives none.
struct CapacityRemark {
    double above;
    const char* lines[2];
};
// Remarks add up in table order: 90 Ah is above three thresholds and gives three lines, 120 Ah
// gives all five. A nullptr marks an unused second line.
const CapacityRemark kCapacityRemarks[] = {
    {15.0, {"Strong battery capacity...", nullptr}},
    {50.0, {"Ultra battery capacity...", nullptr}},
    {80.0, {"Wicked battery capacity...", nullptr}},
    {100.0,
     {"MONSTER battery capacity ;-)",
      "Keep in mind that this capacity could not be good for charger's health!"}},
};

// 0xF9 clears bits 1 and 2, so adding 2 or 4 afterwards cannot carry into another bit.
constexpr std::int32_t kOptionKeepMask = 0xF9;
constexpr std::int32_t kBypassBit = 2;
constexpr std::int32_t kNoLoadBit = 4;
constexpr QChar kQuery{'?'};
constexpr QChar kSet{'!'};

} // namespace

int ItemIndexOf(std::int32_t value, const std::int32_t* items, int count)
{
    for (int i = 0; i < count; ++i)
        if (items[i] == value) return i;
    return -1;
}

int BuzzerIndexOf(std::int32_t mode)
{
    // Widened first: a reply of -2147483648 must not wrap when one is taken away.
    const std::int64_t index = std::int64_t{mode} - 1;
    // Mode 0 and negative modes give -1, mode 3 gives 2, and so does a mode of 9.
    if (index < -1) return -1;
    if (index >= kBuzzerItemCount) return kBuzzerItemCount - 1;
    return static_cast<int>(index);
}

UpsSettingsShown ShownSettings(const TUpsSettings& s)
{
    UpsSettingsShown shown;
    shown.noLoad = (s.OptionFlags & kNoLoadBit) != 0;
    shown.bypass = (s.OptionFlags & kBypassBit) != 0;
    shown.voltageIndex = ItemIndexOf(s.NominalVoltage, kVoltageItems, int(std::size(kVoltageItems)));
    shown.frequencyIndex = ItemIndexOf(s.NominalFrequency, kFrequencyItems, int(std::size(kFrequencyItems)));
    shown.buzzerIndex = BuzzerIndexOf(s.BuzzerMode);
    shown.modem = s.ModemNumber;
    // Only the exact text "NA" disables the box; an empty reply leaves it enabled.
    shown.modemEnabled = s.ModemNumber != QLatin1String("NA");
    shown.capacity = FormatFixed(s.BatteryCapacity / 10.0, 1, 1);
    return shown;
}

std::optional<std::int32_t> OptionFlagsToWrite(std::int32_t read, bool noLoad, bool bypass)
{
    if (read <= 0) return std::nullopt;
    // With 15 read and only noLoad ticked, 15 & 0xF9 is 9, and adding 4 writes 13. Reading 6 with
    // both boxes clear gives 0, which is still written.
    std::int32_t v = read & kOptionKeepMask;
    if (noLoad) v += kNoLoadBit;
    if (bypass) v += kBypassBit;
    return v;
}

bool ModemNumberWritten(const QString& text) { return cStrToInt(text) > 0; }

FloatConversionError::FloatConversionError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString())
{
}

// With "," as separator, "7,5" becomes 7.5 while "7.5" throws.
double StrToFloat(QStringView text, QChar decimalSeparator)
{
    QString plain = text.trimmed().toString();
    // A "." is no decimal point where the locale uses another separator.
    if (decimalSeparator != QLatin1Char('.')) {
        if (plain.contains(QLatin1Char('.'))) throw FloatConversionError(text.toString());
        plain.replace(decimalSeparator, QLatin1Char('.'));
    }
    static const QRegularExpression kNumber(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    bool ok = false;
    const double value = kNumber.match(plain).hasMatch() ? QLocale::c().toDouble(plain, &ok) : 0.0;
    // Catches numbers that fit the pattern but not a double, such as "1e999".
    if (!ok || !std::isfinite(value)) throw FloatConversionError(text.toString());
    return value;
}

CapacityWrite CapacityToWrite(double ampereHours)
{
    // Clamped before the remarks are chosen, so 500 typed counts as 300 and sends 3000.
    const double capacity = std::clamp(ampereHours, kMinCapacity, kMaxCapacity);
    CapacityWrite write;
    for (const CapacityRemark& remark : kCapacityRemarks) {
        if (!(capacity > remark.above)) continue;
        for (const char* line : remark.lines)
            if (line) write.remarks << QString::fromLatin1(line);
    }
    // A double times 10 needs at most 57 bits of mantissa: exact in the
    // 64-bit mantissa of long double, so the rounding sees the true product.
    const long double product = static_cast<long double>(capacity) * 10.0L;
    write.tenths = static_cast<std::int64_t>(std::nearbyintl(product));
    return write;
}

// Empty text passes, since there is no character to refuse.
bool SendableDelayText(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == kQuery || c == kSet) return false;
    return true;
}
