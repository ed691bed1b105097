/*
 * Lays out captions and value labels from the table kGroups and overwrites their texts as a
 * Monitor reports. The constructor files each value label in m_values under its object name, and
 * ShowIdentity and ShowReadings reach the labels by that name through setValue. The countdown runs
 * apart from this: three slots each store their part of its state and call showCountdown, which
 * works out the bar and its text afresh.
 */
#include "windows/StatusPage.h"

#include "monitoring/Monitor.h"
#include "upsstate/CodeTables.h"
#include "upsstate/UpsIdentity.h"
#include "windows/AutoSizeLabel.h"
#include "windows/StatusPageTexts.h"

#include <QGroupBox>
#include <QProgressBar>

#include <algorithm>

namespace {

// The valueLabel is the object name and also the key in m_values. It has to match the name used by
// ShowIdentity or StatusPageTexts, as setValue silently ignores an unknown one.
struct Row {
    const char* caption; // leading blanks push short captions to the right
    int captionX;
    const char* valueLabel; // nullptr: a heading without a value
};

struct Group {
    const char* caption;
    int x, y;
    int valueX;
    Row rows[4];
};

constexpr int kGroupWidth = 201;
constexpr int kGroupHeight = 97;
constexpr int kRowY[4] = {24, 40, 56, 72};

// Boxes of 201 by 97 pixels leave gaps of 12 between the columns (8 + 201 = 209, next at 221) and
// 7 between the rows (110 + 97 = 207, next at 214).
const Group kGroups[] = {
    {"Device",
     8,
     6,
     80,
     {{"Manufacturer:", 8, "lblManufacturer"},
      {"Model:", 40, "lblModel"},
      {"  Serial No.:", 16, "lblSerial"},
      {"  Release:", 24, "lblRelease"}}},
    {"Battery",
     8,
     110,
     72,
     {{"  Status:", 24, "lblBStatus"},
      {"Voltage:", 24, "lblBVolt"},
      {"     Charge:", 8, "lblBCurrent"},
      {" Capacity:", 16, "lblBCapa"}}},
    {"Misc info",
     221,
     110,
     72,
     {{" Runtime:", 16, "lblRuntime"},
      {"Bypass:", 72, nullptr},
      {"Voltage:", 24, "lblBPVolt"},
      {"   Power:", 16, "lblBPPower"}}},
    {"Line Input",
     8,
     214,
     80,
     {{"# bad Inputs:", 8, "lblBadInputs"},
      {"Voltage:", 32, "lblVoltIn"},
      {" Range:", 32, "lblRangeIn"},
      {"  Power:", 32, "lblIPower"}}},
    {"Output",
     221,
     214,
     72,
     {{"  Status:", 24, "lblOStatus"},
      {"Voltage:", 24, "lblVoltOut"},
      {" Load:", 32, "lblOLoad"},
      {"  Power:", 24, "lblOPower"}}},
};

// The right edge of the right-hand groups: 221 + 201 = 422.
constexpr int kEventRightEdge = 422;

} // namespace

StatusPage::StatusPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet1"));
    for (const Group& g : kGroups) {
        auto* box = new QGroupBox(QString::fromLatin1(g.caption), this);
        box->setGeometry(g.x, g.y, kGroupWidth, kGroupHeight);
        for (int i = 0; i < 4; ++i) {
            const Row& row = g.rows[i];
            auto* caption = new AutoSizeLabel(QString::fromLatin1(row.caption), box, row.captionX, kRowY[i]);
            if (!row.valueLabel) {
                QFont underlined = caption->font();
                underlined.setUnderline(true);
                caption->setFont(underlined);
                caption->adjustSize();
                continue;
            }
            const QString name = QString::fromLatin1(row.valueLabel);
            // Until the UPS has told, a value reads as a missing one, never as
            // the label's name.
            auto* value = new AutoSizeLabel(kNoReadingText, box, g.valueX, kRowY[i]);
            value->setObjectName(name);
            // Names must be unique, or the later label takes the entry and the earlier one is no
            // longer updated.
            m_values.insert(name, value);
        }
    }

    new AutoSizeLabel(QStringLiteral("System shutdown timer:"), this, 224, 16);
    m_shutdownProgress = new QProgressBar(this);
    m_shutdownProgress->setObjectName(QStringLiteral("ShutdownProgress"));
    m_shutdownProgress->setGeometry(224, 32, 201, 16);
    m_shutdownProgress->setRange(0, 60);
    m_shutdownProgress->setValue(0);
    m_shutdownProgress->setTextVisible(false);
    m_shutdownProgress->setAlignment(Qt::AlignCenter);

    m_lblStatus = new AutoSizeLabel(QStringLiteral("Idle"), this, 8, 320);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));

    m_lblEvent = new AutoSizeLabel(kNoReadingText, this, 375, 320);
    m_lblEvent->setObjectName(QStringLiteral("lblEvent"));
    QFont bold = m_lblEvent->font();
    bold.setBold(true);
    m_lblEvent->setFont(bold);
    m_lblEvent->adjustSize();
    m_lblEvent->anchorRightAt(kEventRightEdge);
}

void StatusPage::setValue(const QString& labelName, const QString& text)
{
    if (AutoSizeLabel* label = m_values.value(labelName)) label->setText(text);
}

QString StatusPage::value(const QString& labelName) const
{
    const AutoSizeLabel* label = m_values.value(labelName);
    return label ? label->text() : QString();
}

void StatusPage::ShowIdentity(const TUpsIdentity& identity)
{
    // Identity texts are shown as plain text, never as markup.
    setValue(QStringLiteral("lblManufacturer"), identity.Manufacturer);
    setValue(QStringLiteral("lblModel"), identity.Model);
    setValue(QStringLiteral("lblSerial"), identity.SerialNo);
    setValue(QStringLiteral("lblRelease"), identity.Release);
}

void StatusPage::ShowReadings(const TUpsReadings& readings)
{
    // The list also holds labels whose reading is missing, with the text for no reading, so no
    // value of an earlier poll stays behind.
    for (const StatusLabelText& label : StatusPageTexts(readings)) setValue(label.labelName, label.text);
}

void StatusPage::ShowCountdown(int position, int maximum)
{
    // The position is stored rather than put on the bar, as a requested power-off keeps the bar
    // full. A maximum below the bar's value makes QProgressBar reset itself; showCountdown then
    // sets the value again.
    m_countdownPosition = position;
    m_shutdownProgress->setMaximum(maximum);
    showCountdown();
}

void StatusPage::ShowCountdownRunning(bool running)
{
    // A count that starts or stops is a new story: the request of the one
    // before is over.
    if (running != m_countdownRunning) m_powerOffRequested = false;
    // Stored after the comparison above, which needs the old state. A repeat of the same state
    // leaves the request standing.
    m_countdownRunning = running;
    showCountdown();
}

// The request holds until the running state changes. One that comes before its count is reported
// as running is therefore wiped by that report.
void StatusPage::ShowPowerOffRequested()
{
    m_powerOffRequested = true;
    showCountdown();
}

void StatusPage::showCountdown()
{
    // The countdown asks again each time the bar wraps: once asked, the bar
    // stays full and says so instead of starting over from empty.
    const int maximum = m_shutdownProgress->maximum();
    m_shutdownProgress->setValue(m_powerOffRequested ? maximum : m_countdownPosition);
    // With a maximum of 60 and a position of 45 the text is "Shutdown in 15 s"; a position past
    // the maximum gives 0, not a negative number. With no count and no request the text stays
    // empty and is hidden.
    QString text;
    if (m_powerOffRequested)
        text = QStringLiteral("Power-off requested");
    else if (m_countdownRunning)
        text = QStringLiteral("Shutdown in %1 s").arg(std::max(0, maximum - m_countdownPosition));
    m_shutdownProgress->setFormat(text);
    m_shutdownProgress->setTextVisible(!text.isEmpty());
}

// These are plain connections: a second call with the same monitor would run each slot twice per
// signal.
void StatusPage::watch(const Monitor& monitor)
{
    connect(&monitor, &Monitor::identityRead, this, &StatusPage::ShowIdentity);
    connect(&monitor, &Monitor::readingsPolled, this, &StatusPage::ShowReadings);
    connect(&monitor, &Monitor::statusText, m_lblStatus, &AutoSizeLabel::setText);
    connect(&monitor, &Monitor::eventText, m_lblEvent, &AutoSizeLabel::setText);
    connect(&monitor, &Monitor::countdownProgress, this, &StatusPage::ShowCountdown);
    connect(&monitor, &Monitor::countdownRunning, this, &StatusPage::ShowCountdownRunning);
    connect(&monitor, &Monitor::powerOffRequested, this, &StatusPage::ShowPowerOffRequested);
}
