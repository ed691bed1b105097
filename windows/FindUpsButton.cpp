/*
 * Ties the page's button to a search: a click starts it, and its end frees the button and passes
 * on the port.
 */
#include "windows/FindUpsButton.h"

#include "core/Program.h"
#include "core/UpsSearch.h"
#include "windows/ProgramSettingsPage.h"

#include <QLineEdit>
#include <QPushButton>

UpsSearch* BindFindUpsButton(ProgramSettingsPage& page, Program& program,
                             const std::function<void(const QString&)>& logLine)
{
    auto* search = new UpsSearch(program, &page);
    QObject::connect(page.btnFindUps(), &QPushButton::clicked, search, [&page, search, logLine] {
        // Disabled before start(), so a search that finished at once would still leave the button
        // enabled.
        page.btnFindUps()->setEnabled(false);
        logLine(QStringLiteral("Looking for the UPS on the serial ports..."));
        search->start();
    });
    QObject::connect(search, &UpsSearch::reported, &page, logLine);
    // Held by reference, program must outlive this connection, which ends with the page.
    QObject::connect(search, &UpsSearch::finished, &page, [&page, &program](const QString& port) {
        page.btnFindUps()->setEnabled(true);
        if (port.isEmpty()) return;
        page.COM()->setText(port);
        program.setPort(port);
    });
    return search;
}
