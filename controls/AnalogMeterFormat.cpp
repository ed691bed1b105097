#include "controls/AnalogMeterFormat.h"

#include "platform/NumberFormat.h"

#include <QChar>

QString MeterFixedText(double v, int precision, int digits)
{
    return FormatSignificant(v, precision, digits);
}

QString MeterTickText(double v, bool abbreviate, int precision, int digits)
{
    // Written so that NaN, like a negative value, takes the plain path.
    if (!abbreviate || !(v >= 1000)) return MeterFixedText(v, precision, digits);
    const bool millions = v >= 1000000;
    return FormatSignificant(v / (millions ? 1000000.0 : 1000.0), precision, digits,
                             QLatin1Char(millions ? 'M' : 'k'));
}
