// KavrinUPS: watches a Kavrin UPS on a serial port from the notification area.
#include "upslink/QtSerialLine.h"
#include "windows/GraphFormU.h"
#include "windows/MainFormU.h"
#include "windows/SideBarFormU.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KavrinUPS"));
    QApplication::setApplicationDisplayName(QStringLiteral("KavrinUPS"));
    // The program lives in the tray: closing windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The event log and the status file names resolve against the program's
    // folder, as does the configuration file.
    const QString programDir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(programDir);

    QtSerialLine line;
    TMainForm mainForm(line, QDir(programDir).filePath(QLatin1String(kIniFileName)));
    mainForm.FormCreate();
    TGraphForm graphForm;
    TSideBarForm sideBarForm;
    mainForm.attachWindows(&graphForm, &sideBarForm);
    // The main window stays hidden; the deferred start shows what the saved
    // window records ask for.
    return app.exec();
}
