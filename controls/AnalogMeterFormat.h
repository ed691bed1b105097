#pragma once

#include <QString>

// Fixed notation as the gauge prints its value and tick labels: v rounded to
// `precision` significant digits, at least one digit before the locale's
// decimal separator and exactly `digits` decimals after it (no separator when
// `digits` is 0). When the integer part needs more digits than `precision`,
// the text switches to scientific notation ("1.234568E+8").
QString MeterFixedText(double v, int precision, int digits);

// A tick label: fixed notation, or with `abbreviate` a value of 1000 and more
// as thousands ("k") or millions ("M") with the letter standing where the
// decimal separator would be: 1500 -> "1k5", 2000000 -> "2M0".
QString MeterTickText(double v, bool abbreviate, int precision, int digits);
