/*
 * Tries four spots around each placed frame, moves each onto the screen, and keeps the one that
 * overlaps the placed frames least.
 */
#include "windows/WindowPlacement.h"

#include <algorithm>
#include <limits>

namespace {

// A frame moved onto the screen as far as it fits; a frame larger than the
// screen keeps its top-left corner on it.
QPoint OntoScreen(QPoint spot, QSize frame, const QRect& screen)
{
    // QRect::right() is the last column inside, hence the + 1: on a screen from 0 to 1919, a frame
    // 500 wide stops at x = 1420.
    const int x = std::max(screen.left(), std::min(spot.x(), screen.right() + 1 - frame.width()));
    const int y = std::max(screen.top(), std::min(spot.y(), screen.bottom() + 1 - frame.height()));
    return {x, y};
}

qint64 Covered(const QRect& candidate, const QList<QRect>& placed)
{
    qint64 area = 0;
    for (const QRect& other : placed) {
        const QRect common = other.intersected(candidate);
        // Disjoint frames intersect to an empty rectangle and add 0; an area under two frames
        // counts twice.
        area += qint64(common.width()) * common.height();
    }
    return area;
}

} // namespace

QPoint PlaceBeside(const QList<QRect>& placed, QSize frame, const QRect& screen, int gap)
{
    // Stays the result when nothing is placed yet.
    QPoint best = screen.topLeft();
    qint64 bestCovered = std::numeric_limits<qint64>::max();
    for (const QRect& neighbour : placed) {
        const QPoint spots[] = {
            {neighbour.right() + 1 + gap, neighbour.top()},
            {neighbour.left(), neighbour.bottom() + 1 + gap},
            {neighbour.left() - gap - frame.width(), neighbour.top()},
            {neighbour.left(), neighbour.top() - gap - frame.height()},
        };
        for (const QPoint& spot : spots) {
            const QPoint onScreen = OntoScreen(spot, frame, screen);
            const qint64 covered = Covered(QRect(onScreen, frame), placed);
            // On a tie the earlier spot stays, so right wins over below.
            if (covered >= bestCovered) continue;
            best = onScreen;
            bestCovered = covered;
            if (covered == 0) return best;
        }
    }
    return best;
}
