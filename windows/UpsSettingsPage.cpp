/*
 * Lays out a page of fixed positions in two columns and carries values between its controls and
 * the UPS settings logic. The constructor creates the controls before anything else can reach
 * them, so the other methods use their pointers unchecked. ShowUpsSettings fills the controls, the
 * user changes them, and Edits collects the settings again. Enabling works on two levels:
 * ShowServedBy switches the page's direct children, ShowUpsBusy single buttons inside them, so
 * neither undoes the other. Log lines, questions and errors go on to the main window.
 */
#include "windows/UpsSettingsPage.h"

#include "upsstate/CodeTables.h"
#include "windows/AutoSizeLabel.h"
#include "windows/MainFormU.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// A radio group's items sit below its caption, one row each.
constexpr int kRadioTop = 15;
constexpr int kRadioBottomMargin = 4;
constexpr int kRadioLeft = 8;

// The test status label's looks: yellow while a test runs, then green or red.
struct LookColour {
    // A look without a row here leaves the label's colour as it was.
    TestLook look;
    QColor colour;
};
const LookColour kLookColours[] = {
    {TestLook::Running, QColor(255, 255, 0)},
    {TestLook::Passed, QColor(0, 128, 0)},
    {TestLook::Failed, QColor(255, 0, 0)},
};

// The delay boxes and their captions between the OK button and the box:
// the box is a little narrower than designed, so the captions keep a
// readable face between the two.
constexpr QRect kDelayBox{108, 0, 37, 21}; // y: each box's own
// The OK buttons end at x 41 and the boxes begin at 108, so a caption starting here has 64 pixels.
constexpr int kDelayCaptionX = 44;

// Only y moves: delayBoxAt(16) gives x 108, y 16, 37 wide and 21 high.
QRect delayBoxAt(int y) { return kDelayBox.translated(0, y); }

// The parent owns the new control, here and in the helpers below, so nothing on the page deletes
// one. The object name lets findChild reach it. Texts are read as Latin-1, so a character outside
// that set would come out wrong.
QLineEdit* editBox(QWidget* parent, const char* name, const char* text, const QRect& geometry)
{
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    return edit;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption, int x, int y)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->move(x, y);
    // There is no layout to size the box, so it takes the size its caption needs in the font it
    // has now.
    box->adjustSize();
    return box;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, const QRect& geometry)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    return b;
}

QGroupBox* groupBox(QWidget* parent, const char* caption, const QRect& geometry)
{
    auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
    box->setGeometry(geometry);
    return box;
}

} // namespace

// The buttons share this group as their parent, which is what makes them exclude each other. Their
// order in m_items is the order of the captions, and that position is the index the other methods
// use.
RadioGroup::RadioGroup(const QString& caption, const QStringList& items, const QRect& geometry,
                       QWidget* parent)
    : QGroupBox(caption, parent)
{
    setGeometry(geometry);
    // The height left under the caption is shared out evenly, rounded down. At height 65, three
    // items get (65 - 15 - 4) / 3 = 15 pixels each and sit at y 15, 30 and 45; two items get 23
    // and sit at 15 and 38. The lower bound of 1 keeps an empty list from dividing by zero.
    const int rowHeight =
        (geometry.height() - kRadioTop - kRadioBottomMargin) / std::max<int>(1, items.size());
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], this);
        radio->move(kRadioLeft, kRadioTop + i * rowHeight);
        radio->adjustSize();
        m_items << radio;
    }
}

int RadioGroup::itemIndex() const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i]->isChecked()) return i;
    return -1;
}

// An index that matches no item, such as -1, clears the whole group.
void RadioGroup::setItemIndex(int index)
{
    // Auto-exclusive buttons refuse to be cleared while one is checked.
    for (QRadioButton* radio : m_items) radio->setAutoExclusive(false);
    for (int i = 0; i < m_items.size(); ++i) m_items[i]->setChecked(i == index);
    // Exclusion comes back only after the marks are set, so that the user's next click clears the
    // old choice again.
    for (QRadioButton* radio : m_items) radio->setAutoExclusive(true);
}

UpsSettingsPage::UpsSettingsPage(TMainForm& mainWindow, QWidget* parent)
    : QWidget(parent), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("TabSheet4"));
    buildSettingsColumn();
    buildMaintenanceColumn();
    // The line sits at y 312, just below both columns, which end at 305. It is hidden explicitly,
    // or it would appear together with the page.
    m_servedBy = new AutoSizeLabel(QString(), this, 8, 312);
    m_servedBy->setObjectName(QStringLiteral("lblServedBy"));
    m_servedBy->hide();
}

void UpsSettingsPage::ShowServedBy(const QString& followedUps)
{
    const bool following = !followedUps.isEmpty();
    // Disabling a panel or group box disables all inside it, so the direct children are enough. A
    // control that was disabled by itself, such as the modem box, stays so when its panel is
    // enabled again. The notice is left out to keep it readable.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != m_servedBy) child->setEnabled(!following);
    // The text is set in both cases; with an empty followedUps the line is hidden right after.
    m_servedBy->setText(QStringLiteral("UPS served by %1: its settings are changed there.").arg(followedUps));
    m_servedBy->setVisible(following);
}

void UpsSettingsPage::buildSettingsColumn()
{
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(8, 8, 249, 297);

    // The order of the items gives voltageIndex its meaning: 220 V is 0, 230 V is 1, 240 V is 2.
    // Reordering them would change what Edits reports and what ShowUpsSettings selects; the same
    // holds for the frequency and the buzzer.
    m_voltage = new RadioGroup(QStringLiteral("Voltage"),
                               {QStringLiteral("220 V"), QStringLiteral("230 V"), QStringLiteral("240 V")},
                               {8, 8, 73, 65}, panel);
    m_voltage->setObjectName(QStringLiteral("SVoltage"));
    m_frequency = new RadioGroup(QStringLiteral("Frequency"),
                                 {QStringLiteral("50 Hz"), QStringLiteral("60 Hz")}, {88, 8, 73, 65}, panel);
    m_frequency->setObjectName(QStringLiteral("SFreq"));
    m_buzzer =
        new RadioGroup(QStringLiteral("Buzzer"),
                       {QStringLiteral("Disabled"), QStringLiteral("Enabled"), QStringLiteral("Muted")},
                       {168, 8, 73, 65}, panel);
    m_buzzer->setObjectName(QStringLiteral("SBuzzer"));

    QGroupBox* extra = groupBox(panel, "Extra settings", {8, 80, 233, 65});
    m_bypass = checkBox(extra, "SBypass", "Enable Bypass", 8, 16);
    m_noLoad = checkBox(extra, "SNoLoad", "Shutdown on No-Load", 8, 32);
    new AutoSizeLabel(QStringLiteral("Batt Capacity:"), extra, 152, 16);
    m_capacity = editBox(extra, "SBCapa", "", {152, 32, 49, 21});
    // The placeholder shows only while the box is empty and is not part of text(), so Edits never
    // returns it as a capacity.
    m_capacity->setPlaceholderText(kNoReadingText);
    new AutoSizeLabel(QStringLiteral("Ah"), extra, 208, 40);

    QGroupBox* modem = groupBox(panel, "Modem Number", {8, 152, 233, 49});
    m_modem = editBox(modem, "SModem", "", {8, 16, 217, 21});
    m_modem->setPlaceholderText(kNoReadingText);

    // The number is a label, not a box: "#" stands there until ShowUpsSettings brings a count.
    m_numReceptacles = new AutoSizeLabel(QStringLiteral("#"), panel, 16, 208);
    m_numReceptacles->setObjectName(QStringLiteral("SNumReceptacles"));
    new AutoSizeLabel(QStringLiteral("Receptacle(s)"), panel, 40, 208);
    m_enReceptacles = checkBox(panel, "SEnReceptacles", "Enabled", 120, 208);
    m_autoRestart = checkBox(panel, "SAutoRestart", "Auto Restart", 120, 232);
    m_save = button(panel, "bSSave", "Save UPS Settings", {8, 264, 235, 25});
}

void UpsSettingsPage::buildMaintenanceColumn()
{
    QGroupBox* startUp = groupBox(this, "StartUp", {272, 8, 153, 49});
    m_startUp = button(startUp, "Button2", "OK", {8, 16, 33, 25});
    auto* startUpCaption = new AutoSizeLabel(QStringLiteral("Delay secs:"), startUp, kDelayCaptionX, 24);
    m_startUpDelay = editBox(startUp, "StartUpDelay", "0", delayBoxAt(16));

    QGroupBox* shutDown = groupBox(this, "ShutDown", {272, 64, 153, 73});
    // Output and System share this group box as parent, so checking one clears the other.
    // ShowUpsSettings relies on that and checks just the one it wants.
    m_shutdownOutput = new QRadioButton(QStringLiteral("Output"), shutDown);
    m_shutdownOutput->setObjectName(QStringLiteral("SShutdownO"));
    m_shutdownOutput->move(8, 16);
    m_shutdownOutput->adjustSize();
    m_shutdownSystem = new QRadioButton(QStringLiteral("System"), shutDown);
    m_shutdownSystem->setObjectName(QStringLiteral("SShutdownS"));
    m_shutdownSystem->move(88, 16);
    m_shutdownSystem->adjustSize();
    // System is the choice until a reading says otherwise, so one of the two is selected from the
    // start.
    m_shutdownSystem->setChecked(true);
    m_shutDown = button(shutDown, "Button3", "OK", {8, 40, 33, 25});
    auto* shutDownCaption = new AutoSizeLabel(QStringLiteral("Delay secs:"), shutDown, kDelayCaptionX, 40);
    m_shutDownDelay = editBox(shutDown, "ShutDownDelay", "0", delayBoxAt(40));
    new AutoSizeLabel(QStringLiteral("-1 = disable"), shutDown, 48, 56);

    QGroupBox* reboot = groupBox(this, "Reboot UPS", {272, 144, 153, 49});
    m_reboot = button(reboot, "Button4", "OK", {8, 16, 33, 25});
    auto* bootCaption = new AutoSizeLabel(QStringLiteral("Boot delay"), reboot, kDelayCaptionX, 16);
    auto* secsCaption = new AutoSizeLabel(QStringLiteral("secs:"), reboot, kDelayCaptionX, 26);
    m_rebootDelay = editBox(reboot, "RebootDelay", "10", delayBoxAt(16));
    // The reboot caption takes two lines, at y 16 and 26, so both labels are paired with the same
    // box. The list is kept because changeEvent fits the captions again.
    m_captions = {{startUpCaption, m_startUpDelay},
                  {shutDownCaption, m_shutDownDelay},
                  {bootCaption, m_rebootDelay},
                  {secsCaption, m_rebootDelay}};
    FitCaptions(font(), m_captions);

    QGroupBox* test = groupBox(this, "Test UPS", {272, 200, 153, 105});
    m_systemTest = button(test, "Button1", "General System Test", {8, 16, 137, 25});
    m_batteryTest = button(test, "Button5", "Quick Battery Test", {8, 48, 137, 25});
    new AutoSizeLabel(QStringLiteral("Status:"), test, 8, 80);
    m_testStatus = new AutoSizeLabel(QStringLiteral("none"), test, 48, 80);
    m_testStatus->setObjectName(QStringLiteral("lblTestStatus"));
}

// Takes the controls as they stand, without checking them: an index is -1 when nothing is
// selected, and modem and capacity are the raw text, possibly empty. The shutdown choice and the
// delays are not copied.
UpsSettingsEdits UpsSettingsPage::Edits() const
{
    UpsSettingsEdits edits;
    edits.voltageIndex = m_voltage->itemIndex();
    edits.frequencyIndex = m_frequency->itemIndex();
    edits.buzzerIndex = m_buzzer->itemIndex();
    edits.noLoad = m_noLoad->isChecked();
    edits.bypass = m_bypass->isChecked();
    edits.modem = m_modem->text();
    edits.capacity = m_capacity->text();
    edits.receptaclesEnabled = m_enReceptacles->isChecked();
    edits.autoRestart = m_autoRestart->isChecked();
    return edits;
}

void UpsSettingsPage::changeEvent(QEvent* event)
{
    // The page is built before the main window hands it its face.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitCaptions(font(), m_captions);
    // The base class still gets every event, also those handled above.
    QWidget::changeEvent(event);
}

// Overwrites what the user has typed or chosen in these controls, so edits not yet read through
// Edits are lost.
void UpsSettingsPage::ShowUpsSettings(const UpsSettingsShown& shown)
{
    m_noLoad->setChecked(shown.noLoad);
    m_bypass->setChecked(shown.bypass);
    m_voltage->setItemIndex(shown.voltageIndex);
    m_frequency->setItemIndex(shown.frequencyIndex);
    m_buzzer->setItemIndex(shown.buzzerIndex);
    m_modem->setText(shown.modem);
    m_modem->setEnabled(shown.modemEnabled);
    m_capacity->setText(shown.capacity);
    // Without the rest, the receptacle, restart and shutdown controls keep what they showed
    // before. The start-up and reboot delays are not touched in either case.
    if (!shown.rest) return;
    m_numReceptacles->setText(shown.rest->receptacleCount);
    m_enReceptacles->setChecked(shown.rest->receptaclesEnabled);
    m_autoRestart->setChecked(shown.rest->autoRestart);
    (shown.rest->shutdownOutput ? m_shutdownOutput : m_shutdownSystem)->setChecked(true);
    m_shutDownDelay->setText(shown.rest->shutdownDelay);
}

void UpsSettingsPage::ShowTestStatus(TestLook look, const QString& text)
{
    for (const LookColour& c : kLookColours) {
        if (c.look != look) continue;
        // Only the text colour changes, in a copy of the label's own palette, so its other colours
        // remain.
        QPalette palette = m_testStatus->palette();
        palette.setColor(QPalette::WindowText, c.colour);
        m_testStatus->setPalette(palette);
    }
    m_testStatus->setText(text);
}

// Takes the whole state from the argument, so a call with UpsTask::None is what frees the buttons
// again.
void UpsSettingsPage::ShowUpsBusy(UpsTask running)
{
    const bool idle = running == UpsTask::None;
    // These buttons stay disabled during any task, their own included, unlike the two test
    // buttons. While the page is disabled for a followed server, enabling one here takes effect
    // only once its panel is enabled again.
    for (QPushButton* b : {m_save, m_startUp, m_shutDown, m_reboot}) b->setEnabled(idle);
    // The running test's own button stays live: pressed again, it leaves the wait.
    m_systemTest->setEnabled(idle || running == UpsTask::SystemTest);
    m_batteryTest->setEnabled(idle || running == UpsTask::BatteryTest);
}

// This and the next two calls go straight to the main window, which is held by reference and so
// must still exist when they are made.
void UpsSettingsPage::AppendLogLine(const QString& line) { m_mainWindow.AppendLogLine(line); }

// The answer is the main window's, passed back unchanged.
bool UpsSettingsPage::Confirm(const QString& question) { return m_mainWindow.Confirm(question); }

void UpsSettingsPage::ReportError(const QString& text) { m_mainWindow.ReportError(text); }
