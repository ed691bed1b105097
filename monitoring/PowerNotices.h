#pragma once

#include "upsstate/UpsReadings.h"

#include <QList>
#include <QPair>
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
    ForcedShutdown, // the followed server shuts its followers down; %1: the event log line
    PowerOffRequested,
    Silent,
    Answering,
    Test, // asked for by the user, to try the desktop and the EventCommand
};

// Notices of one thread share one desktop notification: a newer one replaces
// the one before it, never a notice of another thread, so that "Shutdown
// countdown started" does not wipe out the mains failure that started it.
enum class NoticeThread { PowerEvent, Countdown, Limit, PowerOff, Answering, Test };
inline constexpr int kNoticeThreadCount = 6;

struct PowerNoticeText {
    QString title;
    QString text;
    NoticeThread thread = NoticeThread::PowerEvent;
    // Stays on the desktop until the user closes it.
    bool critical = false;
    // The notice's kind for the EventCommand (KAVRIN_NOTICE): a word that
    // stays the same from version to version.
    QString word;
};

PowerNoticeText NoticeText(PowerNotice notice, const QString& arg1 = {}, const QString& arg2 = {});

// What the EventCommand is told of a notice, as environment variables:
// KAVRIN_NOTICE (the kind's word), KAVRIN_TITLE, KAVRIN_TEXT, KAVRIN_UPS (the
// model, or "ups@server" while following), KAVRIN_EVENT_CODE, KAVRIN_CHARGE,
// KAVRIN_RUNTIME_SECONDS (each empty when the UPS did not give it) and
// KAVRIN_ON_BATTERY (0 or 1), from the latest readings.
QList<QPair<QString, QString>> NoticeVariables(PowerNotice notice, const QString& title, const QString& text,
                                               const TUpsReadings& readings, const QString& ups);
