#include "windows/MainFormU.h"

#include "controls/DesignFont.h"
#include "upsconfig/UpsConfigurator.h"
#include "windows/AutoSizeLabel.h"
#include "windows/GraphFormU.h"
#include "windows/ProgramSettingsPage.h"
#include "windows/SideBarFormU.h"
#include "windows/StatusPage.h"
#include "windows/StatusPageTexts.h"
#include "windows/TrayIcon.h"
#include "windows/UpsSettingsPage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QTabWidget>


namespace {

const char* const kCaption = "Kavrin Series // inofficial UPS Software by Dolmaro, Brenholt";

void applyPlacement(QWidget* window, const TWindowRecord& record, bool withSize)
{
    if (!window) return;
    window->move(record.Left, record.Top);
    if (withSize && record.Width > 0 && record.Height > 0) window->resize(record.Width, record.Height);
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == record.StayOnTop) return;
    // Changing the flags hides a window; it comes back as it was.
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, record.StayOnTop);
    if (wasVisible) window->show();
}

} // namespace

TMainForm::TMainForm(Program& program, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_program(program)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(DesignFont());
    setFixedSize(kClientWidth, kClientHeight);

    buildFrame();
    bindSettingsPage();
    bindUpsSettingsPage();
    m_tray = new TrayIcon(this);
    connect(m_tray, &TrayIcon::showMainWindow, this, &TMainForm::Show1Click);
    connect(m_tray, &TrayIcon::exitProgram, this, &TMainForm::Exit1Click);
    m_program.setView(this);
}

TMainForm::~TMainForm() { m_program.setView(nullptr); }

void TMainForm::buildFrame()
{
    m_sheet = new QTabWidget(this);
    m_sheet->setObjectName(QStringLiteral("Sheet1"));
    m_sheet->setGeometry(0, 0, 457, 353);
    m_sheet->setTabPosition(QTabWidget::West);
    m_statusPage = new StatusPage;
    m_settingsPage = new ProgramSettingsPage;
    m_upsSettingsPage = new UpsSettingsPage(*this);
    m_sheet->addTab(m_statusPage, QStringLiteral("Status"));
    m_sheet->addTab(m_settingsPage, QStringLiteral("Program Settings"));
    m_sheet->addTab(m_upsSettingsPage, QStringLiteral("UPS Settings"));
    connect(m_sheet, &QTabWidget::currentChanged, this, &TMainForm::Sheet1Change);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setGeometry(24, 360, 433, 65);
    m_log->setReadOnly(true);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setPlainText(QStringLiteral("log"));
    // Months of polling must not grow the pane without end: the oldest lines go.
    m_log->setMaximumBlockCount(kLogPaneLines);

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
            [this] { m_program.COMExit(m_settingsPage->COM()->text()); });
    connect(page, &ProgramSettingsPage::UpdateIntervalExit, this, &TMainForm::UpdateIntervalExit);
    // The bars keep to the same ranges as the program; what they pass on is stored as it is.
    connect(page->ExtraDelay(), &QSlider::valueChanged, &m_program, &Program::ExtraDelayChange);
    connect(page->CharDelay(), &QSlider::valueChanged, &m_program, &Program::CharDelayChange);
    connect(page->SystemShutDownDelay(), &QLineEdit::textChanged, &m_program,
            &Program::SystemShutDownDelayChange);
    connect(page->SystemShutDownEnabled(), &QCheckBox::toggled, &m_program,
            &Program::SystemShutDownEnabledChange);
    connect(page->btnSaveINI(), &QPushButton::clicked, &m_program, &Program::btnSaveINIClick);
}

void TMainForm::bindUpsSettingsPage()
{
    UpsSettingsPage* page = m_upsSettingsPage;
    m_upsConfig = std::make_unique<UpsConfigurator>(
        m_program.monitor().Link(), [this] { return m_program.Config().settings.UnlockCode; }, *page);
    // The page reads the UPS each time the user brings it on screen; it cannot
    // before the deferred start, whose port the read needs.
    connect(&m_program, &Program::pageShown, this, [this](Page shown) {
        if (shown == Page::UpsSettings && m_program.monitor().Started()) m_upsConfig->TabSheet4Show();
    });
    connect(&m_program, &Program::pageHidden, this, [this](Page hidden) {
        if (hidden == Page::UpsSettings) m_upsConfig->TabSheet4Hide();
    });
    connect(page->bSSave(), &QPushButton::clicked, this,
            [this] { m_upsConfig->bSSaveClick(m_upsSettingsPage->Edits()); });
    connect(page->Button2(), &QPushButton::clicked, this,
            [this] { m_upsConfig->Button2Click(m_upsSettingsPage->StartUpDelay()->text()); });
    connect(page->Button3(), &QPushButton::clicked, this, [this] {
        m_upsConfig->Button3Click(m_upsSettingsPage->SShutdownO()->isChecked(),
                                  m_upsSettingsPage->ShutDownDelay()->text());
    });
    connect(page->Button4(), &QPushButton::clicked, this,
            [this] { m_upsConfig->Button4Click(m_upsSettingsPage->RebootDelay()->text()); });
    connect(page->Button1(), &QPushButton::clicked, this, [this] { m_upsConfig->Button1Click(); });
    connect(page->Button5(), &QPushButton::clicked, this, [this] { m_upsConfig->Button5Click(); });
}

void TMainForm::attachWindows(TGraphForm* graph, TSideBarForm* sideBar)
{
    m_graph = graph;
    m_sideBar = sideBar;
}

void TMainForm::FormCreate()
{
    m_program.Start();
    updateSelectablePages();
}

Page TMainForm::currentPage() const { return static_cast<Page>(m_sheet->currentIndex()); }

// --- configuration ---------------------------------------------------------

void TMainForm::ShowSettings(const ConfigValues& config)
{
    applyWindowRecords();
    ProgramSettingsPage& page = *m_settingsPage;
    page.COM()->setText(config.settings.Port);
    page.UpdateInterval()->setText(QString::number(config.settings.PollDelay));
    // The program has already clamped and applied the delays.
    const QSignalBlocker blockExtra(page.ExtraDelay());
    const QSignalBlocker blockChar(page.CharDelay());
    page.ExtraDelay()->setValue(config.settings.ExtraDelay);
    page.CharDelay()->setValue(config.settings.CharDelay);
    page.SystemShutDownDelay()->setText(config.shutdownDelayText);
    page.SystemShutDownEnabled()->setChecked(config.shutdownEnabled);
}

void TMainForm::applyWindowRecords()
{
    // Restyling hides and shows a window; that is not the user showing or
    // hiding the main window, so the other windows and the poll stay as they are.
    const QScopedValueRollback restyling(m_restyling, true);
    const TProgramSettings& s = m_program.Config().settings;
    applyPlacement(this, s.Window(WindowNo::Main), false);
    applyPlacement(m_sideBar, s.Window(WindowNo::GaugePanel), false);
    applyPlacement(m_graph, s.Window(WindowNo::Chart), true);
}

void TMainForm::UpdateIntervalExit()
{
    QLineEdit* box = m_settingsPage->UpdateInterval();
    box->setText(m_program.UpdateIntervalExit(box->text()));
}

// --- pages and visibility ---------------------------------------------------

void TMainForm::Sheet1Change(int index)
{
    if (!m_program.CanShowPage(static_cast<Page>(index))) {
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
    updateSelectablePages();
    m_sheet->setCurrentIndex(static_cast<int>(page));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_restyling) return;
    FormShow();
    reportView();
}

void TMainForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || m_restyling) return;
    FormHide();
    reportView();
}

void TMainForm::FormShow()
{
    if (m_graph) m_graph->show();
    if (m_sideBar) m_sideBar->show();
}

void TMainForm::FormHide()
{
    if (m_graph) m_graph->hide();
    if (m_sideBar) m_sideBar->hide();
}

void TMainForm::ApplySavedVisibility()
{
    const TProgramSettings& s = m_program.Config().settings;
    if (m_sideBar) m_sideBar->setVisible(s.Window(WindowNo::GaugePanel).Visible);
    if (m_graph) m_graph->setVisible(s.Window(WindowNo::Chart).Visible);
}

void TMainForm::ShowMainWindow()
{
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::Show1Click()
{
    ShowMainWindow();
    ApplySavedVisibility();
}

void TMainForm::RestoreWindowsAtStart()
{
    if (m_program.Config().settings.Window(WindowNo::Main).Visible) ShowMainWindow();
    ApplySavedVisibility();
}

void TMainForm::Exit1Click()
{
    m_program.setExitRequested(true);
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!m_program.ExitRequested()) {
        event->ignore();
        hide();
        ApplySavedVisibility();
        return;
    }
    m_program.Exit(); // the front end ends its event loop when the program has exited
    event->accept();
}

// --- what the monitor reports -------------------------------------------------

void TMainForm::SetStatusText(const QString& text) { m_statusPage->lblStatus()->setText(text); }

void TMainForm::SetEventText(const QString& text) { m_statusPage->lblEvent()->setText(text); }

void TMainForm::AppendLogLine(const QString& line) { m_log->appendPlainText(line); }

void TMainForm::SetTxEcho(const QString& text) { m_tx->setText(text); }

void TMainForm::SetRxEcho(const QString& text) { m_rx->setText(text); }

void TMainForm::ShowIdentity(const TUpsIdentity& identity) { m_statusPage->ShowIdentity(identity); }

void TMainForm::FitGaugesToModel(const ModelRating& rating)
{
    if (m_sideBar) m_sideBar->FitToModel(rating);
}

void TMainForm::UpdateValues(const TUpsReadings& readings)
{
    for (const StatusLabelText& label : StatusPageTexts(readings))
        m_statusPage->setValue(label.labelName, label.text);
}

void TMainForm::FeedCharts(const TUpsReadings& readings)
{
    if (m_graph) m_graph->AddReadings(readings);
}

void TMainForm::FeedGauges(const TUpsReadings& readings)
{
    if (m_sideBar) m_sideBar->SetValues(readings);
}

void TMainForm::ShowBalloon(const QString& title, const QString& text, int timeoutSeconds)
{
    m_tray->showBalloon(title, text, timeoutSeconds);
}

void TMainForm::HideBalloon() { m_tray->hideBalloon(); }

void TMainForm::ShowShutdownProgress(int position, int maximum)
{
    QProgressBar* bar = m_statusPage->ShutdownProgress();
    bar->setMaximum(maximum);
    bar->setValue(position);
}

bool TMainForm::Confirm(const QString& question)
{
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
