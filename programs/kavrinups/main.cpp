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

#include <csignal>

int main(int argc, char** argv)
{
    SetProgramIdentity();
    RaiseOpenFileLimit();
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
