/*
 * Builds the tray's menu from one flat table, where each row becomes a separator, a submenu or an
 * entry bound to a WindowManager method. A single pass is enough, because the submenus made so far
 * are kept by name for the later rows that hang under them. WindowManager asks for the menu in its
 * constructor and later finds the check marks by the object names set here, so a renamed row must
 * be renamed there too.
 */
#include "windows/TrayMenu.h"

#include "windows/WindowManager.h"

#include <QHash>
#include <QMenu>

namespace {

// The empty fields choose the kind of row, and text is tested first: a separator has neither text
// nor handler, a submenu has text only.
struct TrayMenuEntry {
    const char* object;
    const char* parent; // nullptr: PopupMenu1 itself
    const char* text;   // nullptr: a separator
    void (WindowManager::*handler)(); // nullptr: a submenu
    bool checkable = false;
};

// In menu order.
const TrayMenuEntry kEntries[] = {
    {"Show1", nullptr, "Show main window", &WindowManager::Show1Click},
    {"N1", nullptr, nullptr, nullptr},
    {"Sidebars1", nullptr, "Windows", nullptr},
    {"Mainwindow1", "Sidebars1", "Main window", nullptr},
    {"Stayontop3", "Mainwindow1", "Stay on top", &WindowManager::Stayontop3Click, true},
    {"Showhide3", "Mainwindow1", "Show / hide", &WindowManager::Showhide3Click},
    {"Sidebar1", "Sidebars1", "Graph", nullptr},
    {"Stayontop1", "Sidebar1", "Stay on top", &WindowManager::Stayontop1Click, true},
    {"Showhide1", "Sidebar1", "Show / hide", &WindowManager::Showhide1Click},
    {"VizEDivuv1", "Sidebars1", "Viz-E-Divuv", nullptr},
    {"Stayontop2", "VizEDivuv1", "Stay on top", &WindowManager::Stayontop2Click, true},
    {"Showhide2", "VizEDivuv1", "Show / hide", &WindowManager::Showhide2Click},
    {"Recoverlostwindows1", "Sidebars1", "Recover lost windows", &WindowManager::Recoverlostwindows1Click},
    {"Savewindowsettings1", "Sidebars1", "Save window settings", &WindowManager::Savewindowsettings1Click},
    {"N2", nullptr, nullptr, nullptr},
    {"Exit1", nullptr, "Exit", &WindowManager::Exit1Click},
};

} // namespace

QMenu* BuildTrayMenu(WindowManager& handlers)
{
    auto* root = new QMenu;
    root->setObjectName(QStringLiteral("PopupMenu1"));
    QHash<QByteArray, QMenu*> menus;
    for (const TrayMenuEntry& entry : kEntries) {
        // A submenu's row must stand above its children's: value() gives nullptr for a name not
        // inserted yet, and parent is used unchecked below.
        QMenu* parent = entry.parent ? menus.value(entry.parent) : root;
        QAction* action = nullptr;
        if (!entry.text) {
            action = parent->addSeparator();
        } else if (!entry.handler) {
            QMenu* submenu = parent->addMenu(QString::fromLatin1(entry.text));
            submenu->setObjectName(QString::fromLatin1(entry.object));
            menus.insert(entry.object, submenu);
            // Submenu and action end up with the same object name, so a search must also give the
            // type.
            action = submenu->menuAction();
        } else {
            action = parent->addAction(QString::fromLatin1(entry.text));
            QObject::connect(action, &QAction::triggered, &handlers, entry.handler);
            // The check mark shows the window's style; its handler sets it.
            action->setCheckable(entry.checkable);
        }
        action->setObjectName(QString::fromLatin1(entry.object));
    }
    // The root has no parent, so the caller must delete it; the submenus go with it.
    return root;
}
