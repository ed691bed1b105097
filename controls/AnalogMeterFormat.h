#pragma once

#include <QString>

// The gauge's value text: FormatSignificant with the locale's decimal
// separator, `precision` significant digits and `digits` decimals
// (12345678 with 7 and 1 -> "1.234568E+7").
QString MeterFixedText(double v, int precision, int digits);

// A tick label: the same text, or with `abbreviate` a value of 1000 and more
// as thousands ("k") or millions ("M") with the letter standing where the
// decimal separator would be: 1500 -> "1k5", 2000000 -> "2M0".
QString MeterTickText(double v, bool abbreviate, int precision, int digits);
