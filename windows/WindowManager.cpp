#include "windows/WindowManager.h"

#include "core/Program.h"
#include "records/ConfigFile.h"
#include "windows/GraphFormU.h"
#include "windows/SideBarFormU.h"
#include "windows/TrayIcon.h"
#include "windows/TrayMenu.h"
#include "windows/WindowPlacement.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWidget>

namespace {

// Where "Recover lost windows" puts the chart window, and how big it makes it.
constexpr QSize kRecoveredChartSize(450, 150);

// The entry whose check mark shows each window's style.
const char* StayOnTopEntryName(WindowNo number)
{
    switch (number) {
    case WindowNo::Main: return "Stayontop3";
    case WindowNo::GaugePanel: return "Stayontop2";
    case WindowNo::Chart: return "Stayontop1";
    }
    return "";
}

bool StaysOnTop(const QWidget* window) { return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// A size from the file is kept to what the screen can show: a window of
// 20000 pixels square costs gigabytes of memory to paint.
QSize BoundedToScreen(QSize size, QPoint at)
{
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? size.boundedTo(screen->availableGeometry().size()) : size;
}

// The room between windows placed side by side at a first start.
constexpr int kPlacementGap = 8;
// What a window manager adds around a window it has not framed yet: a title
// bar and a thin border, as most draw them.
constexpr QMargins kUnframedDecoration(4, 28, 4, 4);

// The window with its frame, as far as it is known yet.
QRect OuterFrame(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    if (frame != window.geometry()) return frame;
    return QRect(window.pos(), window.size().grownBy(kUnframedDecoration));
}

// Showing brings the window to the front as well.
void ShowOrHide(QWidget* window, bool visible)
{
    if (!window) return;
    if (!visible) {
        window->hide();
        return;
    }
    window->show();
    window->raise();
}

} // namespace

WindowManager::WindowManager(Program& program, QWidget& mainWindow)
    : m_program(program), m_main(mainWindow), m_menu(BuildTrayMenu(*this)), m_tray(new TrayIcon(m_menu, this))
{
    connect(m_tray, &TrayIcon::availabilityChanged, this, &WindowManager::TrayAvailabilityChanged);
    connect(&m_program, &Program::settingsRead, this,
            [this](const ConfigValues& config) { ApplyWindowRecords(config.settings); });
    const Monitor& monitor = m_program.monitor();
    connect(&monitor, &Monitor::balloonShown, this, &WindowManager::ShowBalloon);
    connect(&monitor, &Monitor::balloonHidden, this, &WindowManager::HideBalloon);
    connect(&monitor, &Monitor::started, this, &WindowManager::RestoreWindowsAtStart);
    connect(&monitor, &Monitor::powerNotice, this,
            [this](PowerNotice notice, const QString& title, const QString& text) {
                if (m_program.monitor().ShowsNotice(notice))
                    m_tray->notifyPowerEvent(notice, title, text);
            });
    connect(m_tray, &TrayIcon::clicked, this, &WindowManager::TrayClicked);
    connect(&monitor, &Monitor::readingsPolled, this, &WindowManager::updateTrayStatus);
    connect(&monitor, &Monitor::eventCodeRead, this, &WindowManager::updateTrayStatus);
    connect(&monitor, &Monitor::answeringChanged, this, &WindowManager::updateTrayStatus);
    connect(&monitor, &Monitor::started, this, &WindowManager::updateTrayStatus);
}

WindowManager::~WindowManager() { delete m_menu; }

void WindowManager::attachWindows(TGraphForm* graph, TSideBarForm* sideBar)
{
    m_graph = graph;
    m_sideBar = sideBar;
    ApplyWindowRecords(m_program.Config().settings);
}

QWidget* WindowManager::window(WindowNo number) const
{
    switch (number) {
    case WindowNo::Main: return &m_main;
    case WindowNo::GaugePanel: return m_sideBar;
    case WindowNo::Chart: return m_graph;
    }
    return nullptr;
}

QAction* WindowManager::StayOnTopEntry(WindowNo number) const
{
    return m_menu->findChild<QAction*>(QString::fromLatin1(StayOnTopEntryName(number)));
}

// --- showing and hiding -------------------------------------------------------

void WindowManager::FormShow()
{
    if (m_graph) m_graph->show();
    if (m_sideBar) m_sideBar->show();
}

void WindowManager::FormHide()
{
    if (m_graph) m_graph->hide();
    if (m_sideBar) m_sideBar->hide();
}

void WindowManager::ApplySavedVisibility()
{
    const TProgramSettings& s = m_program.Config().settings;
    ShowOrHide(m_sideBar, s.Window(WindowNo::GaugePanel).Visible);
    ShowOrHide(m_graph, s.Window(WindowNo::Chart).Visible);
}

void WindowManager::ShowMainWindow()
{
    m_main.showNormal();
    m_main.raise();
    m_main.activateWindow();
}

void WindowManager::HideMainWindow()
{
    if (m_tray->isAvailable())
        m_main.hide();
    else
        m_main.showMinimized(); // with no tray to come back from, the taskbar is the way back
}

void WindowManager::Show1Click()
{
    ShowMainWindow();
    ApplySavedVisibility();
}

void WindowManager::Showhide3Click()
{
    if (m_main.isVisible())
        HideMainWindow();
    else
        ShowMainWindow();
    ApplySavedVisibility();
}

void WindowManager::TrayClicked()
{
    if (m_main.isVisible() && !m_main.isMinimized() && m_main.isActiveWindow())
        Showhide3Click();
    else
        Show1Click();
}

void WindowManager::updateTrayStatus()
{
    const Monitor& monitor = m_program.monitor();
    m_tray->showStatus(TrayStatusOf(monitor.Readings(), monitor.Answering(),
                                    monitor.Following() ? monitor.FollowedUps() : QString()));
}

void WindowManager::toggle(WindowNo number)
{
    QWidget* w = window(number);
    if (!w) return;
    w->setVisible(!w->isVisible());
}

void WindowManager::RestoreWindowsAtStart()
{
    // Saved records decide where the windows go; before there are any, the
    // other two go beside the main window, where they hide nothing. They are
    // placed before they are shown: a window manager may still be busy
    // mapping a window that moves right after it came up.
    if (!PlacesWindows(m_program.iniPath())) placeBesideMainWindow();
    if (m_program.Config().settings.Window(WindowNo::Main).Visible)
        ShowMainWindow();
    else
        HideMainWindow();
    ApplySavedVisibility();
}

void WindowManager::placeBesideMainWindow()
{
    const QRect main = OuterFrame(m_main);
    const QScreen* screen = QGuiApplication::screenAt(main.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QList<QRect> placed{main};
    for (QWidget* window : {static_cast<QWidget*>(m_sideBar), static_cast<QWidget*>(m_graph)}) {
        if (!window) continue;
        const QSize frame = OuterFrame(*window).size();
        const QPoint at = PlaceBeside(placed, frame, screen->availableGeometry(), kPlacementGap);
        window->move(at);
        placed << QRect(at, frame);
    }
}

void WindowManager::TrayAvailabilityChanged(bool available)
{
    // The tray went away with the main window in it: it comes back to the
    // taskbar. A tray that appears changes nothing on screen.
    if (!available && !m_main.isVisible()) {
        HideMainWindow();
        ApplySavedVisibility();
    }
}

// --- closing and the end ------------------------------------------------------

void WindowManager::Exit1Click()
{
    m_program.setExitRequested(true);
    m_main.close();
}

bool WindowManager::FormClose()
{
    if (!m_program.ExitRequested()) {
        HideMainWindow();
        ApplySavedVisibility();
        return false;
    }
    m_program.Exit();
    // Nothing of the program stays on screen while the event loop winds down;
    // the other windows refuse their close box, so they are hidden, not closed.
    m_tray->remove();
    if (m_graph) m_graph->hide();
    if (m_sideBar) m_sideBar->hide();
    return true;
}

// --- styles and placements ------------------------------------------------------

void WindowManager::toggleStayOnTop(WindowNo number)
{
    // The window's style decides, not the check mark.
    if (QWidget* w = window(number)) setStayOnTop(number, !StaysOnTop(w));
}

void WindowManager::setStayOnTop(WindowNo number, bool onTop)
{
    QWidget* w = window(number);
    if (!w) return;
    if (StaysOnTop(w) != onTop) {
        // A new style hides a visible window; it comes back as it was.
        const QScopedValueRollback restyling(m_restyling, true);
        const bool wasVisible = w->isVisible();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (wasVisible) w->show();
    }
    if (QAction* entry = StayOnTopEntry(number)) entry->setChecked(onTop);
}

void WindowManager::ApplyWindowRecords(const TProgramSettings& settings)
{
    for (const WindowNo number : {WindowNo::Main, WindowNo::GaugePanel, WindowNo::Chart}) {
        QWidget* w = window(number);
        if (!w) continue;
        const TWindowRecord& record = settings.Window(number);
        // Positions stay as saved, also off the screen: "Recover lost windows" brings them back.
        w->move(record.Left, record.Top);
        if (number == WindowNo::Chart && record.Width > 0 && record.Height > 0)
            m_graph->setOuterSize(BoundedToScreen({record.Width, record.Height}, {record.Left, record.Top}));
        setStayOnTop(number, record.StayOnTop);
    }
}

void WindowManager::Recoverlostwindows1Click()
{
    m_main.move(0, 0);
    if (m_sideBar) m_sideBar->move(0, 0);
    if (m_graph) {
        m_graph->move(0, 0);
        m_graph->setOuterSize(kRecoveredChartSize);
    }
}

void WindowManager::Savewindowsettings1Click()
{
    std::array<TWindowRecord, kWindowRecordCount> records = m_program.Config().settings.Windows;
    for (const WindowNo number : {WindowNo::Main, WindowNo::GaugePanel, WindowNo::Chart}) {
        const QWidget* w = window(number);
        if (!w) continue;
        TWindowRecord& record = records[static_cast<int>(number) - 1];
        record.Top = w->y();
        record.Left = w->x();
        record.Visible = w->isVisible();
        record.StayOnTop = StaysOnTop(w);
    }
    // Only the chart window's size is saved; records 1 and 2 keep theirs.
    if (m_graph) {
        const QSize outer = m_graph->outerSize();
        records[static_cast<int>(WindowNo::Chart) - 1].Width = outer.width();
        records[static_cast<int>(WindowNo::Chart) - 1].Height = outer.height();
    }
    m_program.SaveWindowRecords(records);
}

// --- the balloon --------------------------------------------------------------------

void WindowManager::ShowBalloon(const QString& title, const QString& text, int timeoutSeconds)
{
    m_tray->showBalloon(title, text, timeoutSeconds);
}

void WindowManager::HideBalloon() { m_tray->hideBalloon(); }
