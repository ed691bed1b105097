/*
 * Checks an INI file reader and writer against real files in a temporary folder. The tables store
 * exact bytes, call ReadValue or WriteString, and compare the decoded value or the whole file
 * afterwards, byte for byte. Two exception types are kept apart: FileError for a file that cannot
 * be read or written, and std::invalid_argument for names and values that one line cannot hold.
 * The fixture is built anew for each test, so no file carries over between tests. Within a loop
 * the path is reused, and each round has to overwrite or remove what the last one left.
 */
#include "platform/IniFile.h"
#include "platform/FileError.h"
#include "support/FullDescriptorTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

// Byte strings with NULs in them.
template <std::size_t N>
QByteArray raw(const char (&bytes)[N])
{
    // N counts the NUL that ends the literal, so N - 1 leaves it out. Passing the length keeps
    // NULs inside the bytes, where a conversion from a plain char pointer would stop at the first
    // one.
    return QByteArray(bytes, N - 1);
}

class IniFileTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("test.ini")) const { return m_dir.filePath(name); }

    // WriteOnly truncates, so an earlier case's content is gone. A failed ASSERT returns from this
    // helper only; the test that called it carries on with the failure recorded.
    void store(const QByteArray& bytes, const QString& name = QStringLiteral("test.ini")) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QByteArray load(const QString& name = QStringLiteral("test.ini")) const
    {
        QFile f(path(name));
        // The marker keeps a file that cannot be opened apart from one that is there but empty.
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }

    QTemporaryDir m_dir;
};

struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    // nullopt means the key is not found, QString() that it is found with an empty value. The
    // optional compares both, so a reader that mixes them up fails.
    std::optional<QString> expected;
};

TEST_F(IniFileTest, ReadsByTheProfileStringRules)
{
    // Some literals are split after \xDF or \x00 because a hex escape swallows every hex digit
    // behind it: the 'e' of "Größe" would become part of the number. Quotes go one pair at a time,
    // so ""x"" reads as "x". A second section of the same name is not searched: with [M] holding A
    // and [m] holding K, looking up K in M finds nothing.
    const std::vector<ReadCase> cases = {
        {"plain", "[Main]\r\nKey=Value\r\n", "Main", "Key", QStringLiteral("Value")},
        {"names ignore case", "[MAIN]\nkEy=v\n", "Main", "Key", QStringLiteral("v")},
        {"blanks around name and value", "  [ Main ]  \n \t Key \t=  two words \t\r\n", "Main", "Key",
         QStringLiteral("two words")},
        {"double quotes dropped", "[M]\nK=\" padded \"\n", "M", "K", QStringLiteral(" padded ")},
        {"single quotes dropped", "[M]\nK='x'\n", "M", "K", QStringLiteral("x")},
        {"unmatched quotes kept", "[M]\nK=\"x'\n", "M", "K", QStringLiteral("\"x'")},
        {"only one pair dropped", "[M]\nK=\"\"x\"\"\n", "M", "K", QStringLiteral("\"x\"")},
        {"empty value is a value", "[M]\nK=\n", "M", "K", QString()},
        {"first key of a name wins", "[M]\nK=1\nK=2\n", "M", "K", QStringLiteral("1")},
        {"first section of a name wins", "[M]\nA=1\n[m]\nK=2\n", "M", "K", std::nullopt},
        {"value may hold '='", "[M]\nK=a=b\n", "M", "K", QStringLiteral("a=b")},
        {"text after ']' ignored", "[M] junk\nK=1\n", "M", "K", QStringLiteral("1")},
        {"Windows-1252 text",
         "[M]\nK=\x80 Gr\xF6\xDF"
         "e\n",
         "M", "K", QString::fromUtf8("€ Größe")},
        {"missing key", "[M]\nOther=1\n", "M", "K", std::nullopt},
        {"missing section", "[Other]\nK=1\n", "M", "K", std::nullopt},
        {"key above every section", "K=1\n[M]\n", "M", "K", std::nullopt},
        {"comment line", "[M]\n;K=1\n", "M", "K", std::nullopt},
        {"line without '='", "[M]\nK\n", "M", "K", std::nullopt},
        {"key of another section", "[M]\n[N]\nK=1\n", "M", "K", std::nullopt},
        {"keys under a header without ']' belong nowhere", "[M]\nA=1\n[N\nK=2\n", "M", "K", std::nullopt},
        {"nor to the broken header's name", "[M]\nA=1\n[N\nK=2\n", "N", "K", std::nullopt},
        {"binary junk around", raw("\x00\xFF\x01\x02junk\n[M]\nK=ok\n\x00\x00=\x00\n"), "M", "K",
         QStringLiteral("ok")},
        {"NUL bytes inside a value",
         raw("[M]\nK=a\x00"
             "b\n"),
         "M", "K", QString::fromLatin1(raw("a\0b"))},
        {"empty file", "", "M", "K", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.file);
        EXPECT_EQ(IniFile(path()).ReadValue(QString::fromLatin1(c.section), QString::fromLatin1(c.key)),
                  c.expected);
    }
}

// Editors on other systems save with a UTF-8 byte-order mark or with old
// Mac line ends; neither may hide a section or merge lines.
TEST_F(IniFileTest, ByteOrderMarkAndEveryLineEndRead)
{
    // A lone CR ends a line, so K=a, CR, b gives K the value "a" and leaves "b" as a line without
    // '='. The mark is dropped at the very start of the file only; in front of K it makes a
    // different name, and the lookup fails. It does not switch the decoding either: \xE9 after it
    // still reads as é.
    const std::vector<ReadCase> cases = {
        {"byte-order mark before the first section", "\xEF\xBB\xBF[M]\r\nK=v\r\n", "M", "K",
         QStringLiteral("v")},
        {"byte-order mark with CR only", "\xEF\xBB\xBF[M]\rK=v\r", "M", "K", QStringLiteral("v")},
        {"byte-order mark elsewhere is part of the name", "[M]\n\xEF\xBB\xBFK=v\n", "M", "K", std::nullopt},
        {"only a byte-order mark", "\xEF\xBB\xBF", "M", "K", std::nullopt},
        {"CR only", "[A]\rX=1\r[M]\rJ=0\rK=v\r", "M", "K", QStringLiteral("v")},
        {"CR only, last line without line end", "[M]\rK=v", "M", "K", QStringLiteral("v")},
        {"CR only, key of the next section", "[M]\r[N]\rK=v\r", "M", "K", std::nullopt},
        {"mixed line ends", "[A]\r\nX=1\n[M]\rK=v\r\nL=w\n", "M", "L", QStringLiteral("w")},
        {"a lone CR ends the line", "[M]\r\nK=a\rb\r\n", "M", "K", QStringLiteral("a")},
        {"LF CR is two line ends", "[M]\n\rK=v\n\r", "M", "K", QStringLiteral("v")},
        {"Windows-1252 after the byte-order mark", "\xEF\xBB\xBF[M]\nK=\xE9\n", "M", "K",
         QString::fromUtf8("é")},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.file);
        EXPECT_EQ(IniFile(path()).ReadValue(QString::fromLatin1(c.section), QString::fromLatin1(c.key)),
                  c.expected);
    }
}

TEST_F(IniFileTest, LongValuesAreCutAndLongLinesDoNotHurt)
{
    const QByteArray longValue(100000, 'a');
    // The junk line of three million bytes comes before K and must be passed over whole. After
    // follows the overlong value, so finding it shows that the cut-off rest of that value is
    // skipped up to its line end.
    store("[M]\nJunk=" + QByteArray(3'000'000, '\x01') + "\nK=" + longValue + "\nAfter=1\n");
    const IniFile ini(path());
    EXPECT_EQ(ini.ReadValue("M", "K"), QString(IniFile::kMaxValueLength, u'a'));
    EXPECT_EQ(ini.ReadValue("M", "After"), QStringLiteral("1"));
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsNotCreated)
{
    const IniFile ini(path());
    EXPECT_EQ(ini.ReadValue("M", "K"), std::nullopt);
    // ReadValue reports the absence itself, while ReadString puts the caller's fallback in its
    // place.
    EXPECT_EQ(ini.ReadString("M", "K", "fallback"), QStringLiteral("fallback"));
    EXPECT_FALSE(QFile::exists(path()));
}

// Taken for an empty file, any of these would put every setting at its default.
TEST_F(IniFileTest, AFileThatIsThereButCannotBeReadThrowsNamingItAndWhy)
{
    struct Case {
        const char* name;
        // Brings the path into the state under test; it runs after the leftovers of the previous
        // case are removed.
        std::function<void()> spoil;
        const char* reason;
    };
    // Lives outside the lambda that fills it, so the descriptors stay used up during both the read
    // and the write below.
    std::unique_ptr<FullDescriptorTable> full;
    const Case cases[] = {
        {"a folder in its place", [&] { ASSERT_TRUE(QDir(m_dir.path()).mkdir("test.ini")); },
         "it is a folder"},
        {"no descriptor left",
         [&] {
             // The file has to be stored first, since opening it takes a descriptor as well.
             store("[M]\nK=1\n");
             full = std::make_unique<FullDescriptorTable>();
             ASSERT_TRUE(full->Full());
         },
         "Too many open files"},
        {"no permission",
         [&] {
             store("[M]\nK=1\n");
             // Only the owner's write bit stays. The file could still be opened for writing, yet
             // WriteString must refuse, because the lines it has to keep cannot be read.
             QFile::setPermissions(path(), QFileDevice::WriteOwner);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is a plain char pointer; the string_view makes this compare the text and not
        // the address.
        if (::geteuid() == 0 && std::string_view(c.name) == "no permission") continue; // root reads it anyway
        // The last case may have left a file or a folder. Each call fails harmlessly on the other
        // kind, so the pair clears both.
        QFile::remove(path());
        QDir(m_dir.path()).rmdir("test.ini");
        c.spoil();
        QString thrown;
        try {
            IniFile(path()).Read();
        } catch (const FileError& e) {
            thrown = QString::fromUtf8(e.what());
        }
        // Turns the outcome into a bool that can be checked later. An exception of another type is
        // not caught here and fails the test.
        const bool writeRefused = [&] {
            try {
                IniFile(path()).WriteString("M", "K", "2");
            } catch (const FileError&) {
                return true;
            }
            return false;
        }();
        // Gives the descriptors back after both attempts and before the next case has to store a
        // file. In cases that took none the pointer is null and this does nothing.
        full.reset();
        // The two-argument arg() fills both places in one pass, so a '%' in the path is not taken
        // for a place marker.
        EXPECT_EQ(thrown, QStringLiteral("Unable to read %1 (%2)").arg(path(), c.reason));
        EXPECT_TRUE(writeRefused);
    }
}

struct WriteCase {
    const char* name;
    // Empty stands for no file at all, not for an empty one.
    QByteArray before;
    const char* section;
    const char* key;
    QString value;
    QByteArray after;
};

TEST_F(IniFileTest, WritesChangeOnlyTheirOwnLine)
{
    // A changed line keeps its indent and key spelling but loses the blanks around '=': "  K =
    // old" becomes "  K=new". A new key goes behind the last non-blank line of its section, so Z=3
    // lands before the empty line that parts [A] from [B]. Added lines take the file's own line
    // end, CRLF in a new file. When the last line has none, a new key leaves the file without one,
    // while a new section ends with one.
    const std::vector<WriteCase> cases = {
        {"new file", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        {"changed in place, comments and line ends kept", "; head\r\n[S]\r\n  K = old\r\nOther = x \r\n", "S",
         "K", "new", "; head\r\n[S]\r\n  K=new\r\nOther = x \r\n"},
        {"key keeps its spelling", "[sect]\nkEY=1\n", "SECT", "Key", "2", "[sect]\nkEY=2\n"},
        {"new key at the end of its section", "[A]\nX=1\n\n[B]\nY=2\n", "A", "Z", "3",
         "[A]\nX=1\nZ=3\n\n[B]\nY=2\n"},
        {"new key after a section's trailing comment", "[A]\nX=1\n; end of A\n[B]\n", "A", "Z", "3",
         "[A]\nX=1\n; end of A\nZ=3\n[B]\n"},
        {"new key into a last line without line end", "[A]\r\nX=1", "A", "Z", "3", "[A]\r\nX=1\r\nZ=3"},
        {"new section at the end", "[A]\nX=1", "B", "Y", "2", "[A]\nX=1\n[B]\nY=2\n"},
        {"foreign lines around kept byte for byte",
         raw("\x00\xFF junk\r\n[A\r\n[S]\r\nK=1\r\n[T]\r\n\x01=\x02\r\n"), "S", "K", "22",
         raw("\x00\xFF junk\r\n[A\r\n[S]\r\nK=22\r\n[T]\r\n\x01=\x02\r\n")},
        {"blanks kept by quoting", "", "S", "K", " padded ", "[S]\r\nK=\" padded \"\r\n"},
        {"quotes kept by quoting", "", "S", "K", "'q'", "[S]\r\nK=\"'q'\"\r\n"},
        {"Windows-1252 text", "", "S", "K", QString::fromUtf8("€ Größe"),
         "[S]\r\nK=\x80 Gr\xF6\xDF"
         "e\r\n"},
        {"characters outside the code page", "", "S", "K", QString::fromUtf8("a\u4E2Db"), "[S]\r\nK=a?b\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K", "2", "\xEF\xBB\xBF[S]\r\nK=2\r\n"},
        {"new section after a lone byte-order mark", "\xEF\xBB\xBF", "S", "K", "v",
         "\xEF\xBB\xBF[S]\r\nK=v\r\n"},
        {"new key in a CR-only file", "[A]\rX=1\r[B]\r", "A", "Z", "3", "[A]\rX=1\rZ=3\r[B]\r"},
        {"new section in a CR-only file without last line end", "[A]\rX=1", "B", "Y", "2",
         "[A]\rX=1\r[B]\rY=2\r"},
        {"value in a CR-only file", "[A]\rX=1\rY=2\r", "A", "X", "11", "[A]\rX=11\rY=2\r"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (!c.before.isEmpty()) store(c.before);
        IniFile ini(path());
        ini.WriteString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(load(), c.after);
    }
}

TEST_F(IniFileTest, WrittenValuesReadBackUnchanged)
{
    // Outer blanks and matching quotes are what reading strips, so the writer has to protect them.
    // The values starting with ';' or '[' need no such care: they stand behind "K=", and the line
    // does not begin with them.
    const QStringList values = {
        "plain", " padded ",        "\tTab",          "'q'", "\"dq\"", "\"", QString::fromUtf8("€ Größe"), "",
        "a=b",   "; not a comment", "[not a section]"};
    IniFile ini(path());
    for (const QString& value : values) {
        SCOPED_TRACE(qPrintable(value));
        ini.WriteString("S", "K", value);
        // The optional must hold a value, so for the empty string a key that is not found fails
        // here.
        EXPECT_EQ(ini.ReadValue("S", "K"), value);
    }
}

TEST_F(IniFileTest, NewSectionsAndKeysFollowTheOrderOfFirstWrite)
{
    IniFile ini(path());
    ini.WriteString("B", "Two", "2");
    ini.WriteString("A", "One", "1");
    ini.WriteString("B", "Three", "3");
    // Names match without regard to case, so this changes Two to 22 and adds nothing. Three went
    // to the end of [B], which puts it above [A] although it was written later.
    ini.WriteString("b", "two", "22");
    const QByteArray expected = "[B]\r\nTwo=22\r\nThree=3\r\n[A]\r\nOne=1\r\n";
    EXPECT_EQ(load(), expected);

    // One batch applies its entries in the same order.
    QFile::remove(path());
    // The last entry must find the key that the first one has just added, though the file does not
    // exist when the batch starts.
    ini.WriteStrings({{"B", "Two", "2"}, {"A", "One", "1"}, {"B", "Three", "3"}, {"b", "two", "22"}});
    EXPECT_EQ(load(), expected);
}

TEST_F(IniFileTest, WriteIntoMissingFolderThrowsNamingTheFile)
{
    const QString file = m_dir.filePath("no/such/folder/test.ini");
    IniFile ini(file);
    try {
        ini.WriteString("S", "K", "v");
        // Reached only when the write did not throw; FAIL records the failure and leaves the test.
        FAIL() << "no FileError";
    } catch (const FileError& e) {
        EXPECT_EQ(e.fileName(), file);
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(file)) << e.what();
    }
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(IniFileTest, ReadOnlyFileIsNeverReplaced)
{
    const QByteArray before = "[S]\r\nK=1\r\n";
    store(before);
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    IniFile ini(path());
    EXPECT_NO_THROW(ini.WriteString("S", "K", "1")); // nothing to change, nothing to refuse
    // Replacing a file by renaming another over it needs write permission on the folder, not on
    // the file. The file's own mode would not stop that, so the refusal has to come from a check
    // of the file.
    EXPECT_THROW(ini.WriteString("S", "K", "2"), FileError);
    EXPECT_THROW(ini.WriteString("S", "New", "2"), FileError);
    EXPECT_EQ(load(), before);
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(IniFileTest, WriteLeavesNoTemporaryFilesAndKeepsPermissions)
{
    store("[S]\nK=1\n");
    // ReadGroup is the telling bit: a replacement file created with rights for its owner only
    // would lose it.
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path(), perms));
    IniFile(path()).WriteString("S", "K", "2");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"test.ini"});
    // QFile::permissions also reports the rights of the current user in separate bits, which were
    // not part of what was set. They are masked out so that only the owner and group bits are
    // compared.
    constexpr auto kUserBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(path()) & ~kUserBits, perms);
}

TEST_F(IniFileTest, NamesAndValuesThatCannotBeStoredOnOneLineAreRefused)
{
    IniFile ini(path());
    // Each entry would read back as something else: "S]" ends the header early, "K=1" splits at
    // its first '=', ";K" turns into a comment, "[K" into a header, outer blanks are trimmed, and
    // a CR or LF breaks the line in two.
    const std::vector<IniEntry> bad = {
        {"", "K", "v"},   {"S]", "K", "v"},  {"S\n", "K", "v"},        {" S", "K", "v"},
        {"S", "", "v"},   {"S", "K=1", "v"}, {"S", "K\r", "v"},        {"S", "[K", "v"},
        {"S", ";K", "v"}, {"S", "K ", "v"},  {"S", "K", "two\nlines"}, {"S", "K", "cr\ronly"},
    };
    for (const IniEntry& e : bad) {
        SCOPED_TRACE(qPrintable(e.section + "/" + e.key + "=" + e.value));
        EXPECT_THROW(ini.WriteString(e.section, e.key, e.value), std::invalid_argument);
    }
    // The refusal comes before the file is touched, so not even an empty one is left behind.
    EXPECT_FALSE(QFile::exists(path()));

    // In a batch, one such entry refuses the entries before it as well.
    const QByteArray before = "[S]\r\nGood=1\r\n";
    store(before);
    for (const IniEntry& e : bad) {
        SCOPED_TRACE(qPrintable(e.section + "/" + e.key + "=" + e.value));
        // The first two entries are valid and would change the file. Unchanged bytes therefore
        // show that the whole batch is checked before anything is written.
        EXPECT_THROW(ini.WriteStrings({{"S", "Good", "2"}, {"S", "New", "3"}, e}), std::invalid_argument);
        EXPECT_EQ(load(), before);
    }
}

} // namespace
