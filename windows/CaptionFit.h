#pragma once

#include <QFont>
#include <QList>

class QWidget;

// A caption (a label or a check box) that ends where another control starts,
// both in one parent.
struct FittedCaption {
    QWidget* text;
    const QWidget* neighbour;
};

// Gives the captions the face, narrowed or made smaller as little as needed
// for each to show in full before its neighbour. They all share one face, so
// the page reads as one; the face itself when everything fits.
void FitCaptions(const QFont& face, const QList<FittedCaption>& captions);
