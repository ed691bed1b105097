// The "Program Settings" page: its controls stay where they were designed, and
// each caption that ends at another control shows in full before it, in
// whatever face the main window hands the page.
#include "windows/ProgramSettingsPage.h"

#include "controls/DesignFont.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>

#include <vector>

namespace {

// A person sees a caption as touching its neighbour below this.
constexpr int kAir = 2;

QFont withPixelSize(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

QFont family(const char* name, int pixels)
{
    QFont font(QString::fromLatin1(name));
    font.setPixelSize(pixels);
    return font;
}

QWidget* labelReading(const ProgramSettingsPage& page, const char* text)
{
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->text() == QString::fromLatin1(text)) return label;
    ADD_FAILURE() << "no label " << text;
    return nullptr;
}

QString textOf(const QWidget* caption)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(caption)) return box->text();
    return qobject_cast<const QLabel*>(caption)->text();
}

// Where Qt starts drawing the caption's text inside it.
int textLeft(const QWidget* caption)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(caption)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left();
    }
    const auto* label = qobject_cast<const QLabel*>(caption);
    return label->contentsRect().left() + label->margin();
}

struct Beside {
    QWidget* caption;
    QWidget* neighbour;
};

std::vector<Beside> captionsBesideControls(const ProgramSettingsPage& page)
{
    return {
        {labelReading(page, "Use Interface:"), page.COM()},
        {labelReading(page, "UPS Poll delay (Seconds):"), page.UpdateInterval()},
        {labelReading(page, "RX/TX Extra Delay:"), page.ExtraDelay()},
        {labelReading(page, "RX/TX Char Delay:"), page.CharDelay()},
        {page.SystemShutDownEnabled(), page.SystemShutDownDelay()},
    };
}

void expectPlacedAsDesigned(const ProgramSettingsPage& page)
{
    struct Placed {
        const char* what;
        const QWidget* widget;
        QRect designed; // an empty size: only the place is designed
    };
    const Placed controls[] = {
        {"Use Interface label", labelReading(page, "Use Interface:"), {136, 16, 0, 0}},
        {"COM", page.COM(), {208, 8, 73, 21}},
        {"Poll delay label", labelReading(page, "UPS Poll delay (Seconds):"), {80, 40, 0, 0}},
        {"UpdateInterval", page.UpdateInterval(), {208, 32, 73, 21}},
        {"Extra Delay label", labelReading(page, "RX/TX Extra Delay:"), {112, 64, 0, 0}},
        {"ExtraDelay", page.ExtraDelay(), {205, 64, 217, 17}},
        {"Char Delay label", labelReading(page, "RX/TX Char Delay:"), {112, 88, 0, 0}},
        {"CharDelay", page.CharDelay(), {205, 88, 217, 17}},
        {"shutdown group", page.SystemShutDownEnabled()->parentWidget(), {16, 120, 401, 49}},
        {"SystemShutDownEnabled", page.SystemShutDownEnabled(), {8, 16, 0, 0}},
        {"SystemShutDownDelay", page.SystemShutDownDelay(), {352, 16, 41, 21}},
        {"btnSaveINI", page.btnSaveINI(), {16, 304, 403, 25}},
    };
    for (const Placed& c : controls) {
        if (!c.widget) continue;
        if (c.designed.isEmpty()) {
            EXPECT_EQ(c.widget->pos(), c.designed.topLeft()) << c.what;
        } else {
            EXPECT_EQ(c.widget->geometry(), c.designed) << c.what;
        }
    }
}

TEST(ProgramSettingsPage, CaptionsShowInFullBeforeTheirControlsInAnyFace)
{
    struct Face {
        const char* name;
        QFont font;
        bool fitsAsItIs; // the captions need not be narrowed nor shrunk
    };
    // In turn, as the window may change its face: a wide face after the
    // designed one, a big one that narrowing alone cannot fit, then a small one
    // that must not stay shrunk from before.
    const Face faces[] = {
        {"designed", DesignFont(), false},
        {"DejaVu Sans 11px", family("DejaVu Sans", 11), false},
        {"designed at 16px", withPixelSize(DesignFont(), 16), false},
        {"designed at 9px", withPixelSize(DesignFont(), 9), true},
        {"designed again", DesignFont(), false},
    };

    QWidget window;
    // As the tab widget takes it: the page is built alone and gets the window's face later.
    auto* page = new ProgramSettingsPage;
    page->setParent(&window);

    for (const Face& face : faces) {
        SCOPED_TRACE(face.name);
        window.setFont(face.font);
        ASSERT_EQ(page->font(), window.font());
        expectPlacedAsDesigned(*page);
        for (const Beside& pair : captionsBesideControls(*page)) {
            if (!pair.caption) continue;
            const QString text = textOf(pair.caption);
            SCOPED_TRACE(text.toStdString());
            ASSERT_EQ(pair.caption->parentWidget(), pair.neighbour->parentWidget());
            const int advance = QFontMetrics(pair.caption->font()).horizontalAdvance(text);
            const int textEnd = textLeft(pair.caption) + advance;
            EXPECT_LE(pair.caption->x() + textEnd + kAir, pair.neighbour->x());
            EXPECT_LE(textEnd, pair.caption->width()) << "cut off by its own box";
            EXPECT_LT(pair.caption->geometry().right(), pair.neighbour->x())
                << "its box lies under the control";
            EXPECT_EQ(QFontInfo(pair.caption->font()).family(), QFontInfo(page->font()).family())
                << "no longer in the window's face";
            if (face.fitsAsItIs) {
                EXPECT_EQ(advance, QFontMetrics(page->font()).horizontalAdvance(text))
                    << "squeezed for nothing";
            }
        }
    }
}

} // namespace
