// 8-bit text: Windows-1252 bytes (INI file, replies shown as text) to text and
// back, any text (file names, UPS texts, messages) to Windows-1252, and the
// control-character trim that reply lines and captions go through.
//
// Input: the bytes are read once as Windows-1252 and once as UTF-16LE, whose
// odd pairs (lone surrogates) are as welcome as valid text.
#include "FuzzSupport.h"

#include "platform/AnsiText.h"
#include "platform/ControlTrim.h"

#include <QHash>

namespace {

QString shown(const QByteArray& bytes) { return QString::fromLatin1(bytes.toPercentEncoding()); }

// Which byte stands for each character of the code page.
const QHash<char32_t, char>& codePage()
{
    static const QHash<char32_t, char> table = [] {
        QHash<char32_t, char> t;
        for (int b = 0; b < 256; ++b) {
            const QString text = FromWindows1252(QByteArray(1, char(b)));
            FUZZ_CHECK(text.size() == 1, "byte %02x reads as %lld characters", b, qlonglong(text.size()));
            FUZZ_CHECK(!t.contains(text[0].unicode()), "bytes %02x and %02x read alike", b,
                       std::uint8_t(t.value(text[0].unicode())));
            t.insert(text[0].unicode(), char(b));
        }
        return t;
    }();
    return table;
}

void checkBytes(const QByteArray& bytes)
{
    const QString text = FromWindows1252(bytes);
    FUZZ_CHECK(text.size() == bytes.size(), "%lld bytes read as %lld characters", qlonglong(bytes.size()),
               qlonglong(text.size()));
    FUZZ_CHECK(ToWindows1252(text) == bytes, "'%s' does not survive a read and a write",
               qPrintable(shown(bytes)));
    FUZZ_CHECK(AnsiLine(text) == bytes + "\r\n", "AnsiLine of '%s'", qPrintable(shown(bytes)));
}

void checkText(const QString& text)
{
    const QByteArray bytes = ToWindows1252(text);
    const QList<uint> characters = text.toUcs4();
    FUZZ_CHECK(bytes.size() == characters.size(), "%lld characters written as %lld bytes",
               qlonglong(characters.size()), qlonglong(bytes.size()));
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        const auto own = codePage().find(c);
        const char expected = own == codePage().end() ? '?' : *own;
        FUZZ_CHECK(bytes[i] == expected, "U+%04X written as %02x", unsigned(c), std::uint8_t(bytes[i]));
    }
}

// Trimming takes codes 0 to 32 off both ends and nothing else.
template <typename Text, typename Code>
void checkTrim(const Text& text, Code code)
{
    const Text trimmed = TrimControl(text);
    qsizetype begin = 0;
    while (begin < text.size() && code(text[begin]) <= 32) ++begin;
    FUZZ_CHECK(text.mid(begin).startsWith(trimmed), "trim at %lld", qlonglong(begin));
    const qsizetype end = begin + trimmed.size();
    for (qsizetype i = end; i < text.size(); ++i)
        FUZZ_CHECK(code(text[i]) <= 32, "code %u after the trimmed text", unsigned(code(text[i])));
    if (!trimmed.isEmpty())
        FUZZ_CHECK(code(trimmed.back()) > 32, "trimmed text ends in code %u", unsigned(code(trimmed.back())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkBytes(bytes);
    checkTrim(bytes, [](char c) { return unsigned(std::uint8_t(c)); });

    QString utf16;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        utf16.append(QChar(char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8)));
    checkText(utf16);
    checkText(FromWindows1252(bytes));
    checkTrim(utf16, [](QChar c) { return unsigned(c.unicode()); });
    return 0;
}
