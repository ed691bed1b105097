#pragma once

#include "windows/CaptionFit.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

// The "Program Settings" page: port, poll delay, the two serial delays, the
// automatic shutdown switch and delay, and "Save all settings && Reconnect".
// It only holds the controls; the main window binds them to the settings.
class ProgramSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit ProgramSettingsPage(QWidget* parent = nullptr);

    QLineEdit* COM() const { return m_com; }
    // Looks for the UPS on the serial ports and fills in COM.
    QPushButton* btnFindUps() const { return m_findUps; }
    QLineEdit* UpdateInterval() const { return m_updateInterval; }
    QSlider* ExtraDelay() const { return m_extraDelay; }
    QSlider* CharDelay() const { return m_charDelay; }
    QCheckBox* SystemShutDownEnabled() const { return m_shutdownEnabled; }
    QLineEdit* SystemShutDownDelay() const { return m_shutdownDelay; }
    QPushButton* btnSaveINI() const { return m_saveIni; }
    QPushButton* btnTestNotice() const { return m_testNotice; }

    // Where the readings come from: the serial port above, or a server of the
    // network UPS protocol with the UPS it serves. The password is kept in
    // the INI file only.
    QRadioButton* SourceSerial() const { return m_sourceSerial; }
    QRadioButton* SourceServer() const { return m_sourceServer; }
    QLineEdit* FollowServer() const { return m_followServer; }
    QLineEdit* FollowUpsName() const { return m_followUpsName; }

signals:
    void COMExit();
    void UpdateIntervalExit();
    // The choice of source, the server or the UPS name changed.
    void SourceChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Gives the captions the page's face, narrowed or made smaller as little
    // as needed for each to show in full before its neighbour.
    void fitCaptions();

    QList<FittedCaption> m_captions;
    QLineEdit* m_com;
    QPushButton* m_findUps;
    QPushButton* m_testNotice;
    QLineEdit* m_updateInterval;
    QSlider* m_extraDelay;
    QSlider* m_charDelay;
    QCheckBox* m_shutdownEnabled;
    QLineEdit* m_shutdownDelay;
    QPushButton* m_saveIni;
    QRadioButton* m_sourceSerial;
    QRadioButton* m_sourceServer;
    QLineEdit* m_followServer;
    QLineEdit* m_followUpsName;
};
