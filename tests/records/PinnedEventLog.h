#pragma once

#include "platform/LocaleTime.h"
#include "records/EventLog.h"

#include <QStringList>
#include <QTime>

// Points an event log at a file, pins its clock to 14:05:09 in a 24-hour
// colon format and collects what it shows in the pane.
inline void PinEventLog(EventLog& log, const QString& fileName, QStringList& pane)
{
    log.setFileName(fileName);
    log.setClock([] { return QTime(14, 5, 9); });
    log.setTimeFormat(LongTimeFormat::fromPatterns("%H:%M:%S", "", {}, {}));
    QObject::connect(&log, &EventLog::appended, [&pane](const QString& line) { pane << line; });
}
