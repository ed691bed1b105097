#pragma once

#include "history/PowerHistory.h"
#include "upsstate/StatusCodes.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>

// A power history in a temporary folder on clocks of the test's own, with
// what it reports collected.
class HistoryFixture : public ::testing::Test {
protected:
    static constexpr qint64 kSecond = 1000;
    // 2026-12-14 14:00:00 UTC
    static constexpr qint64 kStart = 1'797'256'800'000;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        restart();
    }

    QString path() const { return dir.filePath(QStringLiteral("history.sqlite")); }

    // A new program on the same file, as after a kill: nothing of the old one is left.
    void restart(const QString& file = {})
    {
        history.reset();
        history = std::make_unique<PowerHistory>(
            file.isEmpty() ? path() : file, [this] { return now + setAhead; }, [this] { return now; });
        history->store().setReports({[this](const QString& line) { problems << line; },
                                     [this](const QString& line) { notes << line; }});
    }

    static TUpsReadings onMains(int charge = 100)
    {
        TUpsReadings r;
        r.InputVoltage = 230;
        r.OutputVoltage = 229;
        r.BatteryVoltage = Tenths{272};
        r.InputFrequency = Tenths{500};
        r.BatteryCharge = charge;
        r.BatteryRuntime = 40;
        r.OutputStatus = kOutputOnLine;
        r.EventCode = kEventNormal;
        return r;
    }

    static TUpsReadings onBattery(int charge, int runtime)
    {
        TUpsReadings r = onMains(charge);
        r.InputVoltage = 0;
        r.BatteryRuntime = runtime;
        r.OutputStatus = kOutputOnBattery;
        r.EventCode = kEventInputOkOnBattery;
        return r;
    }

    void poll(const TUpsReadings& r, qint64 after = kSecond)
    {
        now += after;
        history->polled(r);
    }

    // One column of the file for a query, read on a connection of the test's own.
    QVariantList column(const QString& query)
    {
        QVariantList values;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
            db.setDatabaseName(path());
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(query)) << query.toStdString();
            while (q.next()) values << q.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
        return values;
    }

    QTemporaryDir dir;
    qint64 now = kStart; // the true time, and the steady clock's
    qint64 setAhead = 0; // how far the computer's wall clock is set from the true time
    QStringList problems;
    QStringList notes;
    std::unique_ptr<PowerHistory> history;
};
