/*
 * Shows errors in non-modal boxes and keeps guarded pointers to them, by which a text still on
 * screen is recognised.
 */
#include "windows/ErrorBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

void ErrorBoxes::Show(const QString& text)
{
    m_open.removeAll(nullptr); // closed boxes delete themselves
    if (OpenTexts().contains(text)) return;
    auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                                QMessageBox::Ok, m_parent);
    // Closing the box nulls its QPointer in m_open, so the same text can show again.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    m_open.append(box);
}

QStringList ErrorBoxes::OpenTexts() const
{
    QStringList texts;
    for (const QPointer<QMessageBox>& box : m_open)
        if (box) texts << box->text();
    return texts;
}
