// The locale's time patterns, which come from the C library's locale data (and
// so from whatever locale the user's environment names): the event log's
// long time format is read out of them.
//
// Input: the strftime patterns T_FMT and T_FMT_AMPM, then the AM and PM texts
// (UTF-8), separated by NUL bytes, as C strings cannot hold one.
#include "FuzzSupport.h"

#include "platform/LocaleTime.h"

namespace {

using fuzzsupport::ByteReader;

QString twoDigits(int n) { return QString::number(n).rightJustified(2, u'0'); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader input(data, size);
    const QByteArray timeFormat = input.until('\0');
    const QByteArray timeFormatAmPm = input.until('\0');
    const QString am = QString::fromUtf8(input.until('\0'));
    const QString pm = QString::fromUtf8(input.until('\0'));
    const LongTimeFormat format = LongTimeFormat::fromPatterns(timeFormat, timeFormatAmPm, am, pm);

    // The layout is fixed whatever the pattern says: hour, separator, two-digit
    // minutes, separator, two-digit seconds, and a designator only on a 12-hour
    // clock, one blank away.
    const QString separator = format.separator();
    FUZZ_CHECK(separator.size() == 1 && !separator[0].isLetterOrNumber() && !separator[0].isSpace(),
               "separator '%s'", qPrintable(separator));
    FUZZ_CHECK(format.format(QTime()).isEmpty(), "an invalid time is shown");
    for (const QTime time : {QTime(0, 0, 0), QTime(9, 5, 7), QTime(12, 0, 59), QTime(23, 59, 58)}) {
        int hour = time.hour();
        if (format.twelveHour()) hour = hour % 12 == 0 ? 12 : hour % 12;
        const QString clock = (format.leadingZero() ? twoDigits(hour) : QString::number(hour)) + separator +
                              twoDigits(time.minute()) + separator + twoDigits(time.second());
        const QString designator = !format.twelveHour() ? QString() : time.hour() < 12 ? am : pm;
        QString expected = clock;
        if (!designator.isEmpty())
            expected = format.designatorPosition() == LongTimeFormat::DesignatorPosition::Before
                           ? designator + u' ' + clock
                           : clock + u' ' + designator;
        const QString text = format.format(time);
        FUZZ_CHECK(text == expected, "%s shows as '%s', not '%s'", qPrintable(time.toString()),
                   qPrintable(text), qPrintable(expected));
    }
    return 0;
}
