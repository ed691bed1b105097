/*
 * Checks the conversion between QString and Windows-1252 bytes in both directions, and the line
 * builder that encodes a text and ends it with CR LF. A character the code page lacks must become
 * a single question mark, while a byte read in must come back unchanged.
 */
#include "platform/AnsiText.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiText, EncodesWindows1252)
{
    const struct {
        const char* name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"ASCII unchanged", QStringLiteral("Program started;"), QByteArray("Program started;")},
        {"degree sign is one byte", QStringLiteral("\u00B0C"),
         QByteArray("\xB0"
                    "C")},
        {"Latin-1 letters", QStringLiteral("Gr\u00FC\u00DFe"),
         QByteArray("Gr\xFC\xDF"
                    "e")},
        {"euro and quotes from 0x80-0x9F", QStringLiteral("\u20AC\u201C\u2122\u0178"),
         QByteArray("\x80\x93\x99\x9F")},
        {"outside the code page", QStringLiteral("\u03A9\u4E2D"), QByteArray("??")},
        {"surrogate pair is one character",
         QString::fromUtf8("a\xF0\x9F\x98\x80"
                           "b"),
         QByteArray("a?b")},
        {"C1 control taken by the code page", QStringLiteral("\u0080"), QByteArray("?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToWindows1252(c.text), c.bytes);
    }
}

TEST(AnsiText, EveryByteSurvivesReadAndWrite)
{
    // Windows-1252 assigns no character to a few bytes, 0x81 for one, so the round trip holds only
    // if reading gives each byte a character of its own that writing takes back.
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    const QString text = FromWindows1252(all);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(ToWindows1252(text), all);
}

TEST(AnsiText, LineEndsWithCarriageReturnLineFeed)
{
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // \xB0 escape.
    EXPECT_EQ(AnsiLine(u"34;\u00B0C"), QByteArray("34;\xB0"
                                                  "C\r\n"));
    EXPECT_EQ(AnsiLine(u""), QByteArray("\r\n"));
}

} // namespace
