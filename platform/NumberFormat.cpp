#include "platform/NumberFormat.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

QChar DecimalSeparator()
{
    const std::lconv* conv = std::localeconv();
    if (!conv || !conv->decimal_point || !conv->decimal_point[0]) return QLatin1Char('.');
    // Multi-byte separators (rare) are taken as their text's first character.
    const QString text = QString::fromLocal8Bit(conv->decimal_point);
    return text.isEmpty() ? QLatin1Char('.') : text.at(0);
}

namespace {

constexpr int kMaxDecimals = 18;
// Seventeen significant digits tell any two doubles apart; further ones only
// spell out the binary fraction, and the gauge never showed them.
constexpr int kMaxSignificant = 17;
// A double's lowest bit is worth 2^-1074, whose decimal expansion ends at the
// 1074th fractional digit; no double needs more for an exact expansion.
constexpr int kMaxExactFraction = 1074;
// A double holds 15 decimal digits reliably (DBL_DIG). Ties are judged on that
// many, as the program's earlier toolkit judged them on the 18 of its extended
// type: 54 s / 3600 lands a hair below 0.015 in binary, yet it is the decimal
// tie 0.015 and shows as "0.02". A widened float keeps its own error, which
// lies far above the 15th digit (0.35f stays 0.3499999940...).
constexpr int kTieDigits = 15;

// The magnitude of a finite double as a plain digit string: `digits` holds the
// integer digits followed by the fraction digits, the first `intLength` of them
// before the decimal point. Rounding works on this text, never on a value
// that printf has already rounded.
struct DecimalDigits {
    std::string digits;
    int intLength = 0;

    static DecimalDigits exact(double magnitude, int minFraction)
    {
        int exponent = 0;
        std::frexp(magnitude, &exponent);
        // magnitude = m * 2^(exponent - 53) with an integer m below 2^53, so it
        // has at most 53 - exponent binary (and as many decimal) fraction digits.
        const int needed = std::clamp(53 - exponent, 0, kMaxExactFraction);
        const int precision = std::max(needed, minFraction);
        std::string text(static_cast<std::size_t>(precision) + 320, '\0');
        const int length = std::snprintf(text.data(), text.size(), "%.*f", precision, magnitude);
        text.resize(static_cast<std::size_t>(std::max(length, 0)));

        // printf writes the C locale's own decimal point, which may be "," or
        // several bytes: everything that is not a digit is the point.
        DecimalDigits result;
        const std::size_t point = text.find_first_not_of("0123456789");
        result.intLength = static_cast<int>(point == std::string::npos ? text.size() : point);
        result.digits = text.substr(0, static_cast<std::size_t>(result.intLength));
        if (point != std::string::npos) {
            const std::size_t fraction = text.find_first_of("0123456789", point);
            if (fraction != std::string::npos) result.digits += text.substr(fraction);
        }
        return result;
    }

    // The value as FormatFixed rounds it: the exact digits cut to kTieDigits
    // significant ones.
    static DecimalDigits of(double magnitude, int minFraction)
    {
        DecimalDigits result = exact(magnitude, minFraction);
        if (!result.isZero()) result.roundAt(kTieDigits - result.decimalExponent());
        return result;
    }

    int fractionLength() const { return static_cast<int>(digits.size()) - intLength; }

    // Index of the first non-zero digit, or -1 for zero.
    int firstSignificant() const
    {
        const std::size_t i = digits.find_first_not_of('0');
        return i == std::string::npos ? -1 : static_cast<int>(i);
    }

    // Digits before the point counted from the first significant one, as in
    // 0.d1d2... x 10^e: 1234.5 -> 4, 0.0123 -> -1. Zero gives 0.
    int decimalExponent() const
    {
        const int first = firstSignificant();
        return first < 0 ? 0 : intLength - first;
    }

    bool isZero() const { return firstSignificant() < 0; }

    // Keeps `keepFraction` fraction digits (negative values round inside the
    // integer part), rounding half away from zero, and zero-fills the dropped
    // places so that the point stays where it was.
    void roundAt(int keepFraction)
    {
        const int cut = intLength + keepFraction;
        if (cut < 0) {
            std::fill(digits.begin(), digits.end(), '0');
            return;
        }
        if (cut >= static_cast<int>(digits.size())) return;
        const bool up = digits[static_cast<std::size_t>(cut)] >= '5';
        std::fill(digits.begin() + cut, digits.end(), '0');
        if (!up) return;
        int i = cut - 1;
        for (; i >= 0; --i) {
            char& d = digits[static_cast<std::size_t>(i)];
            if (d != '9') {
                ++d;
                break;
            }
            d = '0';
        }
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            ++intLength;
        }
    }

    // roundAt on exact digits with ties judged on kTieDigits significant
    // digits: a cut that keeps fewer of them sees the value taken to kTieDigits
    // first, so that a quotient a hair below a decimal tie counts as the tie.
    // A cut at or past that many digits rounds the exact digits, because the
    // digits it keeps beyond the 15th are the double's own and must not turn
    // into zeros (2^53 stays 9007199254740992).
    void roundJudged(int keepFraction)
    {
        const int first = firstSignificant();
        if (first < 0) return;
        if (intLength + keepFraction - first < kTieDigits) roundAt(kTieDigits - decimalExponent());
        roundAt(keepFraction);
    }

    // Fixed text with exactly `decimals` fraction digits; leading zeros of the
    // integer part go, one digit always stays.
    QString fixedText(int decimals, QChar separator) const
    {
        std::string whole = digits.substr(0, static_cast<std::size_t>(intLength));
        const std::size_t firstNonZero = whole.find_first_not_of('0');
        whole = firstNonZero == std::string::npos ? std::string("0") : whole.substr(firstNonZero);

        QString text = QString::fromLatin1(whole.data(), static_cast<qsizetype>(whole.size()));
        if (decimals > 0) {
            std::string fraction =
                digits.substr(static_cast<std::size_t>(intLength), static_cast<std::size_t>(decimals));
            fraction.resize(static_cast<std::size_t>(decimals), '0');
            text += separator;
            text += QString::fromLatin1(fraction.data(), static_cast<qsizetype>(fraction.size()));
        }
        return text;
    }
};

QString nonFiniteText(double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString withSign(bool negative, const DecimalDigits& rounded, const QString& text)
{
    return negative && !rounded.isZero() ? QLatin1Char('-') + text : text;
}

QString scientificText(double value, const DecimalDigits& exact, int significantDigits, QChar separator)
{
    DecimalDigits mantissa = exact;
    mantissa.roundJudged(mantissa.firstSignificant() + significantDigits - mantissa.intLength);
    const int exponent = mantissa.decimalExponent() - 1;

    std::string digits = mantissa.digits.substr(static_cast<std::size_t>(mantissa.firstSignificant()),
                                                static_cast<std::size_t>(significantDigits));
    const std::size_t lastNonZero = digits.find_last_not_of('0');
    digits.resize(lastNonZero == std::string::npos ? 1 : lastNonZero + 1);

    QString text{QLatin1Char(digits[0])};
    if (digits.size() > 1) {
        text += separator;
        text += QString::fromLatin1(digits.data() + 1, static_cast<qsizetype>(digits.size() - 1));
    }
    // Only an integer part too long for the digit budget comes here, so the
    // exponent is positive; its sign is written all the same, as the gauge's
    // value and tick texts have always shown it ("1.23E+5").
    text += QLatin1Char('E');
    text += QLatin1Char(exponent < 0 ? '-' : '+');
    text += QString::number(std::abs(exponent));
    return withSign(std::signbit(value), mantissa, text);
}

} // namespace

QString FormatFixed(double value, int decimals, int width, QChar separator)
{
    QString text;
    if (!std::isfinite(value)) {
        text = nonFiniteText(value);
    } else {
        decimals = std::clamp(decimals, 0, kMaxDecimals);
        DecimalDigits digits = DecimalDigits::of(std::fabs(value), decimals + 1);
        digits.roundAt(decimals);
        text = withSign(std::signbit(value), digits, digits.fixedText(decimals, separator));
    }
    return text.rightJustified(width, QLatin1Char(' '));
}

QString FormatInt(std::int64_t value) { return QString::number(value); }

QString FormatIntDigits(std::int64_t value, int minDigits)
{
    // The magnitude goes through uint64 so that the most negative value works.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const QString digits = QString::number(magnitude).rightJustified(minDigits, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString FormatSignificant(double value, int significantDigits, int decimals, QChar separator)
{
    if (!std::isfinite(value)) return nonFiniteText(value);
    significantDigits = std::clamp(significantDigits, 1, kMaxSignificant);
    decimals = std::clamp(decimals, 0, kMaxDecimals);

    const DecimalDigits exact = DecimalDigits::exact(std::fabs(value), decimals + 1);
    DecimalDigits rounded = exact;
    rounded.roundJudged(std::min(decimals, significantDigits - exact.decimalExponent()));
    if (rounded.decimalExponent() > significantDigits)
        return scientificText(value, exact, significantDigits, separator);
    return withSign(std::signbit(value), rounded, rounded.fixedText(decimals, separator));
}
