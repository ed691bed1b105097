#pragma once

#include "records/ProgramSettings.h"

#include <QObject>
#include <QPointer>

#include <array>

class Program;
class QAction;
class QMenu;
class QWidget;
class TGraphForm;
class TSideBarForm;
class TrayIcon;

// The program's three windows and the tray: what the tray menu does to them,
// what happens when the main window is shown, hidden or closed, and how the
// saved window records are applied and saved. The main window stays a view;
// its show, hide and close events come here.
class WindowManager : public QObject {
    Q_OBJECT
public:
    WindowManager(Program& program, QWidget& mainWindow);
    ~WindowManager() override;

    // The other two windows, created after the main window.
    void attachWindows(TGraphForm* graph, TSideBarForm* sideBar);

    QMenu* PopupMenu1() const { return m_menu; }
    TrayIcon& tray() const { return *m_tray; }
    QWidget* window(WindowNo number) const;
    // The check mark of the window's "Stay on top" entry.
    QAction* StayOnTopEntry(WindowNo number) const;

    // --- the tray menu
    void Show1Click();
    void Exit1Click();
    void Showhide1Click() { toggle(WindowNo::Chart); }
    void Showhide2Click() { toggle(WindowNo::GaugePanel); }
    void Showhide3Click();
    void Stayontop1Click() { toggleStayOnTop(WindowNo::Chart); }
    void Stayontop2Click() { toggleStayOnTop(WindowNo::GaugePanel); }
    void Stayontop3Click() { toggleStayOnTop(WindowNo::Main); }
    void Recoverlostwindows1Click();
    void Savewindowsettings1Click();

    // Shows or hides the gauge panel and the chart window as their records say.
    void ApplySavedVisibility();

    // --- the main window's events
    void FormShow();
    void FormHide();
    // A close request: true when it ends the program ("Exit"), false when the
    // window only goes to the tray (or, without a tray, to the taskbar).
    bool FormClose();
    // While a window is restyled it hides and shows again: that is no
    // showing or hiding by the user.
    bool Restyling() const { return m_restyling; }

    // --- from the program, which it watches for itself
    // The records as read from the file: placements, styles, check marks.
    void ApplyWindowRecords(const TProgramSettings& settings);
    // The deferred start: the main window as record 1 says, then the others.
    void RestoreWindowsAtStart();
    void ShowBalloon(const QString& title, const QString& text, int timeoutSeconds);
    void HideBalloon();
    // A left click on the tray icon: the main window comes to the front, or
    // goes to the tray when it already is there.
    void TrayClicked();

private:
    void ShowMainWindow();
    // To the tray; where there is none, to the taskbar.
    void HideMainWindow();
    void toggle(WindowNo number);
    void toggleStayOnTop(WindowNo number);
    void setStayOnTop(WindowNo number, bool onTop);
    void TrayAvailabilityChanged(bool available);
    void updateTrayStatus();
    void placeBesideMainWindow();

    Program& m_program;
    QWidget& m_main;
    QPointer<TGraphForm> m_graph;
    QPointer<TSideBarForm> m_sideBar;
    QMenu* m_menu;
    TrayIcon* m_tray;
    bool m_restyling = false;
};
