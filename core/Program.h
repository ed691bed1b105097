#pragma once

#include "core/FileTrouble.h"
#include "core/ProgramOptions.h"
#include "history/PowerHistory.h"
#include "monitoring/Monitor.h"
#include "netserver/FollowerServer.h"
#include "platform/DescriptorReserve.h"
#include "platform/EventCommandRunner.h"
#include "records/ConfigFile.h"
#include "records/EventLog.h"
#include "upslink/SerialLine.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class CommandPowerOff;
class LogindPowerOff;
class PowerOff;
class SleepWatch;

// The program without its windows: the serial line, the command link, the
// monitor, the event log, the status file and the configuration values. The
// desktop and the headless front ends are views over it: they connect to what
// it and its monitor signal, and hand the user's actions back as calls.
class Program : public QObject {
    Q_OBJECT
public:
    // folder: where the INI file lives, and where relative event log and
    // status file names resolve. Without a line, the real serial port is used.
    explicit Program(const QString& folder, std::unique_ptr<SerialLine> line = {}, QObject* parent = nullptr);
    // The INI file in one folder, the event log and the status file in another.
    explicit Program(const ProgramFolders& folders, std::unique_ptr<SerialLine> line = {},
                     QObject* parent = nullptr);
    ~Program() override;

    // At a first start, with no serial port or server named in the INI
    // file, follow a UPS that a service on this machine already serves
    // (the desktop program beside kavrinupsd). Off unless asked for.
    void setFindLocalServer(bool find) { m_findLocalServer = find; }
    // Takes the place of the configured power-off (tests); the program does
    // not own it. nullptr goes back to the configured one.
    void setPowerOff(PowerOff* powerOff) { m_powerOffOverride = powerOff; }

    // Reads the settings file before the start: a file that is there but
    // cannot be read gives the line that says so, and the program must not
    // run on defaults. A later re-read that fails keeps the settings in use.
    std::optional<QString> ReadSettings();
    // The banner, where the files live when they are not in one folder, then
    // the deferred start one second later.
    void Start();

    QString iniPath() const { return m_iniPath; }
    const ConfigValues& Config() const { return m_config; }

    Monitor& monitor() { return m_monitor; }
    const Monitor& monitor() const { return m_monitor; }
    EventLog& eventLog() { return m_eventLog; }
    // The power history beside the event log (history.sqlite).
    PowerHistory& history() { return m_history; }
    SerialLine& line() { return *m_line; }

    // --- the Program Settings page's edits; they take effect at once.
    void setPort(const QString& text);
    // Returns the text the poll delay box shows afterwards.
    QString setPollDelay(const QString& text);
    // Return the position as stored: clamped to the track bar's range.
    int setExtraDelay(int position);
    int setCharDelay(int position);
    void setShutdownDelay(const QString& text);
    void setShutdownEnabled(bool enabled);
    // Where the readings come from: an empty server is the serial port. Takes
    // effect with the next save and reconnect.
    void setFollow(const QString& server, const QString& upsName);
    // A notice of the kind "test" through the desktop and the EventCommand,
    // so a hook can be tried without pulling the plug.
    void sendTestNotice();
    const EventCommandRunner& eventCommands() const { return m_eventCommands; }
    // "Save all settings && Reconnect".
    void saveSettingsAndReconnect();
    // "Save window settings": the records, then the whole file. A failed
    // write is reported (errorReported); the records stay as given.
    void SaveWindowRecords(const std::array<TWindowRecord, kWindowRecordCount>& records);

    // --- pages
    bool CanShowPage(Page page) const { return m_monitor.pageSelectable(page); }
    // The front end reports what is on screen: whether the main window is
    // visible and which page it shows. Each page that comes on screen or
    // leaves it gets its event (pageShown / pageHidden). A page is shown while
    // it is the current one, in the tray too, so coming back from the tray is
    // no new showing; the Status page also counts as shown while the main
    // window is hidden. The polls go on whatever is on screen.
    void ViewChanged(bool mainWindowVisible, Page currentPage);
    bool PageOnScreen(Page page) const { return m_pageShown[static_cast<int>(page)]; }

    // --- reconnect and exit
    // Re-reads the configuration, reopens the port and runs the handshake, as
    // a daemon does on SIGHUP. Waits for a running poll to end first.
    void Reconnect();
    bool ExitRequested() const { return m_monitor.ExitRequested(); }
    void setExitRequested(bool requested) { m_monitor.setExitRequested(requested); }
    // The exit sequence: no stage starts any more, the port is released and
    // "Program Exit" is logged. The front end ends its event loop afterwards.
    // Nothing stops it: a port that fails to let go, or an event log that
    // cannot take the line, is reported and the program ends all the same.
    void Exit();

    // Runs a handler; an error it raises is reported (errorReported) and
    // never stops the program or its cycle.
    void runGuarded(const std::function<void()>& work);

    // One event log entry. The line reaches the log pane even when the file
    // cannot take it; that failure is reported, and never stops anything.
    void logEvent(const QString& message);

signals:
    // A line for the log pane: the monitor's, and each event log entry.
    void paneLine(const QString& line);
    // An error that ended a handler; shown without stopping the program.
    void errorReported(const QString& text);
    // The configuration as read from the file: the Program Settings page and
    // the placements of the windows.
    void settingsRead(const ConfigValues& config);
    // The page the user should see (the monitor's wishes, and the Status page
    // after "Save all settings && Reconnect").
    void pageWanted(Page page);
    // Exit() is done; the front end ends its event loop now.
    void exited();
    void pageShown(Page page);
    void pageHidden(Page page);

private:
    LinkSettings ConfigReadAndApply();
    // At the end of a countdown or at a crossed limit: the followers on the
    // network first, then RequestPowerOff. `answered` hears whether the
    // power-off was accepted; not at all for a request made while the
    // followers are still waited for.
    void PowerOffSystem(std::function<void(bool accepted)> answered);
    // The user's PowerOffCommand when there is one (logind when it cannot
    // start), else logind. What the service says goes to the event log.
    void RequestPowerOff(const std::function<void(bool accepted)>& answered);
    // The services made when the configuration is read, so the moment of the
    // power-off allocates none.
    void configurePowerOff();
    // A first start beside a service that serves the UPS: follow it.
    void followLocalServer();
    // Each poll's values for the followers on the network.
    void serveSnapshot(const TUpsReadings& readings);
    void writeStatusFile(const TUpsReadings& readings);
    void applyLineDelays();
    QString resolved(const QString& fileName) const;

    ProgramFolders m_folders;
    QString m_iniPath;
    std::unique_ptr<SerialLine> m_line;
    PowerOff* m_powerOffOverride = nullptr;
    // Freed for the power-off's command or bus connection, and for the event
    // log line and the status file around it, when the process has no
    // descriptors left.
    DescriptorReserve m_descriptorReserve;
    std::unique_ptr<LogindPowerOff> m_logindPowerOff;
    std::unique_ptr<CommandPowerOff> m_commandPowerOff;
    ConfigValues m_config;
    // What the last read could not use; a save leaves those keys as they are.
    std::vector<ConfigProblem> m_configProblems;
    bool m_secretsChecked = false;
    bool m_findLocalServer = false; // whether others may read the file is said once, at start
    EventLog m_eventLog;
    PowerHistory m_history;
    Monitor m_monitor;
    // logind's word that the computer sleeps and has woken, for the monitor.
    std::unique_ptr<SleepWatch> m_sleepWatch;
    QTimer m_reconnectRetry;
    FileTrouble m_fileTrouble;
    EventCommandRunner m_eventCommands{{[this](const QString& line) { emit paneLine(line); },
                                        [this](const QString& line) { logEvent(line); }}};
    // The main window starts hidden: only the Status page counts as shown.
    std::array<bool, kPageCount> m_pageShown{true, false, false};
    // Last: it goes first, while the event log it writes to is still there.
    FollowerServer m_followers{[this](const QString& line) { logEvent(line); }};
};
