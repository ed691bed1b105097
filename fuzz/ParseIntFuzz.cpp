// Integer conversion of outside text: UPS reply values (cStrToInt), INI values
// and text boxes (ParseInt32, StrToInt).
//
// Input: Latin-1 text, as reply values arrive; after a UTF-16 byte order mark
// ("\xff\xfe") the rest is UTF-16LE, as a text box can hold any character.
#include "FuzzSupport.h"

#include "platform/ParseInt32.h"
#include "records/StrToInt.h"
#include "upslink/CStrToInt.h"

#include <charconv>
#include <string>
#include <string_view>

namespace {

QString textOf(const QByteArray& input)
{
    if (!input.startsWith("\xff\xfe")) return QString::fromLatin1(input);
    const QByteArray utf16 = input.mid(2);
    QString text;
    for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
        text.append(QChar(char16_t(std::uint8_t(utf16[i]) | std::uint8_t(utf16[i + 1]) << 8)));
    return text;
}

std::optional<std::int32_t> hexOracle(std::string_view digits)
{
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The conversion rules worked out on their own, with the standard library
// doing the arithmetic, so the two can be compared on every input.
std::optional<std::int32_t> oracle(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start] == u' ') ++start;
    std::string ascii;
    for (QChar c : QStringView(text).mid(start)) {
        if (c.unicode() > 0x7F) return std::nullopt; // no number holds such a character
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    std::string_view s = ascii;
    if (s.starts_with("0x") || s.starts_with("0X")) return hexOracle(s.substr(2));
    if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X')) return hexOracle(s.substr(1));

    bool negative = false;
    if (s.starts_with('-') || s.starts_with('+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::uint64_t magnitude = 0; // an unsigned parse takes no second sign
    if (s.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, 10);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    if (magnitude > std::uint64_t(limit)) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -std::int64_t(magnitude) : std::int64_t(magnitude));
}

QString shown(const QString& text) { return QString::fromLatin1(text.toUtf8().toPercentEncoding(" +-$")); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = textOf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const std::optional<std::int32_t> value = ParseInt32(text);
    const std::optional<std::int32_t> expected = oracle(text);
    FUZZ_CHECK(value == expected, "'%s': ParseInt32 %s, expected %s", qPrintable(shown(text)),
               value ? qPrintable(QString::number(*value)) : "fails",
               expected ? qPrintable(QString::number(*expected)) : "failure");

    // The three entry points agree: -1 and ConversionError stand for failure.
    FUZZ_CHECK(cStrToInt(text) == value.value_or(-1), "cStrToInt('%s')", qPrintable(shown(text)));
    bool threw = false;
    try {
        FUZZ_CHECK(StrToInt(text) == value, "StrToInt('%s')", qPrintable(shown(text)));
    } catch (const ConversionError&) {
        threw = true;
    }
    FUZZ_CHECK(threw == !value, "StrToInt('%s') %s", qPrintable(shown(text)),
               threw ? "threw" : "did not throw");

    // Blanks in front never matter; a character after a number always does.
    FUZZ_CHECK(ParseInt32(QStringLiteral("  ") + text) == value, "leading blanks change '%s'",
               qPrintable(shown(text)));
    FUZZ_CHECK(!ParseInt32(text + u'g') && !ParseInt32(text + u' '), "'%s' takes a trailing character",
               qPrintable(shown(text)));

    if (value) {
        // What the program writes back (INI file, text boxes) reads as the same number.
        const QString decimal = QString::number(*value);
        FUZZ_CHECK(ParseInt32(decimal) == value, "%s does not read back", qPrintable(decimal));
        const QString hex = QStringLiteral("$") + QString::number(std::uint32_t(*value), 16);
        FUZZ_CHECK(ParseInt32(hex) == value, "%s does not read back", qPrintable(hex));
    }
    return 0;
}
