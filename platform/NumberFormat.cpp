#include "platform/NumberFormat.h"

#include <clocale>

QChar DecimalSeparator()
{
    const std::lconv* conv = std::localeconv();
    if (!conv || !conv->decimal_point || !conv->decimal_point[0]) return QLatin1Char('.');
    // Multi-byte separators (rare) are taken as their text's first character.
    const QString text = QString::fromLocal8Bit(conv->decimal_point);
    return text.isEmpty() ? QLatin1Char('.') : text.at(0);
}
