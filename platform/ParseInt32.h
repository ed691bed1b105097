#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>

// Strict 32-bit integer conversion shared by UPS replies, the INI file and the
// text boxes: leading blanks (code 32 only), then an optional sign and decimal
// digits to the end, or an unsigned hexadecimal number introduced by "$", "x",
// "X", "0x" or "0X" with at most 8 digits (80000000 and up wrap to negative).
// Anything else, trailing characters included, is not a number.
std::optional<std::int32_t> ParseInt32(QStringView text);
