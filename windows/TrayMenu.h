#pragma once

class QMenu;
class WindowManager;

// The tray menu PopupMenu1 with its entries and submenus, each entry bound to
// its handler. Every entry and submenu is named after its object (Show1,
// Sidebars1, Stayontop3, ...), so it can be found with findChild.
QMenu* BuildTrayMenu(WindowManager& handlers);
