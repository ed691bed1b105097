#pragma once

#include "upsconfig/SelfTest.h"
#include "upsconfig/UpsSettings.h"

#include <QString>

#include <functional>

class CommandLink;
class UpsConfigView;

// The UPS Settings page without its window: the page read, the save, the
// delayed start-up, shutdown and reboot and the two self-tests, all over the
// command link. The page shows what this reports (UpsConfigView) and hands
// its clicks back here.
//
// Every sequence pumps messages while it waits for replies, so a click can
// arrive in the middle of one. One sequence runs at a time: another request
// is refused (the page also disables its buttons), except that the running
// test's own button leaves the test's wait, and that a read asked for while
// something else runs follows when it ends.
class UpsConfigurator {
public:
    // What a sequence needs of the program around it.
    struct Hooks {
        // The configured unlock code, asked for at each use, since a
        // reconnect reads the configuration again.
        std::function<QString()> unlockCode;
        // A sequence holds the line from its start to its end (no poll starts
        // meanwhile), except while a question waits for the user.
        std::function<void(bool held)> holdLine;
        // The event log: the end of a save.
        std::function<void(const QString&)> logEvent;
    };

    UpsConfigurator(CommandLink& link, Hooks hooks, UpsConfigView& view);

    static inline const QString kSaveQuestion =
        QStringLiteral("Output voltage/frequency changes will be applied immediately! Are you sure?");
    static inline const QString kShutDownQuestion = QStringLiteral("Are you really sure?");
    static inline const QString kRebootQuestion =
        QStringLiteral("UPS will shut down immediately and reboot after delay. Are you sure?");
    static inline const QString kReadingLine = QStringLiteral("Reading UPS Settings...");
    static inline const QString kSavedLine = QStringLiteral("UPS settings saved");
    static inline const QString kSaveFailedLine = QStringLiteral("UPS settings not saved: %1");
    static inline const QString kUnsendableDelay =
        QStringLiteral("The delay can only be sent to the UPS as printable characters other than "
                       "\"?\" and \"!\". Nothing was sent.");

    // The page came on screen.
    void readSettingsPage();
    // The page left the screen: a read still waiting for its turn is dropped.
    void dropPendingRead() { m_readPending = false; }

    // "Save UPS Settings", with the controls as the user left them.
    void saveUpsSettings(const UpsSettingsEdits& edits);
    // StartUp OK, ShutDown OK (output: the "Output" mode is selected), Reboot OK.
    void startUpDelayed(const QString& startUpDelay);
    void shutDownDelayed(bool output, const QString& shutDownDelay);
    void rebootDelayed(const QString& rebootDelay);
    // "General System Test" and "Quick Battery Test"; pressed again while
    // their own test waits, they leave the wait.
    void runSystemTest();
    void runBatteryTest();

    UpsTask Running() const { return m_running; }
    const TUpsSettings& Settings() const { return m_settings; }

private:
    void runExclusive(UpsTask task, const std::function<void()>& work);
    void readSettings();
    void writeSettings(const UpsSettingsEdits& edits);
    void runTest(UpsTask task, const SelfTest::Kind& kind);
    bool delayRefused(const QString& text);
    QString query(QLatin1String name);
    void send(const QString& command);
    void unlock();
    bool confirm(const QString& question);
    void holdLine(bool held);

    CommandLink& m_link;
    Hooks m_hooks;
    UpsConfigView& m_view;
    SelfTest m_test;
    TUpsSettings m_settings;
    UpsTask m_running = UpsTask::None;
    bool m_readPending = false;
};
