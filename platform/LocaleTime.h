#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

// The regional "long time" as the event log writes it: hour, separator, two-digit
// minutes, separator, two-digit seconds, and for a 12-hour clock the AM/PM
// designator before or after the time with one blank. Never a date or a time
// zone, whatever the locale's own pattern holds besides.
class LongTimeFormat {
public:
    enum class DesignatorPosition { After, Before };

    // The parts are read from strftime patterns (the C library's T_FMT and, where
    // T_FMT says "%r", T_FMT_AMPM) and the locale's AM and PM texts.
    static LongTimeFormat fromPatterns(const QByteArray& timeFormat, const QByteArray& timeFormatAmPm,
                                       const QString& am, const QString& pm);
    // The same from the C library's current LC_TIME locale.
    static LongTimeFormat current();

    QString format(const QTime& time) const;

    bool twelveHour() const { return m_twelveHour; }
    bool leadingZero() const { return m_leadingZero; }
    QString separator() const { return m_separator; }
    DesignatorPosition designatorPosition() const { return m_designatorPosition; }

private:
    bool m_twelveHour = false;
    bool m_leadingZero = true;
    QString m_separator = QStringLiteral(":");
    DesignatorPosition m_designatorPosition = DesignatorPosition::After;
    QString m_am;
    QString m_pm;
};
