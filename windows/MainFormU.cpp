/*
 * Builds the main window in code and wires it to the program: what the user does on the pages
 * becomes calls on the program, its monitor or the UPS configurator, and the program's signals
 * come back as field contents, log lines and error boxes. The constructor makes the widgets first,
 * because the bind methods connect them, and the window manager after that; show, hide, close and
 * the context menu all go through it. Tab changes and visibility changes meet in reportView, which
 * tells the program what is on screen. Tab indexes and Page values are cast into each other
 * throughout.
 */
#include "windows/MainFormU.h"

#include "controls/DesignFont.h"
#include "upsconfig/UpsConfigurator.h"
#include "windows/FindUpsButton.h"
#include "windows/LogPane.h"
#include "windows/ProgramSettingsPage.h"
#include "windows/StatusPage.h"
#include "windows/UpsSettingsPage.h"
#include "windows/WindowManager.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>


namespace {

const char* const kCaption = "Kavrin Series // inofficial UPS Software by Dolmaro, Brenholt";

} // namespace

// With CustomizeWindowHint only the hints named here apply, so the window has a title, a system
// menu and a close button but no minimize or maximize button.
TMainForm::TMainForm(Program& program, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_program(program)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(DesignFont());
    // The children have absolute positions and no layout, so the size must stay fixed. The log
    // ends at 24 + 433 = 457, the full width; the echoes end at 424 + 21 = 445 of 447.
    setFixedSize(kClientWidth, kClientHeight);

    buildFrame();
    bindSettingsPage();
    bindUpsSettingsPage();
    // The show, hide and close handlers use m_windows without a check, so the window must not be
    // shown before this line has run.
    m_windows = std::make_unique<WindowManager>(m_program, *this);
    // The tray menu is also the window's own menu: many desktops have no tray.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives a point inside the window, while popup() wants one on the screen.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_windows->PopupMenu1()->popup(mapToGlobal(at)); });

    // Connected before FormCreate starts the program, so that lines, settings and errors signalled
    // during the start already arrive here.
    connect(&m_program, &Program::paneLine, this, &TMainForm::AppendLogLine);
    connect(&m_program, &Program::errorReported, this, &TMainForm::ReportError);
    connect(&m_program, &Program::settingsRead, this, &TMainForm::showSettings);
    connect(&m_program, &Program::pageWanted, this, &TMainForm::SelectPage);
    const Monitor& monitor = m_program.monitor();
    connect(&monitor, &Monitor::txEcho, m_tx, &QLineEdit::setText);
    connect(&monitor, &Monitor::rxEcho, m_rx, &QLineEdit::setText);
    m_statusPage->watch(monitor);
}

// Defined here because the header only declares UpsConfigurator and WindowManager, and unique_ptr
// needs the full types to delete them. The members go before QWidget deletes its children, so the
// configurator is gone before the page it refers to.
TMainForm::~TMainForm() = default;

void TMainForm::buildFrame()
{
    m_sheet = new QTabWidget(this);
    m_sheet->setObjectName(QStringLiteral("Sheet1"));
    m_sheet->setGeometry(0, 0, 457, 353);
    m_sheet->setTabPosition(QTabWidget::West);
    m_statusPage = new StatusPage;
    m_settingsPage = new ProgramSettingsPage;
    m_upsSettingsPage = new UpsSettingsPage(*this);
    // The order of the tabs must match the values of Page: currentPage, SelectPage and
    // Sheet1Change cast between the two.
    m_sheet->addTab(m_statusPage, QStringLiteral("Status"));
    m_sheet->addTab(m_settingsPage, QStringLiteral("Program Settings"));
    m_sheet->addTab(m_upsSettingsPage, QStringLiteral("UPS Settings"));
    // Connected after the tabs are in. The first addTab moves the current index from -1 to 0 and
    // would otherwise call Sheet1Change during construction.
    connect(m_sheet, &QTabWidget::currentChanged, this, &TMainForm::Sheet1Change);

    m_log = new LogPane(this);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setGeometry(24, 360, 433, 65);
    m_log->setPlainText(QStringLiteral("log"));

    m_tx = new QLineEdit(QStringLiteral("TX"), this);
    m_tx->setObjectName(QStringLiteral("TX"));
    m_tx->setGeometry(24, 424, 217, 21);
    m_tx->setEnabled(false);
    m_rx = new QLineEdit(QStringLiteral("RX"), this);
    m_rx->setObjectName(QStringLiteral("RX"));
    m_rx->setGeometry(240, 424, 217, 21);
    m_rx->setEnabled(false);
}

void TMainForm::bindSettingsPage()
{
    ProgramSettingsPage* page = m_settingsPage;
    connect(page, &ProgramSettingsPage::COMExit, this,
            [this] { m_program.setPort(m_settingsPage->COM()->text()); });
    connect(page, &ProgramSettingsPage::UpdateIntervalExit, this, &TMainForm::pollDelayEntered);
    // The bars keep to the same ranges as the program; what they pass on is stored as it is.
    connect(page->ExtraDelay(), &QSlider::valueChanged, &m_program, &Program::setExtraDelay);
    connect(page->CharDelay(), &QSlider::valueChanged, &m_program, &Program::setCharDelay);
    // showSettings does not block this field or the check box below, so values loaded there that
    // differ from what is shown also pass through these setters.
    connect(page->SystemShutDownDelay(), &QLineEdit::textChanged, &m_program, &Program::setShutdownDelay);
    connect(page->SystemShutDownEnabled(), &QCheckBox::toggled, &m_program, &Program::setShutdownEnabled);
    connect(page->btnSaveINI(), &QPushButton::clicked, &m_program, &Program::saveSettingsAndReconnect);
    connect(page->btnTestNotice(), &QPushButton::clicked, &m_program, &Program::sendTestNotice);
    connect(page, &ProgramSettingsPage::SourceChanged, this, [this] {
        const ProgramSettingsPage& p = *m_settingsPage;
        // With the serial source chosen the server goes out as an empty string, whatever its box
        // still holds; the UPS name is passed on in both cases.
        m_program.setFollow(p.SourceServer()->isChecked() ? p.FollowServer()->text() : QString(),
                            p.FollowUpsName()->text());
    });
    BindFindUpsButton(*page, m_program, [this](const QString& line) { AppendLogLine(line); });
}

void TMainForm::bindUpsSettingsPage()
{
    UpsSettingsPage* page = m_upsSettingsPage;
    Monitor& monitor = m_program.monitor();
    // The hooks are called when needed rather than read once, so a changed unlock code counts
    // without a new configurator.
    m_upsConfig = std::make_unique<UpsConfigurator>(
        monitor.Link(),
        UpsConfigurator::Hooks{[this] { return m_program.Config().settings.UnlockCode; },
                               [&monitor](bool held) { monitor.holdLine(held); },
                               [this](const QString& line) { m_program.logEvent(line); }},
        *page);
    // Each sequence talks to the UPS between two polls.
    const auto between = [this, &monitor](std::function<void(UpsConfigurator&)> sequence) {
        // This only wraps a sequence into a slot; nothing runs until the slot is called. The
        // sequence is captured by copy because the monitor may run it after the click handler has
        // returned.
        return [this, &monitor, sequence] {
            monitor.runBetweenPolls([this, sequence] { sequence(*m_upsConfig); });
        };
    };
    // The page reads the UPS each time the user brings it on screen; it cannot
    // before the deferred start, whose port the read needs.
    connect(&m_program, &Program::pageShown, this, [this, between](Page shown) {
        if (shown != Page::UpsSettings || !m_program.monitor().Started()) return;
        const Monitor& monitor = m_program.monitor();
        m_upsSettingsPage->ShowServedBy(monitor.Following() ? monitor.FollowedUps() : QString());
        // A followed UPS is not read over the line; the page only gets its name. The last pair of
        // brackets calls the slot that between() returned.
        if (!monitor.Following()) between([](UpsConfigurator& c) { c.readSettingsPage(); })();
    });
    connect(&m_program, &Program::pageHidden, this, [this](Page hidden) {
        if (hidden == Page::UpsSettings) m_upsConfig->dropPendingRead();
    });
    // The fields are read when the sequence runs, not at the click, so an edit made while it waits
    // for the poll is still included. The delay buttons below work the same way.
    connect(page->bSSave(), &QPushButton::clicked, this,
            between([this](UpsConfigurator& c) { c.saveUpsSettings(m_upsSettingsPage->Edits()); }));
    connect(page->Button2(), &QPushButton::clicked, this, between([this](UpsConfigurator& c) {
                c.startUpDelayed(m_upsSettingsPage->StartUpDelay()->text());
            }));
    connect(page->Button3(), &QPushButton::clicked, this, between([this](UpsConfigurator& c) {
                c.shutDownDelayed(m_upsSettingsPage->SShutdownO()->isChecked(),
                                  m_upsSettingsPage->ShutDownDelay()->text());
            }));
    connect(page->Button4(), &QPushButton::clicked, this, between([this](UpsConfigurator& c) {
                c.rebootDelayed(m_upsSettingsPage->RebootDelay()->text());
            }));
    // A test's own button, pressed again while the test waits, leaves the wait at once.
    const auto test = [this, between](UpsTask task, void (UpsConfigurator::*run)()) {
        // Running() is checked at each press. While the system test runs, Button1 calls
        // runSystemTest directly, but Button5 still queues runBatteryTest between polls, as its
        // task is another one.
        return [this, between, task, run] {
            if (m_upsConfig->Running() == task)
                (m_upsConfig.get()->*run)();
            else
                between([run](UpsConfigurator& c) { (c.*run)(); })();
        };
    };
    connect(page->Button1(), &QPushButton::clicked, this,
            test(UpsTask::SystemTest, &UpsConfigurator::runSystemTest));
    connect(page->Button5(), &QPushButton::clicked, this,
            test(UpsTask::BatteryTest, &UpsConfigurator::runBatteryTest));
}

void TMainForm::attachWindows(TGraphForm* graph, TSideBarForm* sideBar)
{
    m_windows->attachWindows(graph, sideBar);
}

void TMainForm::FormCreate()
{
    m_program.Start();
    updateSelectablePages();
}

Page TMainForm::currentPage() const { return static_cast<Page>(m_sheet->currentIndex()); }

// --- configuration ---------------------------------------------------------

void TMainForm::showSettings(const ConfigValues& config)
{
    ProgramSettingsPage& page = *m_settingsPage;
    page.COM()->setText(config.settings.Port);
    page.UpdateInterval()->setText(QString::number(config.settings.PollDelay));
    // The program has already clamped and applied the delays.
    const QSignalBlocker blockExtra(page.ExtraDelay());
    // The blockers hold until the function returns. The sliders still move, since Qt redraws them
    // without the signal.
    const QSignalBlocker blockChar(page.CharDelay());
    page.ExtraDelay()->setValue(config.settings.ExtraDelay);
    page.CharDelay()->setValue(config.settings.CharDelay);
    page.SystemShutDownDelay()->setText(config.shutdownDelayText);
    page.SystemShutDownEnabled()->setChecked(config.shutdownEnabled);
    // Without this, SourceChanged could fire after the radio button has changed but before the
    // texts have, and setFollow would get the new source with the old server.
    const QSignalBlocker blockSource(&page);
    (config.follow.following() ? page.SourceServer() : page.SourceSerial())->setChecked(true);
    page.FollowServer()->setText(config.follow.server);
    page.FollowUpsName()->setText(config.follow.upsName);
}

void TMainForm::pollDelayEntered()
{
    QLineEdit* box = m_settingsPage->UpdateInterval();
    // The box then shows the text setPollDelay returned, not what was typed.
    box->setText(m_program.setPollDelay(box->text()));
}

// --- pages and visibility ---------------------------------------------------

void TMainForm::Sheet1Change(int index)
{
    if (!m_program.CanShowPage(static_cast<Page>(index))) {
        // Moving to another tab calls this slot again, and that call does the reporting; reporting
        // here too would name the refused page.
        SelectPage(Page::ProgramSettings);
        return;
    }
    reportView();
}

void TMainForm::reportView() { m_program.ViewChanged(isVisible(), currentPage()); }

void TMainForm::updateSelectablePages()
{
    // Before the deferred start the other pages cannot even be chosen, so no
    // page handler runs on a port that is not open yet.
    for (int i = 0; i < m_sheet->count(); ++i)
        m_sheet->setTabEnabled(i, m_program.CanShowPage(static_cast<Page>(i)));
}

void TMainForm::SelectPage(Page page)
{
    // Refreshed first, since the wanted page may have become available only since the last call.
    // Disabling the tab in front can itself make Qt choose another and run Sheet1Change.
    updateSelectablePages();
    m_sheet->setCurrentIndex(static_cast<int>(page));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as minimizing, and do not count as
    // showing the window. While the manager restyles it, hiding and showing are only a side
    // effect.
    if (event->spontaneous() || m_windows->Restyling()) return;
    m_windows->FormShow();
    reportView();
}

void TMainForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || m_windows->Restyling()) return;
    m_windows->FormHide();
    reportView();
}

void TMainForm::Show1Click() { m_windows->Show1Click(); }

void TMainForm::Exit1Click() { m_windows->Exit1Click(); }

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (m_windows->FormClose())
        event->accept();
    else
        event->ignore();
}

// --- the log pane, questions and errors -----------------------------------------

void TMainForm::AppendLogLine(const QString& line) { m_log->AppendLine(line); }

bool TMainForm::Confirm(const QString& question)
{
    // exec() runs its own event loop, so polling and signals go on while the question is open;
    // what the caller read before asking may have changed by the answer.
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    // Closing the box is no answer, and only an explicit Yes goes on.
    return box.exec() == QMessageBox::Yes;
}

void TMainForm::ReportError(const QString& text)
{
    if (m_errorReporter) {
        m_errorReporter(text);
        return;
    }
    m_errorBoxes.Show(text);
}
