#pragma once

#include "core/Program.h"
#include "windows/ErrorBoxes.h"

#include <QWidget>

#include <memory>

class LogPane;
class QLineEdit;
class QTabWidget;
class StatusPage;
class ProgramSettingsPage;
class UpsConfigurator;
class UpsSettingsPage;
class TGraphForm;
class TSideBarForm;
class WindowManager;

// The main window: the three pages, the log pane and the serial echoes. A
// view over the program: it shows what the program signals and hands the
// user's actions back to it. Its show, hide and close go to the window
// manager: closing it only hides it, the program ends through Exit.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(Program& program, QWidget* parent = nullptr);
    ~TMainForm() override;

    static constexpr int kClientWidth = 457;
    static constexpr int kClientHeight = 447;

    // The other two windows, created after this one.
    void attachWindows(TGraphForm* graph, TSideBarForm* sideBar);

    // Creation is done: starts the program (the deferred start follows 1 s later).
    void FormCreate();

    Program& program() { return m_program; }
    Monitor& monitor() { return m_program.monitor(); }
    StatusPage* statusPage() const { return m_statusPage; }
    ProgramSettingsPage* settingsPage() const { return m_settingsPage; }
    UpsSettingsPage* upsSettingsPage() const { return m_upsSettingsPage; }
    UpsConfigurator& upsConfigurator() { return *m_upsConfig; }
    QTabWidget* Sheet1() const { return m_sheet; }
    LogPane* logPane() const { return m_log; }
    WindowManager& windows() const { return *m_windows; }
    Page currentPage() const;

    // The tray menu's "Exit" and "Show main window", also for signals and a
    // second start of the program.
    void Exit1Click();
    void Show1Click();

    // Replaces the error box (tests collect the errors instead).
    void setErrorReporter(std::function<void(const QString&)> reporter)
    {
        m_errorReporter = std::move(reporter);
    }

    void SelectPage(Page page);
    // The log pane, the question box and the error box; the UPS Settings page
    // uses them too.
    void AppendLogLine(const QString& line);
    // Yes is the default answer; only an explicit Yes goes on, closing the
    // question is a No.
    bool Confirm(const QString& question);
    void ReportError(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildFrame();
    void bindSettingsPage();
    void bindUpsSettingsPage();
    void showSettings(const ConfigValues& config);
    void pollDelayEntered();
    void Sheet1Change(int index);
    void reportView();
    void updateSelectablePages();

    Program& m_program;

    QTabWidget* m_sheet = nullptr;
    StatusPage* m_statusPage = nullptr;
    ProgramSettingsPage* m_settingsPage = nullptr;
    UpsSettingsPage* m_upsSettingsPage = nullptr;
    std::unique_ptr<UpsConfigurator> m_upsConfig;
    LogPane* m_log = nullptr;
    QLineEdit* m_tx = nullptr;
    QLineEdit* m_rx = nullptr;
    std::unique_ptr<WindowManager> m_windows;
    ErrorBoxes m_errorBoxes{this};
    std::function<void(const QString&)> m_errorReporter;
};
