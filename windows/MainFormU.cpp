#include "windows/MainFormU.h"
#include "platform/DesignFont.h"

#include "platform/FileError.h"
#include "platform/MessagePump.h"
#include "records/SettingsEdits.h"
#include "records/StatusFile.h"
#include "records/StrToInt.h"
#include "upslink/SerialLine.h"
#include "windows/AutoSizeLabel.h"
#include "windows/GraphFormU.h"
#include "windows/ProgramSettingsPage.h"
#include "windows/SideBarFormU.h"
#include "windows/StatusPage.h"
#include "windows/StatusPageTexts.h"
#include "windows/TrayIcon.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QTabWidget>

#include <exception>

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

TMainForm::TMainForm(SerialLine& line, const QString& iniPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_line(line), m_iniPath(iniPath), m_monitor(line, *this)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(DesignFont());
    setFixedSize(kClientWidth, kClientHeight);

    buildFrame();
    bindSettingsPage();
    m_tray = new TrayIcon(this);
    connect(m_tray, &TrayIcon::showMainWindow, this, &TMainForm::Show1Click);
    connect(m_tray, &TrayIcon::exitProgram, this, &TMainForm::Exit1Click);

    m_monitor.setConfigReader([this] { return ConfigReadAndApply(); });
    m_monitor.setEventLog([this](const QString& message) { m_eventLog.Logfile(message); });
    m_monitor.setStatusWriter([this](const TUpsIdentity& identity, const TUpsReadings& readings) {
        WriteStatusFile(identity, readings);
    });
    connect(&m_eventLog, &EventLog::appended, this, &TMainForm::AppendLogLine);
}

TMainForm::~TMainForm() = default;

void TMainForm::buildFrame()
{
    m_sheet = new QTabWidget(this);
    m_sheet->setObjectName(QStringLiteral("Sheet1"));
    m_sheet->setGeometry(0, 0, 457, 353);
    m_sheet->setTabPosition(QTabWidget::West);
    m_statusPage = new StatusPage;
    m_settingsPage = new ProgramSettingsPage;
    m_upsSettingsPage = new QWidget;
    m_upsSettingsPage->setObjectName(QStringLiteral("TabSheet4"));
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
    connect(m_settingsPage, &ProgramSettingsPage::COMExit, this, &TMainForm::COMExit);
    connect(m_settingsPage, &ProgramSettingsPage::UpdateIntervalExit, this, &TMainForm::UpdateIntervalExit);
    connect(m_settingsPage->ExtraDelay(), &QSlider::valueChanged, this, &TMainForm::ExtraDelayChange);
    connect(m_settingsPage->CharDelay(), &QSlider::valueChanged, this, &TMainForm::CharDelayChange);
    connect(m_settingsPage->btnSaveINI(), &QPushButton::clicked, this, &TMainForm::btnSaveINIClick);
}

void TMainForm::attachWindows(TGraphForm* graph, TSideBarForm* sideBar)
{
    m_graph = graph;
    m_sideBar = sideBar;
}

void TMainForm::FormCreate()
{
    m_monitor.FormCreate();
    updateSelectablePages();
}

Page TMainForm::currentPage() const { return static_cast<Page>(m_sheet->currentIndex()); }

// --- configuration ---------------------------------------------------------

LinkSettings TMainForm::ConfigReadAndApply()
{
    m_config = ConfigRead(m_iniPath);
    TProgramSettings& s = m_config.settings;
    m_eventLog.setFileName(s.EventFile);
    applyWindowRecords();

    ProgramSettingsPage& page = *m_settingsPage;
    page.COM()->setText(s.Port);
    page.UpdateInterval()->setText(QString::number(s.PollDelay));
    // The bars clamp what the file says, and the clamped value goes back
    // into the record even when the bar does not move.
    const QSignalBlocker blockExtra(page.ExtraDelay());
    const QSignalBlocker blockChar(page.CharDelay());
    page.ExtraDelay()->setValue(s.ExtraDelay);
    ExtraDelayChange(page.ExtraDelay()->value());
    page.CharDelay()->setValue(s.CharDelay);
    CharDelayChange(page.CharDelay()->value());
    page.SystemShutDownDelay()->setText(m_config.shutdownDelayText);
    page.SystemShutDownEnabled()->setChecked(m_config.shutdownEnabled);

    LinkSettings link;
    link.port = page.COM()->text();
    link.extraDelay = page.ExtraDelay()->value();
    link.charDelay = page.CharDelay()->value();
    link.pollIntervalMs = DelayTimerIntervalMs(StrToInt(page.UpdateInterval()->text()));
    return link;
}

void TMainForm::applyWindowRecords()
{
    // Restyling hides and shows a window; that is not the user showing or
    // hiding the main window, so the other windows and the poll stay as they are.
    const QScopedValueRollback restyling(m_restyling, true);
    const TProgramSettings& s = m_config.settings;
    applyPlacement(this, s.Window(WindowNo::Main), false);
    applyPlacement(m_sideBar, s.Window(WindowNo::GaugePanel), false);
    applyPlacement(m_graph, s.Window(WindowNo::Chart), true);
}

void TMainForm::btnSaveINIClick()
{
    try {
        ConfigWrite(m_iniPath, m_config.settings, m_settingsPage->SystemShutDownDelay()->text(),
                    m_settingsPage->SystemShutDownEnabled()->isChecked());
        SelectPage(Page::Status);
        m_monitor.InitProgram();
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    }
}

void TMainForm::UpdateIntervalExit()
{
    try {
        const QString text =
            ::UpdateIntervalExit(m_settingsPage->UpdateInterval()->text(), m_config.settings);
        m_settingsPage->UpdateInterval()->setText(text);
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    }
}

void TMainForm::COMExit() { ::COMExit(m_settingsPage->COM()->text(), m_config.settings); }

void TMainForm::ExtraDelayChange(int position)
{
    const auto ms = static_cast<std::uint16_t>(TrackBarChange(kExtraDelayBar, position, m_config.settings));
    m_line.setRTOExtraDelayTime(ms);
    m_line.setWTOExtraDelayTime(ms);
}

void TMainForm::CharDelayChange(int position)
{
    const auto us = static_cast<std::uint16_t>(TrackBarChange(kCharDelayBar, position, m_config.settings));
    m_line.setRTOCharDelayTime(us);
    m_line.setWTOCharDelayTime(us);
}

// --- pages and visibility ---------------------------------------------------

void TMainForm::Sheet1Change(int index)
{
    const Page page = static_cast<Page>(index);
    if (!m_monitor.Sheet1CanChange(page)) {
        SelectPage(Page::ProgramSettings);
        return;
    }
    m_monitor.ViewChanged(isVisible(), page);
}

void TMainForm::updateSelectablePages()
{
    // Before the deferred start the other pages cannot even be chosen, so no
    // page handler runs on a port that is not open yet.
    for (int i = 0; i < m_sheet->count(); ++i)
        m_sheet->setTabEnabled(i, m_monitor.Sheet1CanChange(static_cast<Page>(i)));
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
    m_monitor.ViewChanged(true, currentPage());
}

void TMainForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || m_restyling) return;
    FormHide();
    m_monitor.ViewChanged(false, currentPage());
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
    const TProgramSettings& s = m_config.settings;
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
    if (m_config.settings.Window(WindowNo::Main).Visible) ShowMainWindow();
    ApplySavedVisibility();
}

void TMainForm::Exit1Click()
{
    m_monitor.setExitRequested(true);
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!m_monitor.ExitRequested()) {
        event->ignore();
        hide();
        ApplySavedVisibility();
        return;
    }
    m_line.ClearTxQueue();
    m_line.ClearRxQueue();
    m_line.setActive(false);
    try {
        m_monitor.Logfile(QStringLiteral("Program Exit"));
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    }
    event->accept();
    QCoreApplication::quit();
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

void TMainForm::WriteStatusFile(const TUpsIdentity& identity, const TUpsReadings& readings)
{
    WriteStatus(m_config.settings.StatusFile, identity, readings, m_eventLog);
}

void TMainForm::ShowBalloon(const QString& title, const QString& text, int timeoutSeconds)
{
    m_tray->showBalloon(title, text, timeoutSeconds);
}

void TMainForm::HideBalloon() { m_tray->hideBalloon(); }

void TMainForm::ReportError(const QString& text)
{
    if (m_errorReporter) {
        m_errorReporter(text);
        return;
    }
    // One box per distinct error: a file that fails at every poll must not
    // bury the desktop in boxes.
    if (m_errorBox && m_errorBox->text() == text) return;
    auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    m_errorBox = box;
}
