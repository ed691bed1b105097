/*
 * Turns a power notice into what the user and the EventCommand are told, from one table of fixed
 * wording. NoticeText finds the notice's row and fills its markers with the caller's arguments;
 * NoticeVariables takes only the word from that lookup and adds the latest readings as strings.
 * Nothing is kept between calls.
 */
#include "monitoring/PowerNotices.h"

#include "upsstate/PowerState.h"

namespace {

struct NoticeRow {
    PowerNotice notice;
    const char* word;
    NoticeThread thread;
    bool critical;
    const char* title;
    const char* text;
};

// A notice without a row here gets an empty title and text. Both ways a countdown stops share one
// word, so an EventCommand can tell them apart only by the text.
const NoticeRow kNotices[] = {
    {PowerNotice::StatusChanged, "power-event", NoticeThread::PowerEvent, false, "UPS status changed",
     "From \"%1\" to \"%2\""},
    {PowerNotice::CountdownStarted, "countdown-started", NoticeThread::Countdown, false,
     "Shutdown countdown started", "The computer shuts down in %1 seconds unless the power comes back."},
    {PowerNotice::CountdownStopped, "countdown-stopped", NoticeThread::Countdown, false,
     "Shutdown countdown stopped", "The computer stays on."},
    {PowerNotice::CountdownStoppedAfterPowerOff, "countdown-stopped", NoticeThread::Countdown, false,
     "Shutdown countdown stopped", "The power-off has already been requested."},
    {PowerNotice::CountdownHeld, "countdown-held", NoticeThread::Countdown, false, "Shutdown countdown held",
     "The UPS does not answer. The count goes on, with this time counted, if it answers on battery within "
     "%1 seconds."},
    {PowerNotice::LimitCrossed, "limit-crossed", NoticeThread::Limit, false, "Shutting down", "%1"},
    {PowerNotice::ForcedShutdown, "forced-shutdown", NoticeThread::Limit, false, "Shutting down", "%1"},
    {PowerNotice::PowerOffRequested, "power-off-requested", NoticeThread::PowerOff, true, "Shutting down now",
     "The computer is being powered off."},
    {PowerNotice::Silent, "ups-not-answering", NoticeThread::Answering, false, "UPS not answering",
     "The UPS does not answer; its readings are unknown."},
    {PowerNotice::Answering, "ups-answering", NoticeThread::Answering, false, "UPS answering again",
     "The UPS answers again."},
    {PowerNotice::Test, "test", NoticeThread::Test, false, "KavrinUPS test notice",
     "Sent by hand, to try the desktop notices and the EventCommand."},
};

} // namespace

PowerNoticeText NoticeText(PowerNotice notice, const QString& arg1, const QString& arg2)
{
    for (const NoticeRow& row : kNotices) {
        if (row.notice != notice) continue;
        QString text = QString::fromLatin1(row.text);
        // %2 is looked for first, since a text with it also holds %1. Filling both in one call
        // keeps a marker inside an argument as it is: an old event text of "%2" is not replaced by
        // the new one. Texts without markers skip arg(), which would warn.
        if (text.contains(QLatin1String("%2")))
            text = text.arg(arg1, arg2);
        else if (text.contains(QLatin1String("%1")))
            text = text.arg(arg1);
        return {QString::fromLatin1(row.title), text, row.thread, row.critical,
                QString::fromLatin1(row.word)};
    }
    return {};
}

QList<QPair<QString, QString>> NoticeVariables(PowerNotice notice, const QString& title, const QString& text,
                                               const TUpsReadings& readings, const QString& ups)
{
    // A missing reading becomes an empty string, so it is not mistaken for a real 0.
    const auto number = [](const Reading& r) { return r ? QString::number(*r) : QString(); };
    // 12 minutes are told as 720; an absent runtime is not multiplied and stays absent.
    const Reading runtimeSeconds =
        readings.BatteryRuntime ? Reading(*readings.BatteryRuntime * 60) : std::nullopt;
    return {
        {QStringLiteral("KAVRIN_NOTICE"), NoticeText(notice).word},
        {QStringLiteral("KAVRIN_TITLE"), title},
        {QStringLiteral("KAVRIN_TEXT"), text},
        {QStringLiteral("KAVRIN_UPS"), ups},
        {QStringLiteral("KAVRIN_EVENT_CODE"), number(readings.EventCode)},
        {QStringLiteral("KAVRIN_CHARGE"), number(readings.BatteryCharge)},
        {QStringLiteral("KAVRIN_RUNTIME_SECONDS"), number(runtimeSeconds)},
        {QStringLiteral("KAVRIN_ON_BATTERY"),
         OnBattery(readings) ? QStringLiteral("1") : QStringLiteral("0")},
    };
}
