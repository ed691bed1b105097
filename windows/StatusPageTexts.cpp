#include "windows/StatusPageTexts.h"

#include "upsstate/CodeTables.h"
#include "upsstate/ReadingTable.h"

#include <cstring>
#include <optional>

namespace {

// The page's parts in the order the labels are set; the parts of one label
// are next to each other.
constexpr auto kPagePlace = [](const ReadingRow& row) { return row.page.label ? row.page.order : -1; };
constexpr auto kPageParts = RowsInOrder<PlacedRowCount(kPagePlace)>(kPagePlace);

// The number of a part with its unit; nothing for a missing reading.
// "%3.1f" and "%4.2f" in the layout: one decimal already makes three
// characters and two make four, so the widths never add a blank.
std::optional<QString> number(const ReadingRow& row, const TUpsReadings& readings, QChar separator)
{
    const Reading count = row.count(readings);
    if (!count) return std::nullopt;
    const QString unit = QString::fromUtf8(row.page.unit);
    if (row.codeText) return row.codeText(count) + unit;
    switch (row.page.shown) {
    case PageNumber::OneDecimal:
        return FormatFixed(Tenths{*count}.value(), 1, 3, separator) + unit;
    case PageNumber::TwoDecimals:
        return FormatFixed(Tenths{*count}.value(), 2, 4, separator) + unit;
    case PageNumber::SecondsAsHours:
        return FormatFixed(*count / 3600.0, 2, 1, separator) + unit;
    case PageNumber::Whole:
        break;
    }
    return FormatInt(*count) + unit;
}

} // namespace

std::vector<StatusLabelText> StatusPageTexts(const TUpsReadings& readings, QChar separator)
{
    std::vector<StatusLabelText> texts;
    for (auto part = kPageParts.begin(); part != kPageParts.end();) {
        const char* label = (*part)->page.label;
        // A label reads "<before><part><unit><after>..." with a missing part
        // as the text for no reading, or only that text when all are missing.
        QString text;
        bool any = false;
        for (; part != kPageParts.end() && std::strcmp((*part)->page.label, label) == 0; ++part) {
            const std::optional<QString> shown = number(**part, readings, separator);
            any = any || shown;
            text += QString::fromUtf8((*part)->page.before) + shown.value_or(kNoReadingText) +
                    QString::fromUtf8((*part)->page.after);
        }
        texts.push_back({QString::fromLatin1(label), any ? text : kNoReadingText});
    }
    return texts;
}
