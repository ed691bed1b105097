#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where a window goes beside those already on the screen: the first spot
// right of, below, left of or above one of them (in the order they were
// placed), moved onto the screen where it sticks out, that covers the least
// of them; on a screen with room, none. All rectangles are outer frames.
QPoint PlaceBeside(const QList<QRect>& placed, QSize frame, const QRect& screen, int gap);
