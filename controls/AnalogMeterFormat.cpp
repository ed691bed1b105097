#include "controls/AnalogMeterFormat.h"

#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// printf keeps at most 17 significant digits of a double that mean anything.
constexpr int kMaxPrecision = 17;
constexpr int kMaxDigits = 18;

struct TDecimal {
    bool negative = false;
    std::string digits; // significant digits, no leading zero unless the value is 0
    int exponent = 0;   // value = 0.d1d2d3... * 10^(exponent + 1)
};

// v rounded to n significant digits (n >= 1), as digits and exponent.
TDecimal RoundToSignificant(double v, int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, v);
    TDecimal d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
    d.exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    return d;
}

QString Scientific(const TDecimal& d, QChar separator)
{
    QString text = d.negative ? QStringLiteral("-") : QString();
    std::string mantissa = d.digits;
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    text += QLatin1Char(mantissa[0]);
    if (mantissa.size() > 1) {
        text += separator;
        text += QString::fromLatin1(mantissa.c_str() + 1);
    }
    text += QStringLiteral("E%1%2")
                .arg(d.exponent < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                .arg(std::abs(d.exponent));
    return text;
}

} // namespace

QString MeterFixedText(double v, int precision, int digits)
{
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    precision = std::clamp(precision, 1, kMaxPrecision);
    digits = std::clamp(digits, 0, kMaxDigits);
    const QChar separator = DecimalSeparator();

    const TDecimal significant = RoundToSignificant(v, precision);
    if (significant.exponent + 1 > precision) return Scientific(significant, separator);

    // Both limits apply at once: no more than `precision` significant digits
    // and no more than `digits` decimals, so round once to the tighter one.
    // The exponent comes from the unrounded value: 9.96 has one integer digit
    // even though it rounds to 10 at one significant digit.
    const TDecimal exact = RoundToSignificant(v, kMaxPrecision);
    const int kept = std::min(precision, exact.exponent + 1 + digits);
    std::string integerPart;
    std::string fraction;
    bool negative = false;
    if (kept >= 1) {
        const TDecimal d = RoundToSignificant(v, kept);
        negative = d.negative;
        const int pointAt = d.exponent + 1; // digits before the point
        for (int i = 0; i < pointAt; ++i)
            integerPart.push_back(i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0');
        for (int i = 0; i < digits; ++i) {
            const int at = pointAt + i;
            fraction.push_back(at >= 0 && at < static_cast<int>(d.digits.size()) ? d.digits[at] : '0');
        }
    } else {
        // Too small for even one significant digit at this many decimals:
        // printf rounds it to 0 or to one unit of the last decimal.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", digits, std::fabs(v));
        const std::string s = buf;
        const auto dot = s.find('.');
        integerPart = s.substr(0, dot);
        if (dot != std::string::npos) fraction = s.substr(dot + 1);
        negative = v < 0;
    }
    const auto firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? "0" : integerPart.substr(firstNonZero);
    if (integerPart == "0" && fraction.find_first_not_of('0') == std::string::npos) negative = false;

    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::fromLatin1(integerPart.c_str());
    if (digits > 0) {
        text += separator;
        text += QString::fromLatin1(fraction.c_str());
    }
    return text;
}

QString MeterTickText(double v, bool abbreviate, int precision, int digits)
{
    if (!abbreviate || !(v >= 1000)) return MeterFixedText(v, precision, digits);
    const bool millions = v >= 1000000;
    QString text = MeterFixedText(v / (millions ? 1000000.0 : 1000.0), precision, digits);
    const qsizetype at = text.indexOf(DecimalSeparator());
    if (at >= 0) text[at] = millions ? QLatin1Char('M') : QLatin1Char('k');
    return text;
}
