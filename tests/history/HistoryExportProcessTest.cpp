// kavrinupsd --export-history: the same CSV on standard output, and a clear
// refusal of what it cannot export.
#include "HistoryFixture.h"

#include <QDir>
#include <QProcess>

namespace {

// Runs the real program as a child process on the history file the fixture has just written, and
// checks its exit status, standard output and standard error. Each test first records polls and
// then closes the history, so the child finds a finished file. One test narrows the export by
// date, the other expects a refusal with status 1 and a message.
class HistoryExportProcess : public HistoryFixture {
protected:
    struct Run {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    Run run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child alone; the test's own process keeps its zone and locale.
        env.insert(QStringLiteral("TZ"), QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KAVRINUPSD_PATH), QStringList{"--folder", dir.path()} + arguments);
        EXPECT_TRUE(process.waitForFinished(10000));
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }
};

TEST_F(HistoryExportProcess, WritesTheOutagesOfARangeAsCsv)
{
    // 15:00:01 and, a day later, 15:00:01 local time.
    poll(onBattery(90, 30));
    poll(onMains(), 30 * kSecond);
    // The mains came back at 15:00:31, so 30 s less than a day leads to 15:00:01 again.
    poll(onBattery(50, 10), 24 * 3600 * kSecond - 30 * kSecond);
    poll(onMains(), 60 * kSecond);
    history.reset(); // the service may run meanwhile; here it has ended

    const QByteArray header =
        "start,end,duration_s,lowest_charge,lowest_runtime,power_off_by,power_off_accepted,ended\n";
    const QByteArray first = "2026-12-14T15:00:01+01:00,2026-12-14T15:00:31+01:00,30,90,30,,,Mains back\n";
    const QByteArray second = "2026-12-15T15:00:01+01:00,2026-12-15T15:01:01+01:00,60,50,10,,,Mains back\n";
    struct Case {
        QStringList range;
        QByteArray rows;
    };
    // An outage belongs to the range by its start: the first one lasts until 15:00:31, yet a range
    // from 15:00:02 leaves it out. Dates alone are taken in local time.
    const Case cases[] = {
        {{}, first + second},
        {{"--since", "2026-12-15"}, second},
        {{"--until", "2026-12-14"}, first}, // a date alone: up to that day's end
        {{"--since", "2026-12-14T15:00:02+01:00"}, second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.join(' ').toStdString());
        const Run r = run(QStringList{"--export-history", "outages"} + c.range);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, header + c.rows);
    }
}

TEST_F(HistoryExportProcess, RefusesWhatItCannotExport)
{
    // Makes a history file first, so that the refusals in the table are due to the arguments and
    // not to a missing file.
    poll(onMains());
    history.reset();
    struct Case {
        QStringList arguments;
        const char* said;
    };
    const Case cases[] = {
        {{"--export-history", "everything"}, "takes readings or outages"},
        {{"--export-history", "readings", "--since", "yesterday"}, "'yesterday' is no date"},
        {{"--since", "2026-12-01"}, "goes with --export-history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const Run r = run(c.arguments);
        EXPECT_EQ(r.status, 1);
        // Standard output stays empty on a refusal, so a redirected export holds no message in
        // place of rows.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
    }
    // With the file gone, valid arguments are refused too, instead of giving a header without
    // rows.
    QDir(dir.path()).remove(QStringLiteral("history.sqlite"));
    const Run none = run({"--export-history", "readings"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains("no power history in")) << none.err.toStdString();
}

} // namespace
