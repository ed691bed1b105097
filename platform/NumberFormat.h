#pragma once

#include <QChar>
#include <QString>
#include <cstdint>

// Number texts as the user's regional settings want them: the decimal separator
// comes from the C library's numeric locale (LC_NUMERIC / LC_ALL), which
// QCoreApplication installs from the environment at start-up.
QChar DecimalSeparator();

// The formatters below share two rules that printf does not follow:
// - a decimal tie rounds away from zero (0.125 -> "0.13"), judged on the
//   double's first 15 significant digits, so a quotient such as 54.0 / 3600
//   (0.01499999999999999944 in binary) is the tie 0.015, while 0.6f widened
//   (0.6000000238...) is no tie;
// - a result whose digits are all zero carries no minus sign (-0.0003 -> "0.00").
// They never use a thousands separator. NaN and infinities read "NAN", "INF"
// and "-INF". Decimal counts are clamped to 0..18.

// "%w.pf": fixed notation with `decimals` decimals, padded with leading blanks
// to at least `width` characters. Also serves the "%0:w.pF" formats.
QString FormatFixed(double value, int decimals, int width = 0, QChar separator = DecimalSeparator());

// "%d".
QString FormatInt(std::int64_t value);

// "%0:.<n>D": at least `minDigits` digits, zeros going after the sign
// (3 -> "0003", -1 -> "-0001" for four digits).
QString FormatIntDigits(std::int64_t value, int minDigits);

// Fixed notation with a significant-digit budget, for gauge values and tick
// labels: the value is rounded once, at whichever comes first of
// `significantDigits` significant digits and `decimals` decimals, then printed
// with at least one digit before the separator and exactly `decimals` digits
// after it (no separator when `decimals` is 0). A value whose integer part
// needs more digits than `significantDigits` is written in scientific notation
// instead: mantissa rounded to `significantDigits`, trailing zeros dropped, then
// "E", the exponent's sign and the exponent (1234.5 with 3 digits -> "1.23E+3",
// 1e6 -> "1E+6"). `significantDigits` is clamped to 1..17; digits kept past the
// 15th are the double's own (0.1 with 17 -> "0.10000000000000001"), where
// FormatFixed writes zeros. The separator is a parameter so that a caller can
// print a unit letter in its place (2.5 with 'k' -> "2k5").
QString FormatSignificant(double value, int significantDigits, int decimals,
                          QChar separator = DecimalSeparator());
