#pragma once

#include <QSize>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class HistoryStore;
class Monitor;
class QActionGroup;
class QFrame;
class QSplitter;
class THeartMachine;
struct TUpsReadings;

// The tool window "Kavrin Graph": the voltages chart above the power chart,
// with a divider between them. Closing it only hides it; the charts keep
// their histories while it is hidden.
//
// With a power history, each chart's channel menu also chooses the range:
// live (the last 100 polls, the default) or the last hour, day, week or
// month from the history, in 100 slices. The live samples go on meanwhile
// and come back with "Live".
class TGraphForm : public QWidget {
    Q_OBJECT

public:
    explicit TGraphForm(QWidget* parent = nullptr);

    THeartMachine* Voltages() const { return m_voltages; }
    THeartMachine* Power() const { return m_power; }
    QFrame* Panel1() const { return m_panel1; }
    QSplitter* Splitter1() const { return m_splitter1; }

    // Draws each poll from now on.
    void watch(const Monitor& monitor);

    // One sample on each of the five channels, from one poll's readings.
    void AddReadings(const TUpsReadings& readings);

    enum class ChartRange { Live, Hour, Day, Week, Month };
    // Adds the range choice to the channel menus.
    void setHistory(HistoryStore* store);
    ChartRange Range() const { return m_range; }
    void setRange(ChartRange range);
    // The hint of a chart showing a range: the time of the slice under x and
    // the value at the height y. Empty while live.
    QString RangeHint(const THeartMachine* chart, QPoint at) const;

    // Splits the panel in half between the two charts.
    void FormResize();

    // The window's size with its frame, as the window records keep it. The
    // frame is known only once the window manager has decorated the window,
    // so the inner size follows then.
    void setOuterSize(QSize outer);
    QSize outerSize() const { return frameGeometry().size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Splitter1Moved();
    void fitOuterSize();
    void loadRange();
    void feed(int row, std::int32_t sample);

    HistoryStore* m_history = nullptr;
    ChartRange m_range = ChartRange::Live;
    qint64 m_rangeFrom = 0; // ms since the epoch; the range ends 100 slices later
    qint64 m_rangeSlice = 0;
    std::vector<QActionGroup*> m_rangeGroups;
    // The live samples of each channel while a range is shown, oldest first.
    std::vector<std::vector<std::int32_t>> m_live;

    QSize m_wantedOuterSize; // until the frame is known

    QFrame* m_panel1;
    THeartMachine* m_voltages;
    QSplitter* m_splitter1;
    THeartMachine* m_power;
};
