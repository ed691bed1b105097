#pragma once

#include "platform/LocaleTime.h"

#include <QObject>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

// The event log: every entry is appended to the log file first and shown in the
// log pane (through appended()) only once the file holds it. The file is opened
// and closed within each entry, so other programs may read or rotate it freely.
class EventLog : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QTime()>;

    explicit EventLog(QObject* parent = nullptr);

    // Used unchanged; a relative name resolves against the working directory.
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // Tests pin the time and its layout; by default the wall clock and the
    // locale's long time format, read anew for each entry.
    void setClock(Clock clock);
    void setTimeFormat(const LongTimeFormat& format) { m_timeFormat = format; }

    // Appends "<time of day>: <message>" and CR LF to the file, then emits the
    // line. Throws FileError (naming the file and the system's reason) when the
    // file cannot be opened, written or closed; the pane then gets nothing.
    void Append(const QString& message);
    // The line of the last entry, written or not: a caller that cannot write
    // the file can still show it.
    const QString& LastLine() const { return m_lastLine; }

signals:
    void appended(const QString& line);

private:
    QString m_fileName = QStringLiteral("eventlog.txt");
    Clock m_clock;
    std::optional<LongTimeFormat> m_timeFormat;
    QString m_lastLine;
};
