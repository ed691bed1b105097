#include "platform/ControlTrim.h"

#include <gtest/gtest.h>

namespace {

// The same rows for both text types: a QString built from Latin-1 must trim
// exactly as the bytes do.
TEST(TrimControl, RemovesCodesUpTo32AtBothEndsOnly)
{
    const struct {
        const char* name;
        QByteArray text;
        QByteArray expected;
    } cases[] = {
        {"leading CR, NUL and blank", QByteArray("\r\0 vI0U230", 10), "vI0U230"},
        {"trailing CR LF", "230\r\n", "230"},
        {"inner controls stay", QByteArray(" 2\r3\0 0 ", 8), QByteArray("2\r3\0 0", 6)},
        {"all controls", QByteArray("\t\0\x1f ", 4), ""},
        {"nothing to trim", "V IN", "V IN"},
        {"bytes above 127 stay", "\xa0\xffkV\xa0", "\xa0\xffkV\xa0"},
        {"code 33 stays", "!vAa0!", "!vAa0!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrimControl(c.text), c.expected);
        EXPECT_EQ(TrimControl(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected));
    }
}

} // namespace
