/*
 * Checks reading and saving of the program's INI configuration against real files in a temporary
 * folder. Reading tests store some text, call ConfigRead and compare chosen fields or the whole
 * ConfigValues; saving tests call ConfigWrite and then look at the bytes, inode, mode and folder
 * listing it leaves. factoryDefaults links the two sides: it is what a missing or unusable file
 * must read as, and the values that the saving tests start from or edit. The table-driven tests
 * reuse one path, so each row has to overwrite or remove what the row before it left. Two Linux
 * helpers show what file contents cannot: how often a name arrived in a folder, and how a save
 * ends when the disk has no room.
 */
#include "records/ConfigFile.h"
#include "platform/FileError.h"
#include "records/StrToInt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// What the program runs with when it has no INI file.
ConfigValues factoryDefaults()
{
    // The defaults are spelled out here and not taken from ConfigRead, so a default changed in the
    // reader fails the comparisons. Members not assigned below, such as powerOffCommand, keep what
    // ConfigValues itself initialises them to.
    ConfigValues v;
    // The loop variable must be a reference, otherwise only copies would be set. The last two
    // values are Visible and StayOnTop, in that order.
    for (TWindowRecord& w : v.settings.Windows) w = {10, 10, 450, 150, true, false};
    v.settings.Port = "COM1";
    v.settings.CharDelay = 43;
    v.settings.ExtraDelay = 100;
    v.settings.PollDelay = 1;
    v.settings.EventFile = "eventlog.txt";
    v.settings.StatusFile = "statuslog.csv";
    v.settings.UnlockCode = "8193360";
    v.shutdownDelayText = "150";
    v.shutdownEnabled = false;
    // The values go to the members by position, so the order must follow the struct: swapping two
    // neighbours of one type, such as 15 (hostSyncSeconds) and 64 (maxClients), would still
    // compile.
    v.network = {false, "127.0.0.1", 3493, "kavrin", "", "", 15, 64, 8, {}};
    v.follow = {"", "kavrin", "", ""};
    v.policy.LostOnBatterySeconds = 60;
    return v;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a test can compare
    // against "<missing>" to require that no file was created.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Tells a replaced file from one rewritten in place. A new file that exists beside the old one
// before being renamed over it must have another inode number, while writing into the old file
// keeps the number. Returns 0 if the path cannot be examined.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The names that appear in a folder, created or renamed into it: each time a
// file is put in place, its name appears once. Events queue up as the system
// calls happen, so reading them right after a save sees all of them.
class ArrivalWatch {
public:
    // Non-blocking mode lets takeArrivals stop at an empty queue instead of waiting for the next
    // event. Only what happens after construction is queued, so the watch has to be created after
    // a test's own file setup and before the save.
    explicit ArrivalWatch(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Both events are needed: a file created directly under its final name raises IN_CREATE,
        // one renamed into place raises IN_MOVED_TO.
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~ArrivalWatch()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;

    bool isValid() const { return m_fd >= 0; }

    // How often the name appeared since the last call.
    int takeArrivals(const QString& name)
    {
        // Reading empties the queue, so events for other names are dropped here too and cannot be
        // asked for in a later call.
        int arrivals = 0;
        // The bytes are read as inotify_event records, hence the alignment. The buffer must hold
        // at least one event with the longest file name, or read fails instead of returning part
        // of an event.
        alignas(inotify_event) char buffer[16 * 1024];
        // With nothing left in the queue read returns -1, which ends the loop.
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (const char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // The name field is padded with NUL bytes, and decodeName stops at the first one.
                // Events without a name have len 0 and no name bytes to look at.
                if (event->len > 0 && QFile::decodeName(event->name) == name) ++arrivals;
                // Records vary in length: len counts the name with its padding. For a header of 16
                // bytes and a name field of 16, the next record starts 32 bytes on.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return arrivals;
    }

private:
    int m_fd;
};

// A tmpfs of one page mounted over a folder: a file that fills the page leaves
// no room for anything else. Mounting needs privileges the test may not have.
class OnePageDisk {
public:
    // The folder must already exist. A failed mount is only recorded, not thrown, so that the test
    // can skip itself and say why.
    explicit OnePageDisk(const QString& folder) : m_folder(QFile::encodeName(folder))
    {
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,mode=0700") == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~OnePageDisk()
    {
        // MNT_DETACH takes the mount out of the folder tree even if something in it is still open.
        // This has to happen before the fixture's temporary folder is deleted; a local object in
        // the test body is destroyed early enough.
        if (m_mounted) ::umount2(m_folder.constData(), MNT_DETACH);
    }
    OnePageDisk(const OnePageDisk&) = delete;
    OnePageDisk& operator=(const OnePageDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    // Points to strerror's own text, which a later strerror call may overwrite, so use it right
    // after construction. Empty if the mount succeeded.
    const char* error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    const char* m_error = "";
};

class ConfigFileTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros leave the function with a plain return. Opening with
    // WriteOnly truncates, so nothing of a longer earlier text remains, and the data is flushed
    // when f is destroyed, before the caller reads the file.
    void store(const QByteArray& bytes) const
    {
        QFile f(m_ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Must stay declared before m_ini, whose initialiser uses it. The folder and its contents are
    // deleted with the fixture, which GoogleTest builds anew for each test.
    QTemporaryDir m_dir;
    QString m_ini = m_dir.filePath(kIniFileName);
};

TEST_F(ConfigFileTest, NoFileReadsAsDefaultsAndCreatesNothing)
{
    EXPECT_EQ(ConfigRead(m_ini), factoryDefaults());
    EXPECT_FALSE(QFile::exists(m_ini));
}

// The field function turns one value into text, so strings, numbers and flags can share one table
// and one comparison.
struct ReadCase {
    const char* name;
    QByteArray ini;
    std::function<QString(const ConfigValues&)> field;
    QString expected;
};

QString number(std::int32_t n) { return QString::number(n); }
QString flag(bool b) { return b ? "true" : "false"; }

TEST_F(ConfigFileTest, ValuesConvertByTheirKeysRules)
{
    const auto port = [](const ConfigValues& v) { return v.settings.Port; };
    const auto pollDelay = [](const ConfigValues& v) { return number(v.settings.PollDelay); };
    // Section numbers count from 1: [Window2] is WindowNo::GaugePanel, and [Window3] is
    // Windows[2].
    const auto visible2 = [](const ConfigValues& v) {
        return flag(v.settings.Window(WindowNo::GaugePanel).Visible);
    };
    const auto unlock = [](const ConfigValues& v) { return v.settings.UnlockCode; };
    const auto powerOff = [](const ConfigValues& v) { return v.powerOffCommand; };
    // A value that does not convert falls back to its key's default, never to zero or to a part of
    // the text: "5s" gives 1, not 5, and 2147483648, one more than a 32-bit signed integer holds,
    // gives 1 too. Text over its limit is cut instead, so a 15-character port keeps its first 10.
    // An unlock code needs exactly seven digits, and leading zeros count.
    const std::vector<ReadCase> cases = {
        {"long port cut to 10", "[COMM]\nPort=/dev/ttyUSB0123\n", port, "/dev/ttyUS"},
        {"empty port stays empty", "[COMM]\nPort=\n", port, ""},
        {"hex poll delay", "[COMM]\nPollDelay=0x1E\n", pollDelay, "30"},
        {"dollar hex", "[COMM]\nPollDelay=$1e\n", pollDelay, "30"},
        {"negative poll delay kept", "[COMM]\nPollDelay=-4\n", pollDelay, "-4"},
        {"non-numeric poll delay", "[COMM]\nPollDelay=fast\n", pollDelay, "1"},
        {"empty poll delay", "[COMM]\nPollDelay=\n", pollDelay, "1"},
        {"trailing text is not a number", "[COMM]\nPollDelay=5s\n", pollDelay, "1"},
        {"overflow is not a number", "[COMM]\nPollDelay=2147483648\n", pollDelay, "1"},
        {"Visible 2 is true", "[Window2]\nVisible=2\n", visible2, "true"},
        {"Visible 0 is false", "[Window2]\nVisible=0\n", visible2, "false"},
        {"non-numeric Visible is the default", "[Window2]\nVisible=no\n", visible2, "true"},
        {"non-numeric StayOnTop is the default", "[Window3]\nStayOnTop=yes\n",
         [](const ConfigValues& v) { return flag(v.settings.Windows[2].StayOnTop); }, "false"},
        {"window sections by number", "[Window3]\nWidth=640\n[Window1]\nWidth=320\n",
         [](const ConfigValues& v) {
             // The file lists section 3 before section 1, so 320,450,640 shows that the number
             // picks the window and not the order in the file. The 450 is the default of the
             // window the file leaves out.
             return number(v.settings.Windows[0].Width) + "," + number(v.settings.Windows[1].Width) + "," +
                    number(v.settings.Windows[2].Width);
         },
         "320,450,640"},
        {"event file cut to 255", "[Files]\nEventFile=" + QByteArray(300, 'e') + "\n",
         [](const ConfigValues& v) { return number(v.settings.EventFile.size()); }, "255"},
        {"status file as stored", "[Files]\nStatusFile= /var/log/ups status.csv \n",
         [](const ConfigValues& v) { return v.settings.StatusFile; }, "/var/log/ups status.csv"},
        {"shutdown delay as decimal text", "[Main]\nSystemShutDownDelay=0x10\n",
         [](const ConfigValues& v) { return v.shutdownDelayText; }, "16"},
        {"shutdown enabled by any non-zero", "[Main]\nSystemShutDownEnabled=-1\n",
         [](const ConfigValues& v) { return flag(v.shutdownEnabled); }, "true"},
        {"unlock code of 7 digits", "[Main]\nUnlockCode=0012345\n", unlock, "0012345"},
        {"unlock code of 6 digits", "[Main]\nUnlockCode=123456\n", unlock, "8193360"},
        {"unlock code of 8 digits", "[Main]\nUnlockCode=12345678\n", unlock, "8193360"},
        {"unlock code with a letter", "[Main]\nUnlockCode=12a4567\n", unlock, "8193360"},
        {"unlock code with a sign", "[Main]\nUnlockCode=+123456\n", unlock, "8193360"},
        {"power-off command kept whole", "[Main]\nPowerOffCommand=/usr/local/sbin/ups-down --now 'a b'\n",
         powerOff, "/usr/local/sbin/ups-down --now 'a b'"},
        {"no power-off command", "", powerOff, ""},
        {"network off unless enabled", "", [](const ConfigValues& v) { return flag(v.network.enabled); },
         "false"},
        {"listen list kept whole", "[Network]\nListen=127.0.0.1, ::1 192.168.1.2\n",
         [](const ConfigValues& v) { return v.network.listen; }, "127.0.0.1, ::1 192.168.1.2"},
        {"port that is not a number", "[Network]\nPort=ups\n",
         [](const ConfigValues& v) { return number(v.network.port); }, "3493"},
        {"password with blanks and an equals sign", "[Network]\nPassword=a b=c\n",
         [](const ConfigValues& v) { return v.network.password; }, "a b=c"},
        {"empty user: nobody logs in", "[Network]\nUser=\n",
         [](const ConfigValues& v) { return v.network.user; }, ""},
    };
    for (const ReadCase& c : cases) {
        // Names the row in a failure message. The check below is an EXPECT, so the remaining rows
        // still run.
        SCOPED_TRACE(c.name);
        store(c.ini);
        EXPECT_EQ(c.field(ConfigRead(m_ini)), c.expected);
    }
}

// The keys this program added are read by one strict rule, and every value
// that breaks it is said in one line: the key, the value, what is used.
TEST_F(ConfigFileTest, AddedKeysFollowOneRuleAndSayWhatIsUsedInstead)
{
    struct Case {
        QByteArray ini;
        std::function<QString(const ConfigValues&)> field;
        QString expected;
        QString problem; // empty: none
    };
    const auto port = [](const ConfigValues& v) { return number(v.network.port); };
    const auto enabled = [](const ConfigValues& v) { return flag(v.network.enabled); };
    const auto lost = [](const ConfigValues& v) { return number(v.policy.LostOnBatterySeconds); };
    const auto hostSync = [](const ConfigValues& v) { return number(v.network.hostSyncSeconds); };
    // Unlike PollDelay above, these numbers accept no hex: 0x3493 is refused. Flags take words
    // such as yes and Off, but 2 is an error here while Visible=2 counts as true. Several rows sit
    // right at a limit: 3601 against 3600 seconds, and 2047 characters kept against 2048 refused.
    // A long number is quoted by its first 40 characters followed by dots.
    const std::vector<Case> cases = {
        {"[Network]\nPort=3494\n", port, "3494", ""},
        {"[Network]\nPort=abc\n", port, "3493",
         "[Network] Port=abc is not a whole number; using 3493 instead"},
        {"[Network]\nPort=0x3493\n", port, "3493",
         "[Network] Port=0x3493 is not a whole number; using 3493 instead"},
        {"[Network]\nPort=70000\n", port, "3493",
         "[Network] Port=70000 is out of range (0 to 65535); using 3493 instead"},
        {"[Network]\nMaxClients=1e9\n", [](const ConfigValues& v) { return number(v.network.maxClients); },
         "64", "[Network] MaxClients=1e9 is not a whole number; using 64 instead"},
        {"[Network]\nHostSyncSeconds=99999999999\n", hostSync, "15",
         "[Network] HostSyncSeconds=99999999999 is out of range (0 to 3600); using 15 instead"},
        {"[Network]\nHostSyncSeconds=3601\n", hostSync, "15",
         "[Network] HostSyncSeconds=3601 is out of range (0 to 3600); using 15 instead"},
        {"[Network]\nEnabled=yes\n", enabled, "true", ""},
        {"[Network]\nEnabled=Off\n", enabled, "false", ""},
        {"[Network]\nEnabled=maybe\n", enabled, "false",
         "[Network] Enabled=maybe is neither 1 nor 0; using 0 instead"},
        {"", lost, "60", ""},
        {"[Policy]\nLostOnBatterySeconds=0\n", lost, "0", ""},
        {"[Policy]\nLostOnBatterySeconds=2147484\n", lost, "60",
         "[Policy] LostOnBatterySeconds=2147484 is out of range (0 to 86400); using 60 instead"},
        {"[Policy]\nMinBatteryCharge=-5\n",
         [](const ConfigValues& v) { return number(v.policy.MinBatteryCharge); }, "0",
         "[Policy] MinBatteryCharge=-5 is out of range (0 to 100); using 0 instead"},
        {"[Policy]\nNotifications=2\n", [](const ConfigValues& v) { return flag(v.policy.Notifications); },
         "true", "[Policy] Notifications=2 is neither 1 nor 0; using 1 instead"},
        {"[Network]\nPort=" + QByteArray(60, '9') + "\n", port, "3493",
         "[Network] Port=" + QString(40, u'9') + "... is out of range (0 to 65535); using 3493 instead"},
        // Never used cut: a command or an address list that lost its end would do something else.
        {"[Main]\nPowerOffCommand=/sbin/down" + QByteArray(3000, 'x') + "\n",
         [](const ConfigValues& v) { return v.powerOffCommand; }, "",
         "[Main] PowerOffCommand is longer than 2047 characters and is not used"},
        {"[Network]\nListen=" + QByteArray(2100, '1') + "\n",
         [](const ConfigValues& v) { return v.network.listen; }, "",
         "[Network] Listen is longer than 2047 characters and is not used"},
        // A server without the password the user gave would serve on half its settings.
        {"[Network]\nPassword=" + QByteArray(2048, 'p') + "\n",
         [](const ConfigValues& v) { return v.network.unusable; },
         "[Network] Password is longer than 2047 characters",
         "[Network] Password is longer than 2047 characters and is not used"},
        {"[Network]\nListen=" + QByteArray(2047, '1') + "\n",
         [](const ConfigValues& v) { return number(v.network.listen.size()); }, "2047", ""},
    };
    for (const Case& c : cases) {
        // Some rows hold thousands of characters, so only the start goes into the failure message.
        SCOPED_TRACE(c.ini.left(80).toStdString());
        store(c.ini);
        // A new list for each row, so that lines reported for earlier rows cannot mix in.
        std::vector<ConfigProblem> problems;
        const ConfigValues values = ConfigRead(m_ini, &problems);
        EXPECT_EQ(c.field(values), c.expected);
        QStringList lines;
        for (const ConfigProblem& p : problems) lines << p.line;
        // Compares the complete list, so a second, unexpected line fails as well as a missing one.
        EXPECT_EQ(lines, c.problem.isEmpty() ? QStringList() : QStringList{c.problem});
    }
}

// A save writes what is used, except where the read refused a value: the
// user's text stays for the user to mend, and a password is never quoted.
TEST_F(ConfigFileTest, ASaveLeavesRefusedValuesAsTheUserWroteThem)
{
    // 2103 characters, past the limit of 2047, so the read refuses it. The "pw-" prefix is what
    // the check below looks for in the reported lines.
    const QByteArray secret = "pw-" + QByteArray(2100, 'p');
    store("[Network]\nPort=abc\nPassword=" + secret + "\nMaxClients=32\n");
    std::vector<ConfigProblem> problems;
    ConfigValues values = ConfigRead(m_ini, &problems);
    ASSERT_EQ(problems.size(), 2u);
    for (const ConfigProblem& p : problems) EXPECT_FALSE(p.line.contains("pw-")) << p.line.toStdString();
    values.network.maxClients = 16;
    // By now values holds the default 3493 for the refused port. The problem list from the read
    // goes along with it, and the file must still say abc afterwards.
    ConfigWrite(m_ini, values, problems);
    const QByteArray saved = readAll(m_ini);
    // The text must end right after abc, with either kind of line end.
    EXPECT_TRUE(saved.contains("Port=abc\r\n") || saved.contains("Port=abc\n"))
        << saved.left(200).toStdString();
    EXPECT_TRUE(saved.contains("Password=" + secret));
    EXPECT_TRUE(saved.contains("MaxClients=16"));
    std::vector<ConfigProblem> again;
    // As the refused text is still in the file, a second read falls back to the same values and
    // reports both problems again.
    EXPECT_EQ(ConfigRead(m_ini, &again), values);
    EXPECT_EQ(again.size(), 2u);
}

// The file holds the UPS's unlock code and may hold the followers' password.
TEST_F(ConfigFileTest, TheFileIsPrivateAndAReadableOneWithSecretsIsReported)
{
    struct Case {
        const char* name;
        QByteArray before; // nullptr-like empty with mode 0: no file yet
        mode_t mode;
        mode_t after; // after a save
        bool warned;  // before the save
    };
    // A warning needs both a secret in the file and read permission beyond the owner, and group
    // permission alone (0640) is enough. A save creates a new file with 0600 but leaves the mode
    // of an existing one as it was, even when that mode is too open.
    const std::vector<Case> cases = {
        {"a new file is the owner's alone", {}, 0, 0600, false},
        {"a readable file with a password", "[Network]\nPassword=s3cret\n", 0644, 0644, true},
        {"a readable file with the followed server's password", "[Follow]\nPassword=s3cret\n", 0644, 0644,
         true},
        {"a group-readable file with the unlock code", "[Main]\nUnlockCode=1234567\n", 0640, 0640, true},
        {"a private file", "[Main]\nUnlockCode=1234567\n", 0600, 0600, false},
        {"a readable file without secrets", "[COMM]\nPort=ttyS0\n", 0644, 0644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a file from the row before would still be there for the row that needs
        // none, and its mode would carry over.
        QFile::remove(m_ini);
        if (c.mode != 0) {
            store(c.before);
            // Sets the exact mode, because the mode of a newly created file also depends on the
            // umask of the process.
            ASSERT_EQ(::chmod(QFile::encodeName(m_ini).constData(), c.mode), 0);
        }
        const std::optional<QString> warning = SecretsWarning(m_ini);
        EXPECT_EQ(warning.has_value(), c.warned);
        if (warning) {
            // The message has to give the command that cures the problem, with the path, and must
            // not repeat the password.
            EXPECT_TRUE(warning->contains("chmod 600 " + m_ini)) << warning->toStdString();
            EXPECT_FALSE(warning->contains("s3cret"));
        }
        ConfigWrite(m_ini, factoryDefaults());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(m_ini).constData(), &info), 0);
        // st_mode also holds the file type, so only the permission bits are compared.
        EXPECT_EQ(info.st_mode & 0777, c.after);
    }
}

struct BrokenCase {
    const char* name;
    QByteArray ini;
};

TEST_F(ConfigFileTest, BrokenFileReadsAsDefaults)
{
    QByteArray junk(4096, '\0');
    // Gives the same bytes on each run. As 7919 is odd, each stretch of 256 bytes holds every byte
    // value once, NUL, line breaks and brackets included; it starts 0, 239, 222.
    for (int i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) % 256);
    // The readable values differ from the defaults, such as COM9, 99 and 7, so a line accepted by
    // mistake shows up in the comparison.
    const std::vector<BrokenCase> cases = {
        {"binary junk with NUL bytes", junk},
        {"very long lines", "[Junk]" + QByteArray(2'000'000, 'x') + "\nPort=" + QByteArray(1'000'000, '=') +
                                "\n[COMM]\nPollDelay=" + QByteArray(1'000'000, '9') + "\n"},
        {"header without ']'", "[Window1\nTop=99\n[COMM\nPort=COM9\nCharDelay=7\n"},
        {"keys above every section", "Port=COM9\nPollDelay=9\n"},
        {"values of the wrong kind", "[COMM]\nCharDelay=\xFF\xFE\nExtraDelay=1e3\n[Window1]\nTop=--5\n"},
    };
    const ConfigValues expected = factoryDefaults();
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.ini);
        EXPECT_EQ(ConfigRead(m_ini), expected);
    }
}

TEST_F(ConfigFileTest, WriteThenReadGivesTheSameValues)
{
    // The values are chosen to be hard to store: negative positions, zero, letters outside ASCII,
    // leading zeros, quotes and inner blanks. StatusFile starts with a blank, which the read drops
    // from a bare value, so the save has to store it in a form that brings it back.
    ConfigValues v = factoryDefaults();
    v.settings.Window(WindowNo::Main) = {-20, 1930, 451, 152, false, true};
    v.settings.Window(WindowNo::Chart) = {300, 400, 800, 600, true, true};
    v.settings.Port = "/dev/ttyS0";
    v.settings.CharDelay = 0;
    v.settings.ExtraDelay = 500;
    v.settings.PollDelay = 30;
    v.settings.EventFile = QString::fromUtf8("Ereignisse für 2024.txt");
    v.settings.StatusFile = " status.csv";
    v.settings.UnlockCode = "0000001";
    v.shutdownDelayText = "300";
    v.shutdownEnabled = true;
    v.network = {true, "::1 127.0.0.1", 3494, "rack2", "follower", "s3cret \"x\"", 30, 8, 2, {}};
    v.follow = {"[fd00::5]:3494", "ups", "monuser", "pass word"};
    v.policy = {.MinBatteryCharge = 20, .LostOnBatterySeconds = 0, .IgnoreSelfTest = true};
    ConfigWrite(m_ini, v);
    EXPECT_EQ(ConfigRead(m_ini), v);
}

TEST_F(ConfigFileTest, ShutdownDelayIsStoredAsAnInteger)
{
    ConfigValues v = factoryDefaults();
    // The text itself does not survive, only its number: hex 3C is 3 * 16 + 12 = 60, and the
    // leading blank is accepted.
    v.shutdownDelayText = " 0x3C";
    ConfigWrite(m_ini, v);
    EXPECT_EQ(ConfigRead(m_ini).shutdownDelayText, "60");
}

// A save rewrites the program's keys in place and leaves everything else,
// including hand-written sections, comments and CR LF line ends, as it was. It
// replaces the file once, so a kill during a save leaves all of it or none.
TEST_F(ConfigFileTest, SaveReplacesTheFileOnceAndKeepsForeignContentByteForByte)
{
    const QString data = QStringLiteral(KAVRIN_TEST_DATA);
    QFile::copy(data + "/foreign.ini", m_ini);
    // QFile::copy also copies the permissions, so test data that is read-only would otherwise give
    // a read-only INI file.
    QFile::setPermissions(m_ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Started after the copy, whose own arrival would otherwise be counted.
    ArrivalWatch watch(m_dir.path());
    ASSERT_TRUE(watch.isValid());
    const ino_t before = inodeOf(m_ini);

    // These values and foreign.expected.ini belong together: a change to one needs the same change
    // in the other.
    ConfigValues v = factoryDefaults();
    v.settings.Window(WindowNo::Main) = {120, 80, 450, 150, false, true};
    v.settings.Window(WindowNo::GaugePanel) = {5, 900, 450, 150, true, false};
    v.settings.Window(WindowNo::Chart) = {400, 200, 640, 200, true, false};
    v.settings.Port = "COM3";
    v.settings.ExtraDelay = 200;
    v.settings.PollDelay = 2;
    v.shutdownDelayText = "90";
    v.shutdownEnabled = true;
    ConfigWrite(m_ini, v);

    EXPECT_EQ(readAll(m_ini), readAll(data + "/foreign.expected.ini"));
    // Writing into the existing file would give 0 arrivals, and replacing it once for each key
    // would give several.
    EXPECT_EQ(watch.takeArrivals(kIniFileName), 1);
    EXPECT_NE(inodeOf(m_ini), before);
    // No temporary file may stay behind. Hidden files are listed too, as a temporary name may
    // start with a dot.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kIniFileName});

    // Saving the same values again has nothing to change.
    const ino_t saved = inodeOf(m_ini);
    // takeArrivals was called after the first save, so the count below covers this save alone.
    ConfigWrite(m_ini, v);
    EXPECT_EQ(watch.takeArrivals(kIniFileName), 0);
    EXPECT_EQ(inodeOf(m_ini), saved);
}

TEST_F(ConfigFileTest, FirstSaveCreatesTheFileInOneStep)
{
    ArrivalWatch watch(m_dir.path());
    ASSERT_TRUE(watch.isValid());
    ConfigWrite(m_ini, factoryDefaults());
    // Creating the file under its final name and then renaming a finished one over it would count
    // 2.
    EXPECT_EQ(watch.takeArrivals(kIniFileName), 1);
    EXPECT_EQ(ConfigRead(m_ini), factoryDefaults());
}

// Each edit spoils one value of an otherwise storable set. The flag says which exception type is
// expected, and the message must match exactly.
struct RefusedCase {
    const char* name;
    std::function<void(ConfigValues&)> edit;
    bool conversionError; // else std::invalid_argument
    const char* message;
};

// Every value is checked before the file is touched: a value that cannot be
// stored refuses the whole save, whichever key it belongs to.
TEST_F(ConfigFileTest, SaveWithAValueThatCannotBeStoredWritesNothing)
{
    const std::vector<RefusedCase> cases = {
        {"delay that is not a number", [](ConfigValues& v) { v.shutdownDelayText = "abc"; }, true,
         "'abc' is not a valid integer value"},
        {"delay with a unit", [](ConfigValues& v) { v.shutdownDelayText = "2 min"; }, true,
         "'2 min' is not a valid integer value"},
        {"port with a line break", [](ConfigValues& v) { v.settings.Port = "COM1\nX"; }, false,
         "INI value of Port spans lines"},
        {"event file with a carriage return", [](ConfigValues& v) { v.settings.EventFile = "log\r.txt"; },
         false, "INI value of EventFile spans lines"},
    };
    const QByteArray foreign = readAll(QStringLiteral(KAVRIN_TEST_DATA "/foreign.ini"));
    for (const RefusedCase& c : cases) {
        // A refused save must neither change an existing file nor create a new one, so each row
        // runs both ways.
        for (const bool fileExists : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fileExists ? ", existing file" : ", no file"));
            QFile::remove(m_ini);
            if (fileExists) store(foreign);
            ConfigValues v = factoryDefaults();
            v.settings.PollDelay = 7; // a change that a partial save would store
            c.edit(v);
            // ADD_FAILURE records the failure without leaving the test, so later rows still run.
            // The broad catch lets an exception of the wrong type fail on its message instead of
            // ending the test.
            try {
                ConfigWrite(m_ini, v);
                ADD_FAILURE() << "the save was not refused";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), c.message);
                // The pointer form of dynamic_cast gives null for another type instead of
                // throwing.
                EXPECT_EQ(dynamic_cast<const ConversionError*>(&e) != nullptr, c.conversionError);
            }
            EXPECT_EQ(readAll(m_ini), fileExists ? foreign : QByteArray("<missing>"));
            // Counts files to find a temporary one left behind: one for the INI file if it
            // existed, otherwise none.
            EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), fileExists ? 1 : 0);
        }
    }
}

TEST_F(ConfigFileTest, SaveOnAFullDiskKeepsTheOldFileAndReportsWhy)
{
    const QString folder = m_dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    const OnePageDisk disk(folder);
    // Must come before anything is written: without the mount the files would land on the normal
    // disk, where the save has room to succeed.
    if (!disk.isMounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();

    const QString ini = QDir(folder).filePath(kIniFileName);
    const QByteArray before = readAll(QStringLiteral(KAVRIN_TEST_DATA "/foreign.ini"));
    {
        // tmpfs hands out whole pages, so even a short file uses up the disk, but foreign.ini must
        // not be larger than that one page. The block closes the file, and so flushes it, before
        // the save starts.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before), before.size()); // fills the only page
    }
    ConfigValues v = factoryDefaults();
    // There must be a change to store, because saving unchanged values does not replace the file
    // and would not run out of room.
    v.settings.Port = "COM3";
    try {
        ConfigWrite(ini, v);
        FAIL() << "the save reported success";
    } catch (const FileError& e) {
        // The error has to name the file the user knows, not a temporary one used on the way.
        EXPECT_EQ(e.fileName(), ini);
        const QString message = QString::fromStdString(e.what());
        EXPECT_TRUE(message.contains(ini)) << e.what();
        // The expected reason is taken from strerror at run time, because its wording depends on
        // the system and locale.
        EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << e.what();
    }
    EXPECT_EQ(readAll(ini), before);
    // A partly written temporary file would show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{kIniFileName});
}

TEST_F(ConfigFileTest, UnwritableFileThrowsFileError)
{
    // The folder "gone" does not exist, and a save is expected to fail rather than create it.
    const QString missingFolder = m_dir.filePath("gone/KavrinUPS.ini");
    EXPECT_THROW(ConfigWrite(missingFolder, factoryDefaults()), FileError);
    EXPECT_FALSE(QFile::exists(missingFolder));
}

} // namespace
