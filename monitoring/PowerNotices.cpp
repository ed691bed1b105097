#include "monitoring/PowerNotices.h"

namespace {

struct NoticeRow {
    PowerNotice notice;
    const char* title;
    const char* text;
};

const NoticeRow kNotices[] = {
    {PowerNotice::StatusChanged, "UPS status changed", "From \"%1\" to \"%2\""},
    {PowerNotice::CountdownStarted, "Shutdown countdown started",
     "The computer shuts down in %1 seconds unless the power comes back."},
    {PowerNotice::CountdownStopped, "Shutdown countdown stopped", "The computer stays on."},
    {PowerNotice::CountdownHeld, "Shutdown countdown held",
     "The UPS does not answer. The count goes on, with this time counted, if it answers on battery within "
     "%1 seconds."},
    {PowerNotice::LimitCrossed, "Shutting down", "%1"},
    {PowerNotice::Silent, "UPS not answering", "The UPS does not answer; its readings are unknown."},
    {PowerNotice::Answering, "UPS answering again", "The UPS answers again."},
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
        return {QString::fromLatin1(row.title), text};
    }
    return {};
}
