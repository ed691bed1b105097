#include "core/Program.h"

#include "monitoring/ErrorPolicy.h"
#include "netclient/ServerProbe.h"
#include "platform/CommandPowerOff.h"
#include "platform/FileError.h"
#include "platform/LogindPowerOff.h"
#include "platform/SleepWatch.h"
#include "records/SettingsEdits.h"
#include "records/StatusFile.h"
#include "upslink/QtSerialLine.h"

#include <QDir>

#include <cstdio>

namespace {

// While a poll waits for its replies, a reconnect would pull the port from
// under it; the reconnect looks again this often until the poll is over.
constexpr int kReconnectRetryMs = 50;
// How long a first start looks for a service on this machine that serves the UPS.
constexpr std::chrono::milliseconds kLocalServerLook{1500};

LinkSettings LinkSettingsOf(const ConfigValues& config)
{
    const TProgramSettings& s = config.settings;
    return {s.Port, s.CharDelay, s.ExtraDelay, DelayTimerIntervalMs(s.PollDelay), config.follow};
}

} // namespace

Program::Program(const QString& folder, std::unique_ptr<SerialLine> line, QObject* parent)
    : Program(ProgramFolders{folder, folder}, std::move(line), parent)
{
}

Program::Program(const ProgramFolders& folders, std::unique_ptr<SerialLine> line, QObject* parent)
    : QObject(parent), m_folders(folders),
      m_iniPath(QDir(folders.config).filePath(QLatin1String(kIniFileName))),
      m_line(line ? std::move(line) : std::make_unique<QtSerialLine>()), m_config(ConfigDefaults()),
      m_history(QDir(folders.state).filePath(QLatin1String(HistoryStore::kFileName))), m_monitor(*m_line)
{
    m_eventLog.setFileName(resolved(m_config.settings.EventFile));
    m_monitor.setConfigReader([this] { return ConfigReadAndApply(); });
    m_monitor.setPowerOff(
        [this](std::function<void(bool)> answered) { PowerOffSystem(std::move(answered)); });
    m_monitor.setEventLog([this](const QString& message) { logEvent(message); });
    // Connected first: the status file and the followers have each poll's
    // values before the windows do.
    connect(&m_monitor, &Monitor::readingsPolled, this, [this](const TUpsReadings& readings) {
        runGuarded([&] {
            serveSnapshot(readings);
            writeStatusFile(readings);
        });
    });
    connect(&m_monitor, &Monitor::eventCodeRead, &m_followers, &FollowerServer::PublishEventCode);
    // The history after the files that scripts read; it never holds them up.
    m_history.store().setReports({[this](const QString& line) {
                                      logEvent(line);
                                      emit errorReported(line);
                                  },
                                  [this](const QString& line) { logEvent(line); }});
    connect(&m_monitor, &Monitor::readingsPolled, this,
            [this](const TUpsReadings& readings) { runGuarded([&] { m_history.polled(readings); }); });
    connect(&m_monitor, &Monitor::eventCodeRead, this,
            [this](const Reading& code) { m_history.eventCodeRead(code); });
    connect(&m_monitor, &Monitor::answeringChanged, this,
            [this](bool answering) { m_history.answeringChanged(answering); });
    // What the user was told beyond the rows above: the countdown and the limits.
    connect(&m_monitor, &Monitor::powerNotice, this,
            [this](PowerNotice notice, const QString& title, const QString& text) {
                for (const PowerNotice kept :
                     {PowerNotice::StatusChanged, PowerNotice::Silent, PowerNotice::Answering,
                      PowerNotice::PowerOffRequested, PowerNotice::Test})
                    if (notice == kept) return;
                m_history.noticed(title, text);
            });
    // Every notice, shown on the desktop or not, for the user's EventCommand.
    connect(&m_monitor, &Monitor::powerNotice, this,
            [this](PowerNotice notice, const QString& title, const QString& text) {
                const QString ups =
                    m_monitor.Following() ? m_monitor.FollowedUps() : m_monitor.Identity().Model;
                m_eventCommands.run(NoticeVariables(notice, title, text, m_monitor.Readings(), ups));
            });
    // Followers must not take a lost port or a silent UPS for its last values.
    connect(&m_monitor, &Monitor::answeringChanged, &m_followers, &FollowerServer::setAnswering);
    connect(&m_monitor, &Monitor::paneLine, this, &Program::paneLine);
    connect(&m_monitor, &Monitor::errorReported, this, &Program::errorReported);
    connect(&m_monitor, &Monitor::pageWanted, this, &Program::pageWanted);
    connect(&m_eventLog, &EventLog::appended, this, &Program::paneLine);

    m_sleepWatch = std::make_unique<SleepWatch>();
    connect(m_sleepWatch.get(), &SleepWatch::goingToSleep, &m_monitor, &Monitor::systemSleeping);
    connect(m_sleepWatch.get(), &SleepWatch::resumed, &m_monitor, &Monitor::systemResumed);

    configurePowerOff();
    m_reconnectRetry.setSingleShot(true);
    m_reconnectRetry.setInterval(kReconnectRetryMs);
    connect(&m_reconnectRetry, &QTimer::timeout, this, &Program::Reconnect);
}

Program::~Program() = default;

void Program::Start()
{
    m_history.programStarted();
    m_monitor.scheduleStart();
    // Installed where it cannot write, the program keeps its files in the
    // user's folders: the user has to be told where to look.
    if (m_folders.state != m_folders.config)
        emit paneLine(QStringLiteral("Settings in %1; event log and status file in %2")
                          .arg(m_iniPath, m_folders.state));
}

// Absolute names stay as they are.
QString Program::resolved(const QString& fileName) const { return QDir(m_folders.state).filePath(fileName); }

// --- configuration -----------------------------------------------------------

std::optional<QString> Program::ReadSettings()
{
    try {
        m_configProblems.clear();
        m_config = ConfigRead(m_iniPath, &m_configProblems);
    } catch (const FileError& e) {
        return QStringLiteral("%1; not starting on default settings").arg(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

LinkSettings Program::ConfigReadAndApply()
{
    std::vector<ConfigProblem> problems;
    try {
        m_config = ConfigRead(m_iniPath, &problems);
    } catch (const FileError& e) {
        // A re-read that fails (SIGHUP, a reconnect) changes nothing: the
        // settings read before stay in use, and the user hears why.
        logEvent(QStringLiteral("%1; the settings in use stay").arg(QString::fromUtf8(e.what())));
        return LinkSettingsOf(m_config);
    }
    m_configProblems = std::move(problems);
    for (const ConfigProblem& problem : m_configProblems)
        logEvent(QLatin1String(kIniFileName) + QStringLiteral(": ") + problem.line);
    if (!m_secretsChecked) {
        m_secretsChecked = true;
        if (const std::optional<QString> warning = SecretsWarning(m_iniPath)) logEvent(*warning);
    }
    followLocalServer();
    // The track bars' ranges hold for the file as well: a stored 900 is used,
    // shown and saved again as 500.
    TrackBarChange(kExtraDelayBar, m_config.settings.ExtraDelay, m_config.settings);
    TrackBarChange(kCharDelayBar, m_config.settings.CharDelay, m_config.settings);
    m_eventLog.setFileName(resolved(m_config.settings.EventFile));
    m_monitor.setShutdown(m_config.shutdownEnabled, m_config.shutdownDelayText);
    m_monitor.setPolicy(m_config.policy);
    configurePowerOff();
    m_eventCommands.setCommandLine(m_config.eventCommand);
    m_followers.Configure(m_config.network, DelayTimerIntervalMs(m_config.settings.PollDelay));
    emit settingsRead(m_config);
    return LinkSettingsOf(m_config);
}

void Program::setShutdownDelay(const QString& text)
{
    m_config.shutdownDelayText = text;
    m_monitor.setShutdown(m_config.shutdownEnabled, m_config.shutdownDelayText);
}

void Program::setShutdownEnabled(bool enabled)
{
    m_config.shutdownEnabled = enabled;
    m_monitor.setShutdown(m_config.shutdownEnabled, m_config.shutdownDelayText);
}

void Program::followLocalServer()
{
    if (!m_findLocalServer || m_config.follow.following() || NamesItsSource(m_iniPath)) return;
    const ServerAddress local{QStringLiteral("localhost"), ServerAddress::kDefaultPort};
    const std::optional<OfferedUps> offered = FindOfferedUps(local, kLocalServerLook);
    if (!offered) return;
    m_config.follow.server = local.host;
    m_config.follow.upsName = QString::fromUtf8(offered->upsName);
    emit paneLine(QStringLiteral("Following %1@%2 served by %3")
                      .arg(m_config.follow.upsName, local.host, QString::fromUtf8(offered->server)));
}

void Program::sendTestNotice() { m_monitor.giveNotice(PowerNotice::Test); }

void Program::setFollow(const QString& server, const QString& upsName)
{
    m_config.follow.server = server.trimmed();
    m_config.follow.upsName = upsName.trimmed();
}

void Program::configurePowerOff()
{
    if (!m_logindPowerOff) {
        m_logindPowerOff = std::make_unique<LogindPowerOff>();
        m_logindPowerOff->setDescriptorReserve(&m_descriptorReserve);
    }
    const QString& command = m_config.powerOffCommand;
    if (command.isEmpty()) {
        m_commandPowerOff.reset();
    } else if (!m_commandPowerOff || m_commandPowerOff->commandLine() != command) {
        // A run of the old command still under way is killed with it.
        m_commandPowerOff = std::make_unique<CommandPowerOff>(command);
        m_commandPowerOff->setDescriptorReserve(&m_descriptorReserve);
        m_commandPowerOff->setFallback(m_logindPowerOff.get(), QStringLiteral("logind"));
    }
}

void Program::PowerOffSystem(std::function<void(bool accepted)> answered)
{
    const ShutdownCountdown& countdown = m_monitor.Countdown();
    m_history.powerOffAsked(countdown.Counting() && countdown.Position() >= countdown.Maximum()
                                ? PowerHistory::PowerOffBy::Countdown
                                : PowerHistory::PowerOffBy::Limit);
    // Machines that follow this UPS over the network are told first and get
    // HostSyncSeconds to shut down; without any, nothing waits.
    m_followers.ShutDownFollowers(
        [this, answered = std::move(answered)] { runGuarded([&] { RequestPowerOff(answered); }); });
}

void Program::RequestPowerOff(const std::function<void(bool accepted)>& answered)
{
    PowerOff* service = m_powerOffOverride;
    if (!service)
        service =
            m_commandPowerOff ? static_cast<PowerOff*>(m_commandPowerOff.get()) : m_logindPowerOff.get();
    // A refusal is logged for every run: a power-off that does not come must
    // not go unnoticed.
    service->RequestPowerOff([this, answered](const PowerOffAnswer& answer) {
        for (const QString& line : answer.log) logEvent(line);
        m_history.powerOffAnswered(answer.accepted);
        if (answered) answered(answer.accepted);
    });
}

void Program::setPort(const QString& text) { StorePort(text, m_config.settings); }

QString Program::setPollDelay(const QString& text)
{
    QString shown = text;
    runGuarded([&] { shown = StorePollDelay(text, m_config.settings); });
    return shown;
}

int Program::setExtraDelay(int position)
{
    const int clamped = TrackBarChange(kExtraDelayBar, position, m_config.settings);
    applyLineDelays();
    return clamped;
}

int Program::setCharDelay(int position)
{
    const int clamped = TrackBarChange(kCharDelayBar, position, m_config.settings);
    applyLineDelays();
    return clamped;
}

void Program::applyLineDelays()
{
    // The open port takes new delays at once, without a reconnect.
    m_line->setDelays(static_cast<std::uint16_t>(m_config.settings.CharDelay),
                      static_cast<std::uint16_t>(m_config.settings.ExtraDelay));
}

void Program::saveSettingsAndReconnect()
{
    runGuarded([this] {
        ConfigWrite(m_iniPath, m_config, m_configProblems);
        emit pageWanted(Page::Status);
        m_monitor.connectToUps();
    });
}

void Program::SaveWindowRecords(const std::array<TWindowRecord, kWindowRecordCount>& records)
{
    m_config.settings.Windows = records;
    runGuarded([this] { ConfigWrite(m_iniPath, m_config, m_configProblems); });
}

// --- pages -------------------------------------------------------------------

void Program::ViewChanged(bool mainWindowVisible, Page currentPage)
{
    std::array<bool, kPageCount> shown{};
    for (int i = 0; i < kPageCount; ++i) {
        const bool current = static_cast<Page>(i) == currentPage;
        // Hiding the window to the tray and bringing it back is no new showing
        // of its page; only the Status page also counts as shown in the tray.
        shown[i] = current || (static_cast<Page>(i) == Page::Status && !mainWindowVisible);
    }
    // The page that leaves the screen goes first, as when pages change hands.
    for (const bool appearing : {false, true}) {
        for (int i = 0; i < kPageCount; ++i) {
            if (shown[i] == m_pageShown[i] || shown[i] != appearing) continue;
            m_pageShown[i] = shown[i];
            const Page page = static_cast<Page>(i);
            if (appearing)
                emit pageShown(page);
            else
                emit pageHidden(page);
        }
    }
}

// --- cycle, reconnect and exit ----------------------------------------------

void Program::logEvent(const QString& message)
{
    const QString file = m_eventLog.FileName();
    try {
        // The file is opened for each line; with no descriptor left, the
        // line that says the computer shuts down would be lost.
        const DescriptorReserve::Borrow spare(&m_descriptorReserve);
        m_eventLog.Append(message);
    } catch (const FileError& e) {
        emit paneLine(m_eventLog.LastLine());
        if (m_fileTrouble.Failed(file, QString::fromUtf8(e.what())))
            emit errorReported(QString::fromUtf8(e.what()));
        return;
    }
    if (m_fileTrouble.Worked(file)) logEvent(QStringLiteral("Event log %1 written again").arg(file));
}

void Program::serveSnapshot(const TUpsReadings& readings)
{
    m_followers.Publish(m_monitor.Identity(), readings);
    // FSD lasts while the shutdown is under way: mains back take it away.
    if (!m_monitor.Countdown().Counting()) m_followers.CancelForcedShutdown();
}

void Program::writeStatusFile(const TUpsReadings& readings)
{
    const QString file = resolved(m_config.settings.StatusFile);
    try {
        const DescriptorReserve::Borrow spare(&m_descriptorReserve);
        WriteStatus(file, m_monitor.Identity(), readings);
    } catch (const FileError& e) {
        if (!m_fileTrouble.Failed(file, QString::fromUtf8(e.what()))) return;
        logEvent(QStringLiteral("ERR: Could not write to stats file"));
        emit errorReported(QString::fromUtf8(e.what()));
        return;
    }
    if (m_fileTrouble.Worked(file)) logEvent(QStringLiteral("Status file %1 written again").arg(file));
}

void Program::Reconnect()
{
    // Before the deferred start there is nothing to redo: the start reads the
    // configuration anyway.
    if (m_monitor.ExitRequested() || m_monitor.StartPending()) return;
    if (m_monitor.PollRunning() || m_monitor.Link().isWaiting()) {
        m_reconnectRetry.start();
        return;
    }
    runGuarded([this] { m_monitor.connectToUps(); });
}

void Program::Exit()
{
    m_reconnectRetry.stop();
    m_monitor.setExitRequested(true);
    m_monitor.Stop();
    m_monitor.Link().Release();
    try {
        m_line->ClearTxQueue();
        m_line->ClearRxQueue();
        m_line->setActive(false);
    } catch (const std::exception&) {
        emit paneLine(QStringLiteral("jaja... fehler, ich weiss..."));
    }
    m_history.programExiting();
    try {
        m_eventLog.Append(QStringLiteral("Program Exit"));
    } catch (const FileError& e) {
        // No error box at the end: the line and the reason go where they can still be read.
        emit paneLine(m_eventLog.LastLine());
        std::fprintf(stderr, "%s\n%s\n", qPrintable(m_eventLog.LastLine()), e.what());
    }
    emit exited();
}

void Program::runGuarded(const std::function<void()>& work)
{
    RunGuarded([this](const QString& text) { emit errorReported(text); }, work);
}
