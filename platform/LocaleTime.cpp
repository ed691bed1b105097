#include "platform/LocaleTime.h"

#include <langinfo.h>

#include <optional>
#include <vector>

namespace {

// One piece of a strftime pattern: a conversion such as "%-I" or a literal run.
struct PatternPiece {
    bool conversion = false;
    char letter = 0;
    QByteArray flags;
    QByteArray literal;
};

constexpr int kMaxExpansionDepth = 4;
// Real patterns split into a handful of pieces with the hour among the first.
// Every "%r" repeats the whole AM/PM pattern, so without a bound the pieces of
// a long or hostile pair of patterns grow with the product of their lengths
// (two 40 KB patterns took a minute and 14 GB).
constexpr std::size_t kMaxPieces = 256;

void splitPattern(const QByteArray& pattern, const QByteArray& amPmPattern, int depth,
                  std::vector<PatternPiece>& pieces)
{
    auto addLiteral = [&pieces](char c) {
        if (pieces.empty() || pieces.back().conversion) pieces.push_back({});
        pieces.back().literal.append(c);
    };
    for (qsizetype i = 0; i < pattern.size() && pieces.size() < kMaxPieces; ++i) {
        if (pattern[i] != '%') {
            addLiteral(pattern[i]);
            continue;
        }
        // glibc: flags, field width, E/O modifier, then the conversion letter.
        QByteArray flags;
        qsizetype j = i + 1;
        while (j < pattern.size() && QByteArray("-_0^#").contains(pattern[j])) flags.append(pattern[j++]);
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
        while (j < pattern.size() && (pattern[j] == 'E' || pattern[j] == 'O')) ++j;
        if (j >= pattern.size()) break;
        const char letter = pattern[j];
        i = j;
        if (letter == '%') {
            addLiteral('%');
            continue;
        }
        // Composite conversions stand for patterns of their own; the depth bound
        // keeps a pattern that names itself (%X inside T_FMT) from looping.
        const char* composite = nullptr;
        if (letter == 'T' || letter == 'X') composite = "%H:%M:%S";
        if (letter == 'R') composite = "%H:%M";
        if (letter == 'r') {
            if (depth < kMaxExpansionDepth && !amPmPattern.isEmpty()) {
                splitPattern(amPmPattern, QByteArray(), depth + 1, pieces);
                continue;
            }
            composite = "%I:%M:%S %p";
        }
        if (composite) {
            if (depth < kMaxExpansionDepth) splitPattern(composite, amPmPattern, depth + 1, pieces);
            continue;
        }
        pieces.push_back({true, letter, flags, {}});
    }
}

bool isHour(const PatternPiece& piece)
{
    return piece.conversion && QByteArray("HkIl").contains(piece.letter);
}

bool isDesignator(const PatternPiece& piece)
{
    return piece.conversion && (piece.letter == 'p' || piece.letter == 'P');
}

// A separator must be one mark such as ":" or "."; patterns that spell the units
// out ("%H時%M分") get the colon, as the fixed hour-minute-second layout needs one.
std::optional<QString> separatorAfterHour(const std::vector<PatternPiece>& pieces, std::size_t hour)
{
    if (hour + 2 >= pieces.size()) return std::nullopt;
    const PatternPiece& between = pieces[hour + 1];
    const PatternPiece& next = pieces[hour + 2];
    if (between.conversion || !next.conversion || next.letter != 'M') return std::nullopt;
    const QString text = QString::fromLocal8Bit(between.literal);
    if (text.size() != 1 || text[0].isLetterOrNumber() || text[0].isSpace()) return std::nullopt;
    return text;
}

QString twoDigits(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

} // namespace

LongTimeFormat LongTimeFormat::fromPatterns(const QByteArray& timeFormat, const QByteArray& timeFormatAmPm,
                                            const QString& am, const QString& pm)
{
    LongTimeFormat result;
    result.m_am = am;
    result.m_pm = pm;

    std::vector<PatternPiece> pieces;
    splitPattern(timeFormat.isEmpty() ? QByteArray("%H:%M:%S") : timeFormat, timeFormatAmPm, 0, pieces);

    std::optional<std::size_t> hour;
    bool designatorSeen = false;
    for (std::size_t i = 0; i < pieces.size() && !hour; ++i) {
        if (isDesignator(pieces[i])) designatorSeen = true;
        if (isHour(pieces[i])) hour = i;
    }
    if (!hour) return result;

    const PatternPiece& h = pieces[*hour];
    result.m_twelveHour = h.letter == 'I' || h.letter == 'l';
    const bool zeroByDefault = h.letter == 'H' || h.letter == 'I';
    if (h.flags.contains('-') || h.flags.contains('_'))
        result.m_leadingZero = false;
    else
        result.m_leadingZero = zeroByDefault || h.flags.contains('0');
    if (const auto separator = separatorAfterHour(pieces, *hour)) result.m_separator = *separator;
    result.m_designatorPosition = designatorSeen ? DesignatorPosition::Before : DesignatorPosition::After;
    return result;
}

LongTimeFormat LongTimeFormat::current()
{
    return fromPatterns(QByteArray(nl_langinfo(T_FMT)), QByteArray(nl_langinfo(T_FMT_AMPM)),
                        QString::fromLocal8Bit(nl_langinfo(AM_STR)),
                        QString::fromLocal8Bit(nl_langinfo(PM_STR)));
}

QString LongTimeFormat::format(const QTime& time) const
{
    if (!time.isValid()) return QString();
    int hour = time.hour();
    if (m_twelveHour) {
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    QString text = m_leadingZero ? twoDigits(hour) : QString::number(hour);
    text += m_separator + twoDigits(time.minute()) + m_separator + twoDigits(time.second());
    if (!m_twelveHour) return text;

    const QString& designator = time.hour() < 12 ? m_am : m_pm;
    if (designator.isEmpty()) return text;
    return m_designatorPosition == DesignatorPosition::Before ? designator + QLatin1Char(' ') + text
                                                              : text + QLatin1Char(' ') + designator;
}
