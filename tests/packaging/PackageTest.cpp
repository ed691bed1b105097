// The Debian package as it leaves the build: unpacked with dpkg-deb into a
// temporary folder, its files where its unit and its desktop entry say they
// are, its unit accepted by systemd's own checks, and its programs run from
// the unpacked tree against each other.
#include "core/InstanceLock.h"
#include "records/ConfigFile.h"
#include "support/Files.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"
#include "upslink/PortLockFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kDebFile = QStringLiteral(KAVRIN_DEB_FILE);
const QString kUnitName = QStringLiteral("kavrinups.service");

struct Ended {
    int status; // -1: did not start, crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

Ended runToEnd(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, process.readAllStandardOutput(),
                process.readAllStandardError() + process.errorString().toLocal8Bit()};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The values of `key` in a unit file or a desktop entry (both are key=value
// lines under [Section] headers; "#" starts a comment).
QStringList valuesOf(const QByteArray& text, const QString& key)
{
    QStringList values;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(key + QLatin1Char('='))) values << line.mid(key.size() + 1);
    }
    return values;
}

QString firstWord(const QString& commandLine) { return commandLine.section(QLatin1Char(' '), 0, 0); }

// Where systemd looks for system units: its own list where the tool is there.
QStringList systemUnitFolders()
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (!analyze.isEmpty()) {
        const Ended listed = runToEnd(analyze, {"--system", "unit-paths"});
        if (listed.status == 0) return QString::fromUtf8(listed.out).split('\n', Qt::SkipEmptyParts);
    }
    return {"/etc/systemd/system", "/usr/local/lib/systemd/system", "/lib/systemd/system",
            "/usr/lib/systemd/system"};
}

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_skip.clear();
        s_problem.clear();
        if (const QString missing = QStringLiteral(KAVRIN_DEB_MISSING); !missing.isEmpty()) {
            s_skip = "no package was built: " + missing;
            return;
        }
        const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
        if (dpkgDeb.isEmpty()) {
            s_skip = QStringLiteral("dpkg-deb is not installed (Debian's dpkg package)");
            return;
        }
        s_tree = std::make_unique<QTemporaryDir>();
        const QString root = s_tree->filePath(QStringLiteral("root"));
        const QString control = s_tree->filePath(QStringLiteral("DEBIAN"));
        for (const QStringList& arguments :
             {QStringList{"-x", kDebFile, root}, QStringList{"-e", kDebFile, control}}) {
            const Ended unpacked = runToEnd(dpkgDeb, arguments);
            if (unpacked.status != 0) {
                s_problem =
                    "dpkg-deb " + arguments.join(' ') + " failed: " + QString::fromLocal8Bit(unpacked.err);
                return;
            }
        }
    }

    static void TearDownTestSuite() { s_tree.reset(); }

    void SetUp() override
    {
        if (!s_skip.isEmpty()) GTEST_SKIP() << s_skip.toStdString();
        ASSERT_TRUE(s_problem.isEmpty()) << s_problem.toStdString();
    }

    // An absolute path of the installed system inside the unpacked package.
    static QString inPackage(const QString& path) { return s_tree->filePath(QStringLiteral("root")) + path; }

    // Every file of the package, as absolute paths of the installed system.
    static QStringList packagedFiles()
    {
        const QString root = s_tree->filePath(QStringLiteral("root"));
        QStringList files;
        for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next().mid(root.size());
        return files;
    }

    static QString unitPath()
    {
        for (const QString& file : packagedFiles())
            if (QFileInfo(file).fileName() == kUnitName) return file;
        return {};
    }

    static QString controlField(const QString& name)
    {
        for (const QString& line :
             QString::fromUtf8(readFile(s_tree->filePath("DEBIAN/control"))).split('\n'))
            if (line.startsWith(name + QStringLiteral(": "))) return line.mid(name.size() + 2);
        return {};
    }

    static inline std::unique_ptr<QTemporaryDir> s_tree;
    static inline QString s_skip;
    static inline QString s_problem;
};

TEST_F(Package, HoldsWhatItsUnitAndDesktopEntryNameWhereTheyNameIt)
{
    const QString unit = unitPath();
    ASSERT_FALSE(unit.isEmpty()) << packagedFiles().join(' ').toStdString();
    EXPECT_TRUE(systemUnitFolders().contains(QFileInfo(unit).path())) << unit.toStdString();
    const QByteArray unitText = readFile(inPackage(unit));

    const QStringList execStart = valuesOf(unitText, "ExecStart");
    ASSERT_EQ(execStart.size(), 1);
    const QStringList stateDirectory = valuesOf(unitText, "StateDirectory");
    ASSERT_EQ(stateDirectory.size(), 1);
    // The folder the program is given is the one systemd makes for it.
    EXPECT_TRUE(execStart.first().endsWith(" --folder /var/lib/" + stateDirectory.first()))
        << execStart.first().toStdString();

    const QByteArray entry = readFile(inPackage("/usr/share/applications/kavrinups.desktop"));
    ASSERT_FALSE(entry.isEmpty());
    const QString exec = firstWord(valuesOf(entry, "Exec").value(0));
    const QString icon = valuesOf(entry, "Icon").value(0);
    ASSERT_FALSE(exec.isEmpty());
    ASSERT_FALSE(icon.isEmpty());

    const QString documentation = valuesOf(unitText, "Documentation").value(0);
    ASSERT_TRUE(documentation.startsWith("file://")) << documentation.toStdString();

    struct Named {
        const char* what;
        QString path; // in the installed system
        bool program;
    };
    const Named named[] = {
        {"the unit's ExecStart", firstWord(execStart.first()), true},
        {"the unit's Documentation", documentation.mid(7), false},
        // A desktop entry's bare Exec is looked up in PATH: the package's is /usr/bin.
        {"the desktop entry's Exec", exec.startsWith('/') ? exec : "/usr/bin/" + exec, true},
        {"the desktop entry's Icon", "/usr/share/icons/hicolor/scalable/apps/" + icon + ".svg", false},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.what);
        const QFileInfo file(inPackage(n.path));
        EXPECT_TRUE(file.isFile()) << n.path.toStdString();
        EXPECT_EQ(file.isExecutable(), n.program) << n.path.toStdString();
    }
}

TEST_F(Package, CarriesItsDocumentsAndASampleTheProgramReads)
{
    const QString doc = QStringLiteral("/usr/share/doc/kavrinups/");
    EXPECT_TRUE(readFile(inPackage(doc + "README.md")).contains("\n## Running as a service\n"));
    // The scenario is the one the README's dry run of the service names.
    for (const char* name : {"copyright", "changelog.gz", "examples/mains-failure.txt"})
        EXPECT_TRUE(QFileInfo(inPackage(doc + name)).isFile()) << name;

    const QString sample = inPackage(doc + "examples/KavrinUPS.ini");
    const QByteArray bytes = readFile(sample);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n")) << "every line ends in CR LF";
    const ConfigValues values = ConfigRead(sample);
    EXPECT_NE(values.settings.Port, ConfigDefaults().settings.Port) << "the sample names a port";
    // Shown commented out: a sample copied as it is never replaces the power-off.
    EXPECT_TRUE(bytes.contains("\r\n;PowerOffCommand="));
    EXPECT_TRUE(values.powerOffCommand.isEmpty());
}

// lintian as Debian's archive runs it finds nothing to warn of: among
// others, every program has its manual page, compressed where man looks.
TEST_F(Package, LintianFindsNothingToWarnOf)
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty()) GTEST_SKIP() << "lintian is not installed (Debian's lintian package)";
    const Ended checked = runToEnd(lintian, {kDebFile});
    ASSERT_NE(checked.status, -1) << checked.err.toStdString();
    QStringList tags;
    for (const QByteArray& line : checked.out.split('\n'))
        if (line.startsWith("E: ") || line.startsWith("W: ")) tags << QString::fromUtf8(line);
    EXPECT_TRUE(tags.isEmpty()) << tags.join('\n').toStdString();
    const QStringList files = packagedFiles();
    for (const char* page : {"man1/kavrinups.1.gz", "man8/kavrinupsd.8.gz", "man1/upssim.1.gz"})
        EXPECT_TRUE(files.contains(QStringLiteral("/usr/share/man/") + page)) << page;
    EXPECT_TRUE(files.contains("/usr/share/metainfo/org.example.kavrinups.metainfo.xml"));
}

TEST_F(Package, DependsOnWhatItLinksAndEnablesNothing)
{
    EXPECT_EQ(controlField("Package"), "kavrinups");
    EXPECT_EQ(controlField("Version"), PROJECT_VERSION);
    // Computed from the binaries: no list in the build names these.
    const QString depends = controlField("Depends");
    for (const char* library : {"libqt6core6", "libqt6serialport6", "libqt6widgets6", "libc6"})
        EXPECT_TRUE(depends.contains(library)) << library << " in " << depends.toStdString();

    // No maintainer script enables or starts the unit, and no link under
    // /etc does it either: the administrator enables it once Port= is set.
    QStringList control = QDir(s_tree->filePath("DEBIAN")).entryList(QDir::Files);
    control.sort();
    EXPECT_EQ(control, (QStringList{"control", "md5sums"}));
    for (const QString& file : packagedFiles()) EXPECT_FALSE(file.startsWith("/etc/")) << file.toStdString();
}

TEST_F(Package, UnpackedDaemonTellsItsVersionAndPollsTheUnpackedSimulator)
{
    const QString daemon = inPackage("/usr/bin/kavrinupsd");
    const Ended version = runToEnd(daemon, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QByteArray("kavrinupsd " PROJECT_VERSION "\n"));

    UpsSimProcess sim({"--baud", "0"}, inPackage("/usr/bin/upssim"));
    ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath("KavrinUPS.ini"),
              "[COMM]\r\nPort=" + sim.portName().toLatin1() + "\r\nExtraDelay=20\r\n");

    QProcess process;
    process.start(daemon, {"--folder", folder.path()});
    ASSERT_TRUE(process.waitForStarted(5000));
    const auto eventLog = [&] { return readFile(folder.filePath("eventlog.txt")); };
    const auto statusLines = [&] { return readFile(folder.filePath("statuslog.csv")).count("\r\n"); };
    const bool polled =
        WaitFor([&] { return eventLog().contains(": Program started\r\n") && statusLines() == 23; }, 15000);
    process.terminate();
    const bool ended = process.waitForFinished(15000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    ASSERT_TRUE(polled) << process.readAllStandardOutput().toStdString()
                        << process.readAllStandardError().toStdString();
    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(eventLog().endsWith(": Program Exit\r\n")) << eventLog().toStdString();
    EXPECT_FALSE(QFile::exists(PortLockFile(sim.devicePath()).path()));
    EXPECT_FALSE(QFile::exists(InstanceLock::LockFilePath(folder.path())));
}

// systemd's own checks of the unit, run on a copy whose ExecStart leads into
// the unpacked package: verify wants the program to exist.
TEST_F(Package, SystemdAcceptsTheUnitAndRatesItsExposureAtMostThree)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed (Debian's systemd package)";
    const QString unit = unitPath();
    ASSERT_FALSE(unit.isEmpty());
    const QByteArray text = readFile(inPackage(unit));
    const QString program = firstWord(valuesOf(text, "ExecStart").value(0));
    ASSERT_FALSE(program.isEmpty());

    QTemporaryDir copies;
    ASSERT_TRUE(copies.isValid());
    const auto copyLeadingTo = [&](const QString& name, const QString& target) {
        QDir().mkpath(copies.filePath(name));
        const QString path = copies.filePath(name + "/" + kUnitName);
        writeFile(path,
                  QByteArray(text).replace("ExecStart=" + program.toUtf8(), "ExecStart=" + target.toUtf8()));
        return path;
    };
    struct Check {
        const char* what;
        QStringList arguments;
        bool accepted;
    };
    const QString packaged = copyLeadingTo("packaged", inPackage(program));
    const Check checks[] = {
        {"verify", {"verify", packaged}, true},
        // verify does look at ExecStart, so the check above means something.
        {"verify with a missing program",
         {"verify", copyLeadingTo("missing", inPackage(program) + ".missing")},
         false},
        {"security", {"security", "--offline=true", "--threshold=30", packaged}, true},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.what);
        const Ended checked = runToEnd(analyze, c.arguments);
        ASSERT_NE(checked.status, -1) << checked.err.toStdString();
        EXPECT_EQ(checked.status == 0, c.accepted) << checked.out.toStdString() << checked.err.toStdString();
    }
}

} // namespace
