#pragma once

#include <QByteArray>
#include <QIcon>

// What the tray icon tells at a glance. Each is the program's icon, a battery
// with a lightning bolt, in the colour of the state.
enum class IconState {
    Mains,        // the program's own icon; also before the UPS has told anything
    OnBattery,    // amber
    LowBattery,   // red
    NotAnswering, // grey, without the bolt
};

// The icon at 16, 32 and 48 pixels. Following a UPS over the network adds a
// blue dot at the lower right.
QIcon ProgramIcon(IconState state = IconState::Mains, bool following = false);

// The program's icon as SVG, for menus and launchers at any size. It is
// drawn by the same code as the raster sizes; the build writes it out for
// installing.
QByteArray ProgramIconSvg();
