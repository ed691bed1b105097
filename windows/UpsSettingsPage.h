#pragma once

#include "upsconfig/UpsConfigView.h"
#include "windows/CaptionFit.h"

#include <QGroupBox>
#include <QList>
#include <QWidget>

class AutoSizeLabel;
class TMainForm;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A captioned group of radio buttons stacked top to bottom, of which one or
// none is selected.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, const QRect& geometry, QWidget* parent);

    // -1 for no selection.
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const { return m_items.value(index); }

private:
    QList<QRadioButton*> m_items;
};

// The "UPS Settings" page: on the left the UPS's own settings with "Save UPS
// Settings", on the right start-up, shutdown, reboot and the two self-tests.
// It only shows what the UPS settings logic reports; the main window hands
// its clicks to that logic. The log pane, the question box and the error box
// are the main window's.
class UpsSettingsPage : public QWidget, public UpsConfigView {
    Q_OBJECT
public:
    explicit UpsSettingsPage(TMainForm& mainWindow, QWidget* parent = nullptr);

    // The settings controls as the user left them.
    UpsSettingsEdits Edits() const;

    RadioGroup* SVoltage() const { return m_voltage; }
    RadioGroup* SFreq() const { return m_frequency; }
    RadioGroup* SBuzzer() const { return m_buzzer; }
    QCheckBox* SBypass() const { return m_bypass; }
    QCheckBox* SNoLoad() const { return m_noLoad; }
    QLineEdit* SBCapa() const { return m_capacity; }
    QLineEdit* SModem() const { return m_modem; }
    AutoSizeLabel* SNumReceptacles() const { return m_numReceptacles; }
    QCheckBox* SEnReceptacles() const { return m_enReceptacles; }
    QCheckBox* SAutoRestart() const { return m_autoRestart; }
    QPushButton* bSSave() const { return m_save; }

    QPushButton* Button2() const { return m_startUp; }
    QLineEdit* StartUpDelay() const { return m_startUpDelay; }
    QRadioButton* SShutdownO() const { return m_shutdownOutput; }
    QRadioButton* SShutdownS() const { return m_shutdownSystem; }
    QPushButton* Button3() const { return m_shutDown; }
    QLineEdit* ShutDownDelay() const { return m_shutDownDelay; }
    QPushButton* Button4() const { return m_reboot; }
    QLineEdit* RebootDelay() const { return m_rebootDelay; }
    QPushButton* Button1() const { return m_systemTest; }
    QPushButton* Button5() const { return m_batteryTest; }
    AutoSizeLabel* lblTestStatus() const { return m_testStatus; }

    // While the program follows a server, the UPS's own settings are out of
    // reach: the controls are disabled and one line says where they are
    // changed. An empty text: the serial port again.
    void ShowServedBy(const QString& followedUps);
    AutoSizeLabel* lblServedBy() const { return m_servedBy; }

    // UpsConfigView
    void ShowUpsSettings(const UpsSettingsShown& shown) override;
    void ShowTestStatus(TestLook look, const QString& text) override;
    void ShowUpsBusy(UpsTask running) override;
    void AppendLogLine(const QString& line) override;
    bool Confirm(const QString& question) override;
    void ReportError(const QString& text) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildSettingsColumn();
    void buildMaintenanceColumn();

    // The delay captions between the OK buttons and the delay boxes.
    QList<FittedCaption> m_captions;
    TMainForm& m_mainWindow;
    RadioGroup* m_voltage = nullptr;
    RadioGroup* m_frequency = nullptr;
    RadioGroup* m_buzzer = nullptr;
    QCheckBox* m_bypass = nullptr;
    QCheckBox* m_noLoad = nullptr;
    QLineEdit* m_capacity = nullptr;
    QLineEdit* m_modem = nullptr;
    AutoSizeLabel* m_numReceptacles = nullptr;
    QCheckBox* m_enReceptacles = nullptr;
    QCheckBox* m_autoRestart = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_startUp = nullptr;
    QLineEdit* m_startUpDelay = nullptr;
    QRadioButton* m_shutdownOutput = nullptr;
    QRadioButton* m_shutdownSystem = nullptr;
    QPushButton* m_shutDown = nullptr;
    QLineEdit* m_shutDownDelay = nullptr;
    QPushButton* m_reboot = nullptr;
    QLineEdit* m_rebootDelay = nullptr;
    QPushButton* m_systemTest = nullptr;
    QPushButton* m_batteryTest = nullptr;
    AutoSizeLabel* m_testStatus = nullptr;
    AutoSizeLabel* m_servedBy = nullptr;
};
