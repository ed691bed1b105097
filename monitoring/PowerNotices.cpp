#include "monitoring/PowerNotices.h"

namespace {

struct NoticeRow {
    PowerNotice notice;
    NoticeThread thread;
    bool critical;
    const char* title;
    const char* text;
};

const NoticeRow kNotices[] = {
    {PowerNotice::StatusChanged, NoticeThread::PowerEvent, false, "UPS status changed", "From \"%1\" to \"%2\""},
    {PowerNotice::CountdownStarted, NoticeThread::Countdown, false, "Shutdown countdown started",
     "The computer shuts down in %1 seconds unless the power comes back."},
    {PowerNotice::CountdownStopped, NoticeThread::Countdown, false, "Shutdown countdown stopped",
     "The computer stays on."},
    {PowerNotice::CountdownStoppedAfterPowerOff, NoticeThread::Countdown, false, "Shutdown countdown stopped",
     "The power-off has already been requested."},
    {PowerNotice::CountdownHeld, NoticeThread::Countdown, false, "Shutdown countdown held",
     "The UPS does not answer. The count goes on, with this time counted, if it answers on battery within "
     "%1 seconds."},
    {PowerNotice::LimitCrossed, NoticeThread::Limit, false, "Shutting down", "%1"},
    {PowerNotice::PowerOffRequested, NoticeThread::PowerOff, true, "Shutting down now",
     "The computer is being powered off."},
    {PowerNotice::Silent, NoticeThread::Answering, false, "UPS not answering",
     "The UPS does not answer; its readings are unknown."},
    {PowerNotice::Answering, NoticeThread::Answering, false, "UPS answering again", "The UPS answers again."},
};

} // namespace

PowerNoticeText NoticeText(PowerNotice notice, const QString& arg1, const QString& arg2)
{
    for (const NoticeRow& row : kNotices) {
        if (row.notice != notice) continue;
        QString text = QString::fromLatin1(row.text);
        if (text.contains(QLatin1String("%2")))
            text = text.arg(arg1, arg2);
        else if (text.contains(QLatin1String("%1")))
            text = text.arg(arg1);
        return {QString::fromLatin1(row.title), text, row.thread, row.critical};
    }
    return {};
}
