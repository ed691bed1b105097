#pragma once

#include <QIcon>

// The program's icon, a battery with a lightning bolt, at 16, 32 and 48
// pixels: drawn in code so no image file has to ship beside the program.
// share/icons carries the same picture as SVG for the desktop entry.
QIcon ProgramIcon();
