/*
 * Shows the outages of a history store as a table with a summary line, and writes outages or
 * readings to a CSV file. The window keeps no copy of the data: each show event runs Refresh,
 * which reads the store again and rebuilds the table. The export does not use the table either;
 * ExportClick asks for a path, and ExportTo turns the two combo box positions into rows of the
 * constant tables here and reads the store anew. Times are milliseconds since the epoch.
 */
#include "windows/PowerHistoryWindow.h"

#include "history/HistoryStore.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The LL keeps the products in 64 bits: 30 days are 2,592,000,000 ms, more than a 32-bit int
// holds.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr qint64 kSummaryMs = 30 * kDayMs;

struct RangeRow {
    const char* text;
    qint64 ms; // 0: everything
};
// The combo box is filled from this table in order and its index is used to look the row up again,
// so both must keep the same order.
const RangeRow kExportRanges[] = {
    {"Last day", kDayMs}, {"Last week", 7 * kDayMs}, {"Last month", 30 * kDayMs}, {"Everything", 0}};

struct KindRow {
    const char* text;
    HistoryExport what;
};
const KindRow kExportKinds[] = {{"Outages", HistoryExport::Outages}, {"Readings", HistoryExport::Readings}};

const char* const kColumns[] = {"Start", "Duration", "Lowest charge", "Lowest runtime", "Ended"};

// The test is whether there is a value, not whether it is zero: a lowest charge of 0 shows as "0
// %".
QString orNA(const Reading& r, const char* unit)
{
    return r ? QString::number(*r) + QLatin1String(unit) : QStringLiteral("N/A");
}

} // namespace

QString DurationText(qint64 ms)
{
    // Rounds down and shows two units at most: 11,000,000 ms are 11,000 s, or 3 h with 200 s left,
    // which gives "3 h 3 min" and drops the last 20 s.
    const qint64 s = ms / 1000;
    if (s >= 3600) return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
    if (s >= 60) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 s").arg(s);
}

QString OutageSummary(const std::vector<Outage>& outages, qint64 now)
{
    int count = 0;
    qint64 total = 0;
    qint64 longest = 0;
    for (const Outage& o : outages) {
        // Only the start decides: an outage that began before the 30 days is left out even if it
        // ended within them, and one that began inside counts in full.
        if (o.start < now - kSummaryMs) continue;
        ++count;
        total += o.duration();
        longest = std::max(longest, o.duration());
    }
    if (!count) return QStringLiteral("Last 30 days: no outage");
    // Outages of 482,000 and 243,000 ms add up to 725,000 ms, giving "2 outages, 12 min 5 s on
    // battery, the longest 8 min 2 s".
    return QStringLiteral("Last 30 days: %1 %2, %3 on battery, the longest %4")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("outage") : QStringLiteral("outages"))
        .arg(DurationText(total), DurationText(longest));
}

PowerHistoryWindow::PowerHistoryWindow(HistoryStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), m_store(store)
{
    setWindowTitle(QStringLiteral("Power history"));
    // The tray menu decides about the program's end, not this window.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("Outages"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    QStringList headers;
    for (const char* c : kColumns) headers << QString::fromLatin1(c);
    m_list->setHeaderLabels(headers);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("cbExportKind"));
    for (const KindRow& k : kExportKinds) m_kind->addItem(QString::fromLatin1(k.text));
    m_range = new QComboBox(this);
    m_range->setObjectName(QStringLiteral("cbExportRange"));
    for (const RangeRow& r : kExportRanges) m_range->addItem(QString::fromLatin1(r.text));
    m_export = new QPushButton(QStringLiteral("Export CSV\u2026"), this);
    m_export->setObjectName(QStringLiteral("bExport"));
    connect(m_export, &QPushButton::clicked, this, &PowerHistoryWindow::ExportClick);

    auto* exportRow = new QHBoxLayout;
    exportRow->addWidget(m_kind);
    exportRow->addWidget(m_range);
    exportRow->addStretch(1);
    exportRow->addWidget(m_export);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_list, 1);
    layout->addLayout(exportRow);
    resize(560, 320);
}

void PowerHistoryWindow::attachTo(QMenu& trayMenu)
{
    // The submenu and its entries are found by object name, so renaming them elsewhere breaks this
    // quietly: without the submenu no entry is added, and without the action to insert before, Qt
    // appends it at the end.
    QMenu* windows = trayMenu.findChild<QMenu*>(QStringLiteral("Sidebars1"));
    if (!windows) return;
    auto* entry = new QAction(QStringLiteral("Power history"), windows);
    entry->setObjectName(QStringLiteral("Powerhistory1"));
    // After the three windows, before the entries for all of them.
    windows->insertAction(windows->findChild<QAction*>(QStringLiteral("Recoverlostwindows1")), entry);
    connect(entry, &QAction::triggered, this, [this] {
        // On a window already visible, show() does nothing and the list is not read again; raise()
        // and activateWindow() then bring it to the front.
        show();
        raise();
        activateWindow();
    });
}

void PowerHistoryWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    Refresh();
}

void PowerHistoryWindow::Refresh()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::vector<Outage> outages = m_store.outages(0, std::numeric_limits<qint64>::max());
    m_summary->setText(OutageSummary(outages, now));
    m_list->clear();
    for (const Outage& o : outages) {
        // Giving the list as parent both appends the row and hands over its ownership; clear()
        // deletes the rows. They keep the order the store returned.
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(
            0, QDateTime::fromMSecsSinceEpoch(o.start).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(1, DurationText(o.duration()));
        item->setText(2, orNA(o.lowestCharge, " %"));
        item->setText(3, orNA(o.lowestRuntime, " min"));
        item->setText(4, OutageEndText(o.ending, o.powerOffBy, o.powerOffAccepted));
        for (int c = 1; c <= 3; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
}

bool PowerHistoryWindow::ExportTo(const QString& path, QString* error)
{
    // A combo box with nothing selected has index -1, which the clamp turns into the first row.
    const KindRow& kind =
        kExportKinds[std::clamp(m_kind->currentIndex(), 0, int(std::size(kExportKinds)) - 1)];
    const RangeRow& range =
        kExportRanges[std::clamp(m_range->currentIndex(), 0, int(std::size(kExportRanges)) - 1)];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // All or nothing: a full disk leaves no half a file under the chosen name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    // A range of 0 starts at the epoch, so everything is included; "Last day" starts at now -
    // 86,400,000. The end is now + 1 so that an entry stamped this very millisecond is in.
    // commit() runs only after the CSV was written in full, and only it puts the file under the
    // chosen name.
    if (!WriteHistoryCsv(m_store, kind.what, range.ms ? now - range.ms : 0, now + 1, file) ||
        !file.commit()) {
        // Read before cancelWriting(), which replaces the error text with its own.
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

void PowerHistoryWindow::ExportClick()
{
    const QString suggested = QStringLiteral("kavrinups-%1-%2.csv")
                                  .arg(m_kind->currentText().toLower(),
                                       QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggested,
                                                      QStringLiteral("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled, which is no error.
    if (path.isEmpty()) return;
    QString error;
    if (!ExportTo(path, &error))
        QMessageBox::warning(this, QStringLiteral("Export CSV"),
                             QStringLiteral("%1 could not be written: %2").arg(path, error));
}
