#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>

class QMessageBox;
class QWidget;

// How the desktop shows an error that ended a handler: a box that does not
// block the program, and only one per distinct text while it is open, so a
// file that fails at every poll does not bury the desktop in boxes.
class ErrorBoxes {
public:
    explicit ErrorBoxes(QWidget* parent) : m_parent(parent) {}

    void Show(const QString& text);
    // The texts of the boxes still open.
    QStringList OpenTexts() const;

private:
    QWidget* m_parent;
    QList<QPointer<QMessageBox>> m_open;
};
