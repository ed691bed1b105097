/*
 * Each entry is formatted once, remembered, turned into bytes and appended to a file opened for
 * that entry alone. A failed open, write or close throws through raise(), so the signal at the end
 * goes out only after an error-free close.
 */
#include "records/EventLog.h"

#include "platform/AnsiText.h"
#include "platform/FileError.h"

#include <QFile>

namespace {

[[noreturn]] void raise(const QFile& file, const char* step)
{
    throw FileError(file.fileName(), QStringLiteral("Cannot %1 event log %2: %3")
                                         .arg(QLatin1String(step), file.fileName(), file.errorString()));
}

} // namespace

EventLog::EventLog(QObject* parent) : QObject(parent), m_clock([] { return QTime::currentTime(); }) {}

void EventLog::setClock(Clock clock)
{
    // An empty function brings the wall clock back; calling it in Append would throw
    // std::bad_function_call.
    m_clock = clock ? std::move(clock) : Clock([] { return QTime::currentTime(); });
}

void EventLog::Append(const QString& message)
{
    const LongTimeFormat format = m_timeFormat ? *m_timeFormat : LongTimeFormat::current();
    // Stored before the file is touched, so it survives a throw below.
    m_lastLine = format.format(m_clock()) + QStringLiteral(": ") + message;
    const QString& line = m_lastLine;
    const QByteArray bytes = AnsiLine(line);

    // Unbuffered, so a full disk shows in write() and not only in close(); the
    // QFile destructor releases the descriptor on every early exit.
    QFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) raise(file, "open");
    if (!WriteAllBytes(file, bytes)) raise(file, "write to");
    file.close();
    if (file.error() != QFileDevice::NoError) raise(file, "close");

    emit appended(line);
}
