/*
 * Checks the event log by comparing the exact bytes of its file and the lines its signal delivers.
 * Each test gets its own temporary folder, log and pane list; SetUp joins them through
 * PinEventLog, so every stamp is 14:05:09 and the expected text can be a literal. The tests write
 * through Append and read the file back undecoded, because the encoding and the CRLF line ends are
 * part of what is checked.
 */
#include "records/EventLog.h"
#include "records/PinnedEventLog.h"

#include "platform/FileError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper only: after a failed open the test is marked failed but
// still runs on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An event log pinned to 14:05:09 in a 24-hour colon locale, with the pane's
// lines collected.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        PinEventLog(m_log, path("eventlog.txt"), m_pane);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Members are destroyed in reverse order, so the folder outlives the log that writes into it.
    QTemporaryDir m_dir;
    EventLog m_log;
    QStringList m_pane;
};

TEST_F(EventLogTest, CreatesTheFileThenAppends)
{
    m_log.Append(QStringLiteral("Program started"));
    m_log.Append(QStringLiteral("Connecting /dev/ttyS0"));

    EXPECT_EQ(readAll(path("eventlog.txt")),
              QByteArray("14:05:09: Program started\r\n14:05:09: Connecting /dev/ttyS0\r\n"));
    EXPECT_EQ(m_pane, QStringList({"14:05:09: Program started", "14:05:09: Connecting /dev/ttyS0"}));
}

TEST_F(EventLogTest, ForeignContentIsKeptAndContinued)
{
    // Another program left a line without its end: the entry continues it.
    writeAll(path("eventlog.txt"), QByteArray("written elsewhere\xB0"));
    m_log.Append(QStringLiteral("Program Exit"));
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, \xB0
    // would swallow the 1 of the time.
    EXPECT_EQ(readAll(path("eventlog.txt")), QByteArray("written elsewhere\xB0"
                                                        "14:05:09: Program Exit\r\n"));
}

TEST_F(EventLogTest, EmptyMessageStillWritesTimeAndSeparator)
{
    m_log.Append(QString());
    EXPECT_EQ(readAll(path("eventlog.txt")), QByteArray("14:05:09: \r\n"));
    EXPECT_EQ(m_pane, QStringList({"14:05:09: "}));
}

TEST_F(EventLogTest, FileIsWindows1252WhilePaneKeepsTheText)
{
    // Windows-1252 has the degree sign as 0xB0 and the en dash as 0x96 but no capital omega, which
    // becomes a question mark in the file.
    const QString message = QStringLiteral("Temperatur 30\u00B0C \u2013 \u03A9");
    m_log.Append(message);
    EXPECT_EQ(readAll(path("eventlog.txt")), QByteArray("14:05:09: Temperatur 30\xB0"
                                                        "C \x96 ?\r\n"));
    EXPECT_EQ(m_pane, QStringList({"14:05:09: " + message}));
}

TEST_F(EventLogTest, RelativeNameResolvesAgainstTheWorkingDirectory)
{
    // The working directory belongs to the whole process, so it is put back before the check,
    // ahead of any later test.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    m_log.setFileName(QStringLiteral("relative.txt"));
    m_log.Append(QStringLiteral("here"));
    QDir::setCurrent(previous);
    EXPECT_EQ(readAll(path("relative.txt")), QByteArray("14:05:09: here\r\n"));
}

TEST_F(EventLogTest, UnwritableFileRaisesAndLeavesThePaneAlone)
{
    writeAll(path("plainfile"), "x");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    const struct {
        const char* name;
        QString fileName;
    } cases[] = {
        {"folder missing", path("missing/eventlog.txt")},
        {"folder is a file", path("plainfile/eventlog.txt")},
        {"name is a folder", path("folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.setFileName(c.fileName);
        try {
            m_log.Append(QStringLiteral("lost"));
            ADD_FAILURE() << "no FileError";
        } catch (const FileError& e) {
            EXPECT_EQ(e.fileName(), c.fileName);
            EXPECT_TRUE(QString::fromStdString(e.what()).contains(c.fileName)) << e.what();
        }
    }
    // Checked once after the loop, so it covers all three failed appends.
    EXPECT_TRUE(m_pane.isEmpty());
    EXPECT_EQ(readAll(path("plainfile")), QByteArray("x"));

    // The log works again as soon as the name does.
    m_log.setFileName(path("eventlog.txt"));
    m_log.Append(QStringLiteral("back"));
    EXPECT_EQ(m_pane, QStringList({"14:05:09: back"}));
}

} // namespace
