#pragma once

#include <QString>

// The power events the user is told about on the desktop (or on standard
// output without one), each with its title and text.
enum class PowerNotice {
    StatusChanged,    // %1: old event text, %2: new
    CountdownStarted, // %1: seconds
    CountdownStopped,
    CountdownHeld, // %1: seconds the UPS has to answer again on battery
    LimitCrossed, // %1: the event log line
    Silent,
    Answering,
};

struct PowerNoticeText {
    QString title;
    QString text;
};

PowerNoticeText NoticeText(PowerNotice notice, const QString& arg1 = {}, const QString& arg2 = {});
