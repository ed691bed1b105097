#include "windows/CaptionFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>

namespace {

// Pixels left between a caption's last glyph and the control after it.
constexpr int kCaptionAir = 3;
// Below this the letters crowd into each other; a smaller size reads better.
constexpr int kNarrowestStretch = 80;

// Where a caption beside this control has to end.
int captionEnd(const QWidget* neighbour) { return neighbour->x() - kCaptionAir; }

// A caption's text and the width it may take, from where its text starts.
struct CaptionRoom {
    QString text;
    int width;
};

QString captionText(const QWidget* caption)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(caption)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(caption)) return label->text();
    return {};
}

// Where the caption's text starts inside it: a check box draws it after the
// style's indicator and spacing.
int textLeft(const QWidget* caption)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(caption)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left();
    }
    if (const auto* label = qobject_cast<const QLabel*>(caption))
        return label->contentsRect().left() + label->margin() + std::max(label->indent(), 0);
    return 0;
}

bool allFit(const QFont& font, const QList<CaptionRoom>& rooms)
{
    const QFontMetrics metrics(font);
    return std::all_of(rooms.begin(), rooms.end(), [&](const CaptionRoom& room) {
        return metrics.horizontalAdvance(room.text) <= room.width;
    });
}

// The face that the window gave, narrowed first (the captions keep their
// height and line up with the boxes) and made smaller only when narrowing as
// far as still reads well is not enough. All captions share it, so the page
// reads as one face; the metrics decide, as faces narrow differently (some
// have a condensed cut, others are squeezed).
QFont fittingFont(const QFont& face, const QList<CaptionRoom>& rooms)
{
    if (allFit(face, rooms)) return face;
    const QFontMetrics metrics(face);
    int stretch = 100;
    for (const CaptionRoom& room : rooms) {
        const int advance = std::max(metrics.horizontalAdvance(room.text), 1);
        stretch = std::min(stretch, 100 * std::max(room.width, 0) / advance);
    }
    QFont font = face;
    for (stretch = std::clamp(stretch, kNarrowestStretch, 100);; --stretch) {
        font.setStretch(stretch);
        if (allFit(font, rooms) || stretch == kNarrowestStretch) break;
    }
    for (int pixels = QFontInfo(font).pixelSize(); !allFit(font, rooms) && pixels > 1;)
        font.setPixelSize(--pixels);
    return font;
}

} // namespace

void FitCaptions(const QFont& face, const QList<FittedCaption>& captions)
{
    QList<CaptionRoom> rooms;
    for (const FittedCaption& caption : captions) {
        const int width = captionEnd(caption.neighbour) - caption.text->x() - textLeft(caption.text);
        rooms.append({captionText(caption.text), width});
    }
    const QFont fitted = fittingFont(face, rooms);
    for (const FittedCaption& caption : captions) {
        // An empty font takes the page's face back, with its later changes.
        caption.text->setFont(fitted == face ? QFont() : fitted);
        // The box ends before its neighbour too, so it never lies under it.
        caption.text->adjustSize();
        caption.text->resize(
            std::min(caption.text->width(), captionEnd(caption.neighbour) - caption.text->x()),
            caption.text->height());
    }
}
