// Finding the UPS: the real finder over real pseudo-terminals, two of them
// served by upssim, in a device folder of the test's own (links to the
// terminals under the names the finder looks for), with a lock folder and a
// kernel terminal list of its own. The machine's serial ports are never
// touched. The permission case needs a real unprivileged user: the finder
// then runs as nobody, in a child run of this test program.
#include "upslink/PortFinder.h"
#include "records/ConfigFile.h"
#include "support/UpsSimProcess.h"
#include "upslink/PortLockFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char* kPlacesVariable = "KAVRIN_FINDER_PLACES";
constexpr const char* kChildTest = "PortFinderChild.DISABLED_FindAll";

PortFinder FinderIn(const PortPlaces& places)
{
    const ConfigValues defaults = ConfigDefaults();
    return PortFinder(static_cast<std::uint16_t>(defaults.settings.CharDelay),
                      static_cast<std::uint16_t>(defaults.settings.ExtraDelay), places);
}

// What a run prints: the list, then the advice for the INI file.
QStringList FindAllLines(const PortFinder& finder)
{
    QStringList lines;
    const QList<PortReport> reports =
        finder.findAll([&](const PortReport& r) { lines << ReportLine(r, finder.places().devices); });
    return lines + IniAdvice(reports);
}

// The child's side of the nobody run.
TEST(PortFinderChild, DISABLED_FindAll)
{
    const QStringList places = qEnvironmentVariable(kPlacesVariable).split('|');
    if (places.size() != 3) GTEST_SKIP() << "runs only as the child of the finder tests";
    for (const QString& line : FindAllLines(FinderIn({places[0], places[1], places[2]})))
        std::printf("FOUND %s\n", qPrintable(line));
    std::printf("FOUND end\n");
    std::fflush(stdout);
}

// A pseudo-terminal nobody answers on; the test holds its master side.
class SilentTerminal {
public:
    SilentTerminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_path = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~SilentTerminal()
    {
        if (m_master >= 0) ::close(m_master);
    }
    QString path() const { return m_path; }
    // What was written to the terminal since the last look.
    QByteArray received() const
    {
        QByteArray bytes;
        char buffer[256];
        for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        return bytes;
    }

private:
    int m_master = -1;
    QString m_path;
};

// The test's own /dev, /sys/class/tty and lock folder, readable by everyone.
class Places {
public:
    Places()
    {
        for (const char* folder : {"dev/serial/by-id", "tty", "lock"}) QDir(m_root.path()).mkpath(folder);
        for (const QString& folder :
             {QString(), QStringLiteral("/dev"), QStringLiteral("/dev/serial"),
              QStringLiteral("/dev/serial/by-id"), QStringLiteral("/tty"), QStringLiteral("/lock")})
            ::chmod(QFile::encodeName(m_root.path() + folder).constData(), 0755);
    }
    PortPlaces places() const { return {dev(), m_root.filePath("tty"), m_root.filePath("lock")}; }
    QString dev() const { return m_root.filePath("dev"); }
    QString lockFolder() const { return m_root.filePath("lock"); }

    bool link(const QString& target, const QString& name) const
    {
        return QFile::link(target, dev() + QLatin1Char('/') + name);
    }
    // A ttyS entry in the kernel's terminal list: a UART of `type`, 0 for none.
    bool uart(const QString& name, const char* type) const
    {
        const QString folder = m_root.filePath("tty/" + name);
        QFile file(folder + "/type");
        return QDir().mkpath(folder + "/device") && file.open(QIODevice::WriteOnly) && file.write(type) > 0;
    }
    bool console(const char* names) const
    {
        QDir().mkpath(m_root.filePath("tty/console"));
        QFile file(m_root.filePath("tty/console/active"));
        return file.open(QIODevice::WriteOnly) && file.write(names) > 0;
    }
    // A UUCP lock of a running process, as minicom writes it.
    bool lock(const QString& name, qint64 pid) const
    {
        QFile file(lockFolder() + "/LCK.." + name);
        const bool written =
            file.open(QIODevice::WriteOnly) && file.write(QStringLiteral("%1\n").arg(pid, 10).toLatin1()) > 0;
        file.setPermissions(file.permissions() | QFileDevice::ReadOther);
        return written;
    }

private:
    QTemporaryDir m_root;
};

bool MakeReadableByAll(const QString& device)
{
    return ::chmod(QFile::encodeName(device).constData(), 0666) == 0;
}

// Runs the finder as user nobody; the lines it printed, or the reason it could not.
std::optional<QStringList> FindAsNobody(const PortPlaces& places, QString* whyNot)
{
    const passwd* nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || !nobody || setpriv.isEmpty()) {
        *whyNot = QStringLiteral("needs root, user nobody and setpriv to run as an unprivileged user");
        return std::nullopt;
    }
    const QStringList asNobody{"--reuid", QString::number(nobody->pw_uid), "--regid",
                               QString::number(nobody->pw_gid), "--clear-groups"};
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPlacesVariable),
                       QStringList{places.devices, places.terminals, places.locks}.join('|'));
    child.setProcessEnvironment(environment);
    child.start(setpriv, asNobody + QStringList{QCoreApplication::applicationFilePath(),
                                                QStringLiteral("--gtest_filter=") + kChildTest,
                                                "--gtest_also_run_disabled_tests"});
    child.waitForFinished(60000);
    QStringList found;
    for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n'))
        if (line.startsWith("FOUND ")) found << line.mid(6);
    if (found.isEmpty() || found.last() != "end") {
        *whyNot = QStringLiteral("the child run as nobody told nothing: %1")
                      .arg(QString::fromLocal8Bit(child.readAllStandardError()));
        return std::nullopt;
    }
    found.removeLast();
    return found;
}

// Two simulators, a silent terminal, one locked by a running program, one
// only group dialout may open, the console and an empty ttyS place: the list
// says what each is, and the lock's and the refused terminal are never
// written to.
TEST(PortFinder, ListsEveryPortWithWhatItIs)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the devices are made for user nobody";
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "this system has no group dialout";
    UpsSimProcess online1000{{"--baud", "0"}};
    UpsSimProcess online3000{{"--baud", "0"}};
    ASSERT_TRUE(online1000.isRunning()) << online1000.lastError().toStdString();
    ASSERT_TRUE(online3000.isRunning()) << online3000.lastError().toStdString();
    ASSERT_TRUE(online3000.command("set vDM Online3000")) << online3000.lastError().toStdString();
    SilentTerminal silent;
    SilentTerminal locked;
    SilentTerminal refused;
    ASSERT_FALSE(silent.path().isEmpty() || locked.path().isEmpty() || refused.path().isEmpty());
    for (const QString& device :
         {online1000.devicePath(), online3000.devicePath(), silent.path(), locked.path()})
        ASSERT_TRUE(MakeReadableByAll(device)) << device.toStdString();
    const QByteArray refusedPath = QFile::encodeName(refused.path());
    ASSERT_EQ(::chown(refusedPath.constData(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(refusedPath.constData(), 0660), 0);

    QProcess holder; // the program whose lock keeps ttyUSB2
    holder.start("sleep", {"60"});
    ASSERT_TRUE(holder.waitForStarted());
    const qint64 holderPid = holder.processId();

    const Places places;
    const QString byId = "usb-Kavrin_Online_1000_KV12345-if00-port0";
    ASSERT_TRUE(places.link(online1000.devicePath(), "serial/by-id/" + byId));
    ASSERT_TRUE(places.link(online1000.devicePath(), "ttyUSB0"));
    ASSERT_TRUE(places.link(online1000.devicePath(), "ups"));
    ASSERT_TRUE(places.link(silent.path(), "ttyUSB1"));
    ASSERT_TRUE(places.link(locked.path(), "ttyUSB2"));
    ASSERT_TRUE(places.link(refused.path(), "ttyUSB3"));
    ASSERT_TRUE(places.link(online3000.devicePath(), "ttyACM0"));
    ASSERT_TRUE(places.link("/dev/null", "ttyS0"));
    ASSERT_TRUE(places.link("/dev/null", "ttyS1"));
    ASSERT_TRUE(places.uart("ttyS0", "4"));
    ASSERT_TRUE(places.uart("ttyS1", "0"));
    ASSERT_TRUE(places.console("tty0 ttyS0"));
    ASSERT_TRUE(places.lock("ttyUSB2", holderPid));

    QString whyNot;
    const std::optional<QStringList> found = FindAsNobody(places.places(), &whyNot);
    holder.kill();
    holder.waitForFinished();
    ASSERT_TRUE(found) << whyNot.toStdString();

    const QString dev = places.dev();
    const QStringList expected{
        dev + "/serial/by-id/" + byId +
            " (ttyUSB0): Kavrin UPS, protocol 4.06 3.00, model Kavrin Online 1000",
        dev + "/ttyUSB1: no answer",
        dev + QStringLiteral("/ttyUSB2: in use by process %1 (sleep)").arg(holderPid),
        dev + "/ttyUSB3: permission denied (join group dialout)",
        dev + "/ttyACM0: Kavrin UPS, protocol 4.06 3.00, model Online3000",
        dev + "/ttyS0: the system console, not probed",
        "Put this in KavrinUPS.ini:",
        "[COMM]",
        "Port=ups",
        "2 Kavrin UPSes answered; this is the first.",
    };
    EXPECT_EQ(found->join('\n').toStdString(), expected.join('\n').toStdString());

    EXPECT_EQ(silent.received(), QByteArray("?\r")) << "the silent terminal was asked once";
    EXPECT_TRUE(locked.received().isEmpty()) << "the locked terminal was written to";
    EXPECT_TRUE(refused.received().isEmpty());
    // Every probe took its lock and gave it back; the other program's stays.
    EXPECT_EQ(QDir(places.lockFolder()).entryList(QDir::Files), QStringList{"LCK..ttyUSB2"});
    for (const QString& device : {online1000.devicePath(), online3000.devicePath(), silent.path()})
        EXPECT_FALSE(QFileInfo::exists(PortLockFile(device).path())) << device.toStdString();
}

// The port the program watches the UPS on is never probed; a device that
// answers in another protocol is named as such, with what it said.
TEST(PortFinder, SkipsTheProgramsOwnPortAndNamesAStranger)
{
    UpsSimProcess own{{"--baud", "0", "--trace"}};
    UpsSimProcess stranger{{"--baud", "0"}};
    ASSERT_TRUE(own.isRunning()) << own.lastError().toStdString();
    ASSERT_TRUE(stranger.isRunning()) << stranger.lastError().toStdString();
    ASSERT_TRUE(stranger.command("version 9.99 1.00")) << stranger.lastError().toStdString();
    const Places places;
    ASSERT_TRUE(places.link(own.devicePath(), "ttyUSB0"));
    ASSERT_TRUE(places.link(stranger.devicePath(), "ttyUSB1"));

    PortFinder finder = FinderIn(places.places());
    finder.setOwnPort(own.devicePath());
    const QString dev = places.dev();
    const QStringList expected{
        dev + "/ttyUSB0: the port this program watches the UPS on, not probed (disconnect first)",
        dev + "/ttyUSB1: answers, but not as a Kavrin UPS (version reply \"9.99 1.00\")",
        "No Kavrin UPS answered.",
    };
    EXPECT_EQ(FindAllLines(finder).join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_TRUE(own.receivedCommands().isEmpty()) << own.receivedCommands().join(' ').toStdString();
}

// The name the INI file gets: a short stable one when there is one, else
// the kernel's, with a word on what may change.
struct ChoiceCase {
    const char* name;
    FoundPort port;
    const char* setting;
    const char* note; // empty: none
};
void PrintTo(const ChoiceCase& row, std::ostream* out) { *out << row.name; }

const char* const kMayChange =
    "ttyUSB0 is the kernel's name for the adapter: it may change with the order in which adapters are "
    "plugged in. A udev rule giving it a short name of its own keeps it (README, \"Finding the UPS\").";

const ChoiceCase kChoiceCases[] = {
    {"ShortestStableName",
     {"ttyUSB0", "/dev/ttyUSB0", {"serial/by-id/usb-X-if00", "kavrin_ups", "ups"}},
     "ups",
     ""},
    {"ByIdTooLong", {"ttyUSB0", "/dev/ttyUSB0", {"serial/by-id/usb-X-if00"}}, "ttyUSB0", kMayChange},
    {"StableNameOfElevenCharacters", {"ttyUSB0", "/dev/ttyUSB0", {"kavrin_upsB"}}, "ttyUSB0", kMayChange},
    {"BuiltInPortKeepsItsName", {"ttyS1", "/dev/ttyS1", {}}, "ttyS1", ""},
    {"NoNameFits",
     {"ttyUSB1000000", "/dev/ttyUSB1000000", {}},
     "",
     "No name of /dev/ttyUSB1000000 fits the 10 characters of Port: give it a short one with a udev rule "
     "(README, \"Finding the UPS\")."},
};

class PortChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PortChoiceTest, NamesThePortForTheIniFile)
{
    const ChoiceCase& row = GetParam();
    const std::optional<PortChoice> choice =
        ChoosePort({PortReport{row.port, PortReport::Outcome::NoAnswer, {}},
                    PortReport{row.port, PortReport::Outcome::KavrinUps, {"4.06 3.00", "X"}}});
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->port.toStdString(), row.setting);
    EXPECT_EQ(choice->note.toStdString(), row.note);
}

INSTANTIATE_TEST_SUITE_P(Names, PortChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// What a device says is shown as it is, never read as a place holder.
TEST(PortReportText, TakesTheDevicesWordsLiterally)
{
    const PortReport report{
        {"ttyUSB0", "/dev/ttyUSB0", {}}, PortReport::Outcome::KavrinUps, {"4.06", "%2 %1"}};
    EXPECT_EQ(ReportText(report).toStdString(), "Kavrin UPS, protocol 4.06, model %2 %1");
}

} // namespace
