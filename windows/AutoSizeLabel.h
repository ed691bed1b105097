#pragma once

#include <QLabel>

// A label that sizes itself to its text, as the labels of the main window
// do; one with a right anchor keeps its right edge where it is.
class AutoSizeLabel : public QLabel {
    Q_OBJECT
public:
    AutoSizeLabel(const QString& text, QWidget* parent, int x, int y);

    void setText(const QString& text);
    // Keeps the right edge at x (the event line grows to the left).
    void anchorRightAt(int x);

private:
    int m_rightAnchor = -1;
};
