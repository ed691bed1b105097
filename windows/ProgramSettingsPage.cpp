/*
 * Builds the settings page from controls at fixed pixel positions and reports what the user does
 * in them as signals. The constructor creates the controls, connects the source choice and its two
 * boxes to SourceChanged, and gathers captions with their neighbours in m_captions. fitCaptions
 * works on that list, at the end of construction and again from changeEvent when the font or style
 * changes. The event filter turns loss of focus in the port and poll delay boxes into COMExit and
 * UpdateIntervalExit.
 */
#include "windows/ProgramSettingsPage.h"

#include "records/ConfigFile.h"
#include "records/SettingsEdits.h"
#include "windows/AutoSizeLabel.h"
#include "windows/CaptionFit.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// A track bar shows no number of its own: its tooltip tells the position,
// however it was set (also with its signals blocked).
class ValueTipBar : public QSlider {
public:
    ValueTipBar(const char* valueText, QWidget* parent)
        : QSlider(Qt::Horizontal, parent), m_valueText(QString::fromUtf8(valueText))
    {
    }

protected:
    void sliderChange(SliderChange change) override
    {
        QSlider::sliderChange(change);
        if (change == SliderValueChange) setToolTip(m_valueText.arg(value()));
    }

private:
    QString m_valueText;
};

QSlider* trackBar(QWidget* parent, const QRect& geometry, const TrackBarSpec& spec)
{
    auto* bar = new ValueTipBar(spec.valueText, parent);
    bar->setGeometry(geometry);
    // The range has to come before the value: a new slider runs from 0 to 99, so a design position
    // of 150 set first would be cut to 99.
    bar->setRange(spec.min, spec.max);
    bar->setSingleStep(spec.lineStep);
    // With the page step equal to the line step, Page Up and Page Down move the bar as far as an
    // arrow key does, not by the default 10.
    bar->setPageStep(spec.lineStep);
    bar->setTickPosition(QSlider::NoTicks);
    bar->setValue(spec.designPosition);
    return bar;
}

QLineEdit* editBox(QWidget* parent, const QString& name, const QString& text, const QRect& geometry)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    return edit;
}

} // namespace

ProgramSettingsPage::ProgramSettingsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet2"));
    auto* comLabel = new AutoSizeLabel(QStringLiteral("Use Interface:"), this, 136, 16);
    m_com = editBox(this, QStringLiteral("COM"), ConfigDefaults().settings.Port, {208, 8, 73, 21});
    m_findUps = new QPushButton(QStringLiteral("Find UPS"), this);
    m_findUps->setObjectName(QStringLiteral("btnFindUps"));
    m_findUps->setGeometry(288, 7, 81, 23);
    m_findUps->setToolTip(QStringLiteral("Ask every serial port for the UPS's protocol version and put the "
                                         "port that answers in the box"));
    auto* intervalLabel = new AutoSizeLabel(QStringLiteral("UPS Poll delay (Seconds):"), this, 80, 40);
    m_updateInterval =
        editBox(this, QStringLiteral("UpdateInterval"), QStringLiteral("1"), {208, 32, 73, 21});

    auto* extraDelayLabel = new AutoSizeLabel(QStringLiteral("RX/TX Extra Delay:"), this, 112, 64);
    m_extraDelay = trackBar(this, {205, 64, 217, 17}, kExtraDelayBar);
    m_extraDelay->setObjectName(QStringLiteral("ExtraDelay"));
    auto* charDelayLabel = new AutoSizeLabel(QStringLiteral("RX/TX Char Delay:"), this, 112, 88);
    m_charDelay = trackBar(this, {205, 88, 217, 17}, kCharDelayBar);
    m_charDelay->setObjectName(QStringLiteral("CharDelay"));

    auto* group = new QGroupBox(QStringLiteral("System Shutdown control"), this);
    group->setGeometry(16, 120, 401, 49);
    m_shutdownEnabled = new QCheckBox(
        QStringLiteral("Enable automatic shutdown on UPS Power Event for min. seconds:"), group);
    m_shutdownEnabled->setObjectName(QStringLiteral("SystemShutDownEnabled"));
    m_shutdownEnabled->move(8, 16);
    m_shutdownEnabled->adjustSize();
    m_shutdownDelay = editBox(group, QStringLiteral("SystemShutDownDelay"),
                              QStringLiteral("SystemShutDownDelay"), {352, 16, 41, 21});

    // Both radio buttons are children of this box, so Qt makes them exclusive: checking one
    // unchecks the other. Their positions count from the box's corner, not the page's.
    auto* source = new QGroupBox(QStringLiteral("Readings from"), this);
    source->setGeometry(16, 176, 401, 97);
    m_sourceSerial = new QRadioButton(QStringLiteral("Serial port (Use Interface above)"), source);
    m_sourceSerial->setObjectName(QStringLiteral("SourceSerial"));
    m_sourceSerial->move(8, 16);
    m_sourceSerial->adjustSize();
    // Checked before the connections below exist, so building the page emits no SourceChanged.
    m_sourceSerial->setChecked(true);
    m_sourceServer = new QRadioButton(QStringLiteral("Network server:"), source);
    m_sourceServer->setObjectName(QStringLiteral("SourceServer"));
    m_sourceServer->move(8, 40);
    m_sourceServer->adjustSize();
    m_followServer = editBox(source, QStringLiteral("FollowServer"), QString(), {136, 40, 257, 21});
    m_followServer->setPlaceholderText(QStringLiteral("host, host:port or [v6addr]:port"));
    auto* upsNameLabel = new AutoSizeLabel(QStringLiteral("UPS name:"), source, 72, 68);
    m_followUpsName = editBox(source, QStringLiteral("FollowUpsName"), ConfigDefaults().follow.upsName,
                              {136, 66, 121, 21});
    const auto enableServerBoxes = [this] {
        m_followServer->setEnabled(m_sourceServer->isChecked());
        m_followUpsName->setEnabled(m_sourceServer->isChecked());
    };
    // toggled has not fired yet, so the first state is set by hand: the serial source is checked
    // and both server boxes start disabled.
    enableServerBoxes();
    // Listening to this one button covers both directions, since it also toggles when the serial
    // one is chosen. Slots run in the order of connection, so the boxes are enabled or disabled
    // before SourceChanged goes out.
    connect(m_sourceServer, &QRadioButton::toggled, this, enableServerBoxes);
    connect(m_sourceServer, &QRadioButton::toggled, this, &ProgramSettingsPage::SourceChanged);
    // textEdited fires for typing but not for setText, so filling the boxes from code emits
    // nothing. The radio button's toggled does fire when code changes its state.
    connect(m_followServer, &QLineEdit::textEdited, this, &ProgramSettingsPage::SourceChanged);
    connect(m_followUpsName, &QLineEdit::textEdited, this, &ProgramSettingsPage::SourceChanged);

    m_testNotice = new QPushButton(QStringLiteral("Send test notice"), this);
    m_testNotice->setObjectName(QStringLiteral("btnTestNotice"));
    m_testNotice->setGeometry(16, 277, 121, 23);
    m_testNotice->setToolTip(QStringLiteral("Give a notice of the kind \"test\": on the desktop and through the "
                                            "EventCommand"));

    m_saveIni = new QPushButton(QStringLiteral("Save all settings && Reconnect"), this);
    m_saveIni->setObjectName(QStringLiteral("btnSaveINI"));
    m_saveIni->setGeometry(16, 304, 403, 25);

    // Each pair is a caption and the control it must not run into; the shutdown check box is its
    // own caption. The list has to be complete before fitCaptions runs.
    m_captions = {{comLabel, m_com},
                  {intervalLabel, m_updateInterval},
                  {extraDelayLabel, m_extraDelay},
                  {charDelayLabel, m_charDelay},
                  {m_shutdownEnabled, m_shutdownDelay},
                  {upsNameLabel, m_followUpsName}};
    fitCaptions();

    m_com->installEventFilter(this);
    m_updateInterval->installEventFilter(this);
}

void ProgramSettingsPage::changeEvent(QEvent* event)
{
    // The page is built before the main window hands it its face, and the
    // face or the style (the check box's indicator) may change later.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitCaptions();
    QWidget::changeEvent(event);
}

void ProgramSettingsPage::fitCaptions() { FitCaptions(font(), m_captions); }

bool ProgramSettingsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The boxes act when the focus leaves them, as their exit handlers.
    if (event->type() == QEvent::FocusOut) {
        // Focus is also lost when another window becomes active or a menu pops up, so these
        // signals can come with the text unchanged.
        if (watched == m_com) emit COMExit();
        if (watched == m_updateInterval) emit UpdateIntervalExit();
    }
    // The base class returns false, which lets the box handle its own focus loss as well.
    return QWidget::eventFilter(watched, event);
}
