#pragma once

#include <QSize>
#include <QWidget>

class Monitor;
class QFrame;
class QSplitter;
class THeartMachine;
struct TUpsReadings;

// The tool window "Kavrin Graph": the voltages chart above the power chart,
// with a divider between them. Closing it only hides it; the charts keep
// their histories while it is hidden.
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

    // Splits the panel in half between the two charts.
    void FormResize();

    // The window's size with its frame, as the window records keep it. The
    // frame is known only once the window manager has decorated the window,
    // so the inner size follows then.
    void setOuterSize(QSize outer);
    QSize outerSize() const { return frameGeometry().size(); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Splitter1Moved();
    void fitOuterSize();

    QSize m_wantedOuterSize; // until the frame is known

    QFrame* m_panel1;
    THeartMachine* m_voltages;
    QSplitter* m_splitter1;
    THeartMachine* m_power;
};
