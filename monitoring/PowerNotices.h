#pragma once

#include <QString>

// The power events the user is told about on the desktop (or on standard
// output without one), each with its title and text.
enum class PowerNotice {
    StatusChanged,    // %1: old event text, %2: new
    CountdownStarted, // %1: seconds
    CountdownStopped,
    CountdownStoppedAfterPowerOff, // the power came back after the power-off was asked for
    CountdownHeld, // %1: seconds the UPS has to answer again on battery
    LimitCrossed, // %1: the event log line
    PowerOffRequested,
    Silent,
    Answering,
};

// Notices of one thread share one desktop notification: a newer one replaces
// the one before it, never a notice of another thread, so that "Shutdown
// countdown started" does not wipe out the mains failure that started it.
enum class NoticeThread { PowerEvent, Countdown, Limit, PowerOff, Answering };
inline constexpr int kNoticeThreadCount = 5;

struct PowerNoticeText {
    QString title;
    QString text;
    NoticeThread thread = NoticeThread::PowerEvent;
    // Stays on the desktop until the user closes it.
    bool critical = false;
};

PowerNoticeText NoticeText(PowerNotice notice, const QString& arg1 = {}, const QString& arg2 = {});
