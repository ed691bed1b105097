#pragma once

#include <QWidget>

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

    // One sample on each of the five channels, from one poll's readings.
    void AddReadings(const TUpsReadings& readings);

    // Splits the panel in half between the two charts.
    void FormResize();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Splitter1Moved();

    QFrame* m_panel1;
    THeartMachine* m_voltages;
    QSplitter* m_splitter1;
    THeartMachine* m_power;
};
