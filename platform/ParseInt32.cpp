/*
 * Turns text into a 32-bit integer or nothing: ParseInt32 skips leading blanks, picks the base
 * from the prefix and passes the rest to parseHex or parseDecimal, which both reject an empty
 * rest.
 */
#include "platform/ParseInt32.h"

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> parseHex(QStringView digits)
{
    // Eight digits of four bits fill the uint32 exactly, so the loop below cannot overflow;
    // FFFFFFFF comes out as -1.
    if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> parseDecimal(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty()) return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9') return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // The bound is INT32_MAX + 1 so that the magnitude of -2147483648 gets through; the same
        // digits without a minus fail the range check below.
        if (value > 2147483648LL) return std::nullopt; // stays bounded on long texts
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<std::int32_t> ParseInt32(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u' ') ++start;
    text = text.mid(start);
    // Prefixes are looked for before any sign, so "-0x10" goes to parseDecimal and fails at the x.
    if (text.startsWith(u"0x") || text.startsWith(u"0X")) return parseHex(text.mid(2));
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X')) return parseHex(text.mid(1));
    return parseDecimal(text);
}
