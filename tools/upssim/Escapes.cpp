/*
 * Translates between raw bytes and backslash notation, in one pass for each direction and with no
 * shared state. What VisibleBytes writes decodes back to the same bytes, but the spelling may
 * change: a typed \0 is shown as \x00.
 */
#include "Escapes.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QByteArray> DecodeEscapes(const QByteArray& text, QString* error)
{
    auto fail = [error](const QString& reason) -> std::optional<QByteArray> {
        if (error) *error = reason;
        return std::nullopt;
    };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
        // Steps onto the character after the backslash, so a lone trailing backslash is caught
        // before text[i] is read.
        if (++i >= text.size()) return fail(QStringLiteral("backslash at end of text"));
        switch (text[i]) {
        case 'r':
            out.append('\r');
            break;
        case 'n':
            out.append('\n');
            break;
        // Takes a single digit, not an octal number: \012 gives a NUL followed by the characters 1
        // and 2.
        case '0':
            out.append('\0');
            break;
        case '\\':
            out.append('\\');
            break;
        case 'x': {
            // Missing digits count as invalid, so \x4 at the end of the text fails, while \x41
            // gives 4 * 16 + 1 = 65, the letter A.
            const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0) return fail(QStringLiteral("\\x needs two hex digits"));
            out.append(static_cast<char>(high * 16 + low));
            i += 2;
            break;
        }
        default:
            return fail(QStringLiteral("unknown escape \\%1").arg(QLatin1Char(text[i])));
        }
    }
    return out;
}

QByteArray VisibleBytes(const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        // Where char is signed, bytes from 128 up are negative; as unsigned they print as two
        // digits, 0xE9 as \xe9.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            out.append("\\\\");
        else if (c == '\r')
            out.append("\\r");
        else if (c == '\n')
            out.append("\\n");
        else if (u >= 32 && u < 127)
            out.append(c);
        else
            out.append("\\x").append(QByteArray::number(u, 16).rightJustified(2, '0'));
    }
    return out;
}
