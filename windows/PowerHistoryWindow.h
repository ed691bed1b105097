#pragma once

#include "history/HistoryCsv.h"

#include <QWidget>

#include <vector>

class HistoryStore;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
struct Outage;

// "Power history": the outages the history holds, newest first, with when
// each began, how long it lasted, how low the battery went and how it ended;
// a summary of the last 30 days above them; and the CSV export of the
// readings or the outages of a chosen range.
class PowerHistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit PowerHistoryWindow(HistoryStore& store, QWidget* parent = nullptr);

    // Puts "Power history" into the tray menu's "Windows" submenu (which the
    // main window's context menu shares), opening this window.
    void attachTo(QMenu& trayMenu);

    // Reads the outages again.
    void Refresh();
    // Writes the export chosen in the window to `path`; false with the reason.
    bool ExportTo(const QString& path, QString* error = nullptr);

    QTreeWidget* OutageList() const { return m_list; }
    QLabel* SummaryLabel() const { return m_summary; }
    QComboBox* ExportKind() const { return m_kind; }
    QComboBox* ExportRange() const { return m_range; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ExportClick();

    HistoryStore& m_store;
    QLabel* m_summary;
    QTreeWidget* m_list;
    QComboBox* m_kind;
    QComboBox* m_range;
    QPushButton* m_export;
};

// "Last 30 days: 3 outages, 12 min 5 s on battery, the longest 8 min 2 s".
QString OutageSummary(const std::vector<Outage>& outages, qint64 now);
// 3 h 2 min, 12 min 5 s, 40 s.
QString DurationText(qint64 ms);
