// The real program in a folder of its own with its INI file, on the offscreen
// platform, against upssim: start-up, polls into the status file, an event
// into the event log.
#include "support/Files.h"
#include "support/UpsSimProcess.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ProgramEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning()) << sim.lastError().toStdString();
        ASSERT_TRUE(dir.isValid());
        // The program keeps its INI, event log and status file beside itself.
        program = dir.filePath("kavrinups");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KAVRINUPS_PATH), program));
        QFile ini(dir.filePath("KavrinUPS.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[COMM]\r\nPort=" + sim.portName().toLatin1() + "\r\nExtraDelay=20\r\n");
    }

    void TearDown() override
    {
        // Ended as a service manager ends it, so the port and its lock are released.
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
        EXPECT_EQ(process.exitCode(), 0);
    }

    void startProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    UpsSimProcess sim{{"--baud", "0"}};
    QTemporaryDir dir;
    QString program;
    QProcess process;
};

TEST_F(ProgramEndToEnd, StartsPollsAndLogsEvents)
{
    startProgram();
    const QString eventLog = dir.filePath("eventlog.txt");
    const QString statusFile = dir.filePath("statuslog.csv");
    ASSERT_TRUE(WaitFor([&] { return readFile(eventLog).contains(": Program started\r\n"); }, 10000));
    EXPECT_TRUE(readFile(eventLog).contains(": Connecting " + sim.portName().toLatin1() + "\r\n"));

    ASSERT_TRUE(WaitFor([&] { return readFile(statusFile).count("\r\n") == 23; }, 10000));
    const QByteArray status = readFile(statusFile);
    EXPECT_TRUE(status.startsWith("1;;Manufacturer;Kavrin\r\n"));
    EXPECT_TRUE(status.contains("2;;Model;Kavrin Online 1000\r\n"));
    EXPECT_TRUE(status.contains("6;;Current Event;Normal operation\r\n"));

    ASSERT_TRUE(sim.command("event 512"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return readFile(eventLog).contains(
                ": UPS Status changed from \"Normal operation\" to \"Input ok, On Battery\" !\r\n");
        },
        10000));
    EXPECT_TRUE(WaitFor(
        [&] { return readFile(statusFile).contains("6;;Current Event;Input ok, On Battery\r\n"); }, 10000));
    EXPECT_EQ(process.state(), QProcess::Running);
}

TEST_F(ProgramEndToEnd, WithoutAnAnsweringUpsItSaysErrorAndKeepsRunning)
{
    ASSERT_TRUE(sim.command("mute *"));
    startProgram();
    const QString eventLog = dir.filePath("eventlog.txt");
    ASSERT_TRUE(WaitFor([&] { return readFile(eventLog).contains(": Program started\r\n"); }, 15000));
    EXPECT_TRUE(readFile(eventLog).contains(": Unknown protocol or no Kavrin UPS connected!\r\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath("statuslog.csv"))); // no poll without a connection
    EXPECT_EQ(process.state(), QProcess::Running);
}

} // namespace
