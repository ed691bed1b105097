#include "windows/ProgramSettingsPage.h"

#include "records/ConfigFile.h"
#include "records/SettingsEdits.h"
#include "windows/AutoSizeLabel.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace {

QSlider* trackBar(QWidget* parent, const QRect& geometry, const TrackBarSpec& spec)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setGeometry(geometry);
    bar->setRange(spec.min, spec.max);
    bar->setSingleStep(spec.lineStep);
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
    new AutoSizeLabel(QStringLiteral("Use Interface:"), this, 136, 16);
    m_com = editBox(this, QStringLiteral("COM"), ConfigDefaults().settings.Port, {208, 8, 73, 21});
    new AutoSizeLabel(QStringLiteral("UPS Poll delay (Seconds):"), this, 80, 40);
    m_updateInterval =
        editBox(this, QStringLiteral("UpdateInterval"), QStringLiteral("1"), {208, 32, 73, 21});

    new AutoSizeLabel(QStringLiteral("RX/TX Extra Delay:"), this, 112, 64);
    m_extraDelay = trackBar(this, {205, 64, 217, 17}, kExtraDelayBar);
    m_extraDelay->setObjectName(QStringLiteral("ExtraDelay"));
    new AutoSizeLabel(QStringLiteral("RX/TX Char Delay:"), this, 112, 88);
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

    m_saveIni = new QPushButton(QStringLiteral("Save all settings && Reconnect"), this);
    m_saveIni->setObjectName(QStringLiteral("btnSaveINI"));
    m_saveIni->setGeometry(16, 304, 403, 25);

    m_com->installEventFilter(this);
    m_updateInterval->installEventFilter(this);
}

bool ProgramSettingsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The boxes act when the focus leaves them, as their exit handlers.
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_com) emit COMExit();
        if (watched == m_updateInterval) emit UpdateIntervalExit();
    }
    return QWidget::eventFilter(watched, event);
}
