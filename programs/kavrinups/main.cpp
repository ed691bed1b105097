// KavrinUPS: watches a Kavrin UPS on a serial port from the notification area.
#include "core/InstanceLock.h"
#include "core/Program.h"
#include "core/ProgramOptions.h"
#include "platform/OpenFileLimit.h"
#include "platform/UnixSignals.h"
#include "windows/GraphFormU.h"
#include "windows/MainFormU.h"
#include "windows/PowerHistoryWindow.h"
#include "windows/ProgramIcon.h"
#include "windows/SideBarFormU.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <cstdio>

namespace {

// Below this many open files the program cannot promise its power-off.
// Measured under X with a session bus: the windows, the tray and the history
// hold 35 once started, and at 30 the display connection hung the program in
// a reply wait; twice what the service needs, for what a real desktop adds
// (fonts, themes, the notifications' replies).
constexpr long kOpenFilesNeeded = 64;

// An error box before any window: the line on standard error as well, for a
// start from a terminal or a session's log. SIGTERM and SIGINT close it.
void ShowStartFailure(const QString& line)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), line, QMessageBox::Ok);
    UnixSignals unixSignals{SIGTERM, SIGINT};
    QObject::connect(&unixSignals, &UnixSignals::received, &box, &QMessageBox::reject);
    std::fprintf(stderr, "kavrinups: %s\n", qPrintable(line));
    std::fflush(stderr);
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
    SetProgramIdentity();
    RaiseOpenFileLimit();
    if (const std::optional<QString> tooLow = OpenFileLimitTooLow(kOpenFilesNeeded)) {
        std::fprintf(stderr, "kavrinups: %s\n", qPrintable(*tooLow));
        return 1;
    }
    // Read before the application object, so that --help and --version work
    // without a display.
    ProgramOptions options;
    if (const std::optional<int> status = ReadCommandLine(
            ArgumentsOf(argc, argv),
            QStringLiteral("Watches a Kavrin UPS on a serial port from the notification area."), options))
        return *status;

    QApplication app(argc, argv);
    // The program lives in the tray: closing windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window's icon, for the taskbar and the window list.
    QApplication::setWindowIcon(ProgramIcon());

    // One program per configuration folder: a second start brings this one's
    // window to the front instead of opening the same port and files again.
    InstanceLock instance(options.folders.config);
    if (const std::optional<int> status = ClaimFolder(instance)) return *status;

    Program program(options.folders);
    if (const std::optional<QString> unreadable = program.ReadSettings()) {
        ShowStartFailure(*unreadable);
        return 1;
    }
    // Beside a service that owns the port, the desktop program follows it.
    program.setFindLocalServer(true);
    TMainForm mainForm(program);
    mainForm.FormCreate();
    TGraphForm graphForm;
    graphForm.watch(program.monitor());
    graphForm.setHistory(&program.history().store());
    TSideBarForm sideBarForm;
    sideBarForm.watch(program.monitor());
    mainForm.attachWindows(&graphForm, &sideBarForm);
    PowerHistoryWindow historyWindow(program.history().store());
    historyWindow.attachTo(*mainForm.windows().PopupMenu1());
    QObject::connect(&instance, &InstanceLock::activationRequested, &mainForm, &TMainForm::Show1Click);

    // SIGTERM and SIGINT end the program as "Exit" does; SIGHUP re-reads the
    // configuration and reconnects.
    UnixSignals unixSignals{SIGTERM, SIGINT, SIGHUP};
    QObject::connect(&unixSignals, &UnixSignals::received, &mainForm, [&](int signalNumber) {
        if (signalNumber == SIGHUP)
            program.Reconnect();
        else
            mainForm.Exit1Click();
    });

    // exit() and not quit(): quit() first asks every window to close again, and
    // from inside a reply wait (a SIGTERM during a poll) it was ignored.
    QObject::connect(&program, &Program::exited, [] { QCoreApplication::exit(0); });
    // The main window stays hidden; the deferred start shows what the saved
    // window records ask for.
    return QApplication::exec();
}
