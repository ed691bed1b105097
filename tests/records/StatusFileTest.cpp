/*
 * Checks the status file, which holds one snapshot of the UPS as numbered rows of unit, name and
 * value. Sample identity and readings go through WriteStatus, and the file is compared byte for
 * byte with kSampleFile, while StatusRows is called directly for the formatting of single values.
 * The failure tests expect a FileError and then look at the folder, since a failed write must
 * leave earlier content as it was. The decimal separator follows the C locale, so the fixture pins
 * LC_NUMERIC.
 */
#include "records/StatusFile.h"

#include "platform/FileError.h"
#include "platform/ScopedCLocale.h"
#include "records/EventLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <functional>

namespace {

// A file that cannot be opened reads as empty, so a missing file fails the comparisons with
// expected content instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The values carry edge cases: the U with umlaut must come out as the single byte 0xDC, and the
// semicolon in the serial number is written as it is, without quotes.
TUpsIdentity sampleIdentity()
{
    TUpsIdentity identity;
    identity.Manufacturer = QStringLiteral("Kavrin");
    identity.Model = QStringLiteral("KV-1000 \u00DC");
    identity.SerialNo = QStringLiteral("A1;B2");
    identity.Release = QStringLiteral("3.00");
    return identity;
}

// Together with sampleIdentity() this is the input behind kSampleFile; a value changed here must
// be changed there too, and the edge cases start from it as well.
TUpsReadings sampleReadings()
{
    TUpsReadings r;
    r.BadInputs = 3;
    r.InputVoltage = 230;
    r.InputPower = 120;
    r.InputRangeLow = 184;
    r.InputRangeHigh = 264;
    // Counts tenths, so 500 is written as 50.0 and the 6 below as 0.6.
    r.InputFrequency = Tenths{500};
    r.InputCurrent = Tenths{6};
    r.OutputStatus = 3;
    r.OutputVoltage = 229;
    r.OutputPower = 110;
    r.OutputLoad = 23;
    r.OutputFrequency = Tenths{499};
    r.OutputCurrent = Tenths{5};
    r.BatteryStatus = 2;
    r.BatteryRuntime = 35;
    r.BatteryCharge = 100;
    r.BatteryTemperature = 30;
    r.BatteryVoltage = Tenths{273};
    // An empty optional stands for a reading that failed; in tenths it is written as -0.1, in
    // whole numbers as -1.
    r.BatteryCurrent = std::nullopt;
    // In seconds: 450000 / 86400 is 5.208, which gives "5.21 Days".
    r.OperationTime = 450000;
    r.EventCode = 0;
    return r;
}

// The 23 rows in file order, each ending in CRLF. The numbers leave gaps between the groups, so a
// row's number is not its position. The literal is split after \xB0 because the C that follows is
// itself a hex digit and would become part of the escape.
const QByteArray kSampleFile = "1;;Manufacturer;Kavrin\r\n"
                               "2;;Model;KV-1000 \xDC\r\n"
                               "3;;Serial No.;A1;B2\r\n"
                               "4;;Release;3.00\r\n"
                               "5;;Operation Time;5.21 Days\r\n"
                               "6;;Current Event;Normal operation\r\n"
                               "10;;Bad Inputs;0003\r\n"
                               "11;hz;Input Frequency;50.0\r\n"
                               "12;V;Input Voltage;230\r\n"
                               "13;A;Input Current;0.6\r\n"
                               "14;W;Input Power;120\r\n"
                               "20;;Output Status;On Line\r\n"
                               "21;hz;Output Frequency;49.9\r\n"
                               "22;V;Output Voltage;229\r\n"
                               "23;A;Output Current;0.5\r\n"
                               "24;W;Output Power;110\r\n"
                               "25;%;Output Load;23\r\n"
                               "30;;Battery Status;Normal\r\n"
                               "31;min;Battery Runtime (apx.);35\r\n"
                               "32;V;Battery Voltage;27.3\r\n"
                               "33;A;Battery Current;-0.1\r\n"
                               "34;\xB0"
                               "C;Battery Temperature;30\r\n"
                               "35;%;Battery Capacity;100\r\n";

// A status file in a fresh folder.
class StatusFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Keeps the decimal point in the expected text whatever locale the tests run under; only the
    // comma test puts another locale on top.
    ScopedCLocale m_pointLocale{LC_NUMERIC, "C"};
    QTemporaryDir m_dir;
};

TEST_F(StatusFileTest, WholeFileForOneSnapshot)
{
    // A longer earlier snapshot must not leave a tail behind.
    TUpsIdentity longer = sampleIdentity();
    // 100 letters against the six of the sample make the first file 94 bytes longer, so an
    // overwrite without truncation would show.
    longer.Manufacturer = QString(100, u'M');
    WriteStatus(path("statuslog.csv"), longer, sampleReadings());

    WriteStatus(path("statuslog.csv"), sampleIdentity(), sampleReadings());
    EXPECT_EQ(readAll(path("statuslog.csv")), kSampleFile);
    // The folder must hold nothing but the status file, so a helper file left behind by the write
    // fails the test too.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"statuslog.csv"}));
}

TEST_F(StatusFileTest, DeviceTextCannotAddRows)
{
    // The identity comes from the UPS: a line break in it must not start a row.
    TUpsIdentity identity = sampleIdentity();
    // Each control character becomes one space: CR and LF give the two spaces before 99, and \x01
    // gives the one at the end.
    identity.Model = "Kavrin\r\n99;;Injected;row\x01";
    WriteStatus(path("statuslog.csv"), identity, sampleReadings());
    const QByteArray file = readAll(path("statuslog.csv"));
    // One line end for each of the 23 rows; a break let through from the model would make it 24.
    EXPECT_EQ(file.count("\r\n"), 23);
    EXPECT_TRUE(file.contains("\r\n2;;Model;Kavrin  99;;Injected;row \r\n")) << file.constData();
}

TEST(StatusRows, EdgeCases)
{
    // Each case changes one reading and names the row to look at. Days are rounded half up: 10800
    // s are exactly 0.125 days and give 0.13, where rounding to even would give 0.12. 1296 s are
    // 0.015 days, which a double holds as slightly less, so rounding the double itself would give
    // 0.01 instead of 0.02.
    const struct {
        const char* name;
        std::function<void(TUpsReadings&)> change;
        QChar separator;
        std::uint16_t row;
        const char* expected;
    } cases[] = {
        {"bad inputs padded", [](TUpsReadings& r) { r.BadInputs = 3; }, u'.', 10, "0003"},
        {"failed bad inputs", [](TUpsReadings& r) { r.BadInputs = std::nullopt; }, u'.', 10, "-0001"},
        {"one day", [](TUpsReadings& r) { r.OperationTime = 86400; }, u'.', 5, "1.00 Days"},
        {"one day, comma", [](TUpsReadings& r) { r.OperationTime = 86400; }, u',', 5, "1,00 Days"},
        {"exact tie rounds up", [](TUpsReadings& r) { r.OperationTime = 10800; }, u'.', 5, "0.13 Days"},
        {"tie below in binary rounds up", [](TUpsReadings& r) { r.OperationTime = 1296; }, u'.', 5,
         "0.02 Days"},
        {"failed operation time", [](TUpsReadings& r) { r.OperationTime = std::nullopt; }, u'.', 5,
         "0.00 Days"},
        {"lost event code", [](TUpsReadings& r) { r.EventCode = std::nullopt; }, u'.', 6,
         "N/A (lost communication)"},
        {"frequency, comma", [](TUpsReadings& r) { r.InputFrequency = Tenths{500}; }, u',', 11, "50,0"},
        {"failed tenths", [](TUpsReadings& r) { r.OutputCurrent = std::nullopt; }, u'.', 23, "-0.1"},
        {"failed integer", [](TUpsReadings& r) { r.BatteryTemperature = std::nullopt; }, u'.', 34, "-1"},
        {"unlisted status", [](TUpsReadings& r) { r.BatteryStatus = 7; }, u'.', 30, "Unknown (7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that no change carries over into the next one.
        TUpsReadings readings = sampleReadings();
        c.change(readings);
        const std::vector<StatusRowText> rows = StatusRows(sampleIdentity(), readings, c.separator);
        // Looks the row up by its number, since numbers and positions differ; the assertion below
        // keeps a missing row from being dereferenced.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&c](const StatusRowText& r) { return r.number == c.row; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->value, QString::fromLatin1(c.expected));
    }
}

TEST_F(StatusFileTest, UncreatableFileRaisesWithItsReasonAndTouchesNothing)
{
    {
        // The inner scope closes the file, so its bytes are written out before WriteStatus meets
        // it as a folder in the path.
        QFile blocker(path("plainfile"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("keep me");
    }
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    {
        QFile readOnly(path("readonly.csv"));
        ASSERT_TRUE(readOnly.open(QIODevice::WriteOnly));
        readOnly.write("frozen snapshot");
    }
    // Read-only for everyone, root included, who would otherwise pass the check.
    ASSERT_TRUE(QFile::setPermissions(path("readonly.csv"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const struct {
        const char* name;
        QString fileName;
    } cases[] = {
        {"folder missing", path("missing/statuslog.csv")},
        {"folder is a file", path("plainfile/statuslog.csv")},
        {"name is a folder", path("folder")},
        {"read-only file", path("readonly.csv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WriteStatus(c.fileName, sampleIdentity(), sampleReadings());
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.fileName(), c.fileName);
            // The system's reason follows the prefix and is left unchecked, as its wording may
            // vary.
            EXPECT_TRUE(
                QString::fromUtf8(e.what()).startsWith("Cannot write status file " + c.fileName + ": "))
                << e.what();
        }
    }
    EXPECT_EQ(readAll(path("plainfile")), QByteArray("keep me"));
    EXPECT_EQ(readAll(path("readonly.csv")), QByteArray("frozen snapshot"));
    // The target that is a folder must not have gained a file inside it either.
    EXPECT_TRUE(QDir(path("folder")).isEmpty());
}

// Lowers this process's file size limit so that writes fail as on a full disk
// (EFBIG instead of the SIGXFSZ that would end the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Ignored before the limit comes down, so that no write in between can meet the limit with
        // the default action, which ends the process.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_previous;
        // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can
        // raise the soft one again in the destructor.
        lowered.rlim_cur = bytes;
        // Kept as a flag rather than asserted, because a failure message printed here could itself
        // run into the limit.
        m_active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // The reverse of the constructor: the limit goes up first, while the signal is still
        // ignored.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_active = false;
};

TEST_F(StatusFileTest, FullDiskRaisesAndKeepsThePreviousSnapshot)
{
    WriteStatus(path("statuslog.csv"), sampleIdentity(), sampleReadings());
    TUpsReadings newer = sampleReadings();
    // The sample has 230 here, so the file comparison at the end can tell the old snapshot from
    // the newer one.
    newer.InputVoltage = 0;
    // Nothing may print while the limit holds: test output can go to a file too.
    bool limited = false;
    bool raised = false;
    {
        // 64 bytes are far less than the 23 rows need, so the write cannot complete. The block
        // ends the limit before the first check that may print.
        FileSizeLimit limit(64);
        limited = limit.active();
        try {
            WriteStatus(path("statuslog.csv"), sampleIdentity(), newer);
        } catch (const FileError&) {
            raised = true;
        }
    }
    // Without the lowered limit the write would simply succeed, so this is settled before the
    // results are judged.
    ASSERT_TRUE(limited);
    EXPECT_TRUE(raised);
    EXPECT_EQ(readAll(path("statuslog.csv")), kSampleFile);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"statuslog.csv"}));
}

TEST_F(StatusFileTest, CommaLocaleOfTheSystem)
{
    // Overrides the fixture's "C" locale and is destroyed before it, as a local of the test body.
    ScopedCLocale german(LC_NUMERIC, "de_DE.UTF-8");
    if (!german.active())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (apt-get install locales; "
                        "sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen; locale-gen)";
    TUpsReadings readings = sampleReadings();
    // Exactly one day, so the value has no rounding in it and only the separator is at stake.
    readings.OperationTime = 86400;
    WriteStatus(path("statuslog.csv"), sampleIdentity(), readings);
    const QByteArray file = readAll(path("statuslog.csv"));
    EXPECT_TRUE(file.contains("\r\n5;;Operation Time;1,00 Days\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("\r\n11;hz;Input Frequency;50,0\r\n")) << file.constData();
}

} // namespace
