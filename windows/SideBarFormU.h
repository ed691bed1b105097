#pragma once

#include "upsstate/ModelClass.h"

#include <QWidget>

#include <array>

class Monitor;
class QLabel;
class TAnalogMeter;
struct TUpsReadings;

// The tool window "Viz-E-Divuv": five analog gauges stacked on grey panels,
// from top to bottom input voltage, output voltage, output power, load and
// battery voltage. The identification fits the ranges to the UPS model
// (FitToModel), every poll sets the values (SetValues). Closing the window
// only hides it.
class TSideBarForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 120;
    static constexpr int kClientHeight = 600;

    explicit TSideBarForm(QWidget* parent = nullptr);

    // Fits the gauges to each identified UPS and shows each poll from now on.
    void watch(const Monitor& monitor);

    // The gauges, in the order they are built.
    enum TGauge { kVIn, kVOut, kPwr, kVBat, kLoad, kGaugeCount };

    TAnalogMeter* MeterVIn() const { return m_meters[kVIn]; }
    TAnalogMeter* MeterVOut() const { return m_meters[kVOut]; }
    TAnalogMeter* MeterPwr() const { return m_meters[kPwr]; }
    TAnalogMeter* MeterLoad() const { return m_meters[kLoad]; }
    TAnalogMeter* MeterVBat() const { return m_meters[kVBat]; }
    // Panel1 .. Panel5; Panel5 holds the load gauge, Panel4 the battery gauge.
    QLabel* Panel(int number) const;

    // Builds and configures the five gauges with their placeholder ranges.
    void Button1Click();

    // Scales the power and battery gauges to the UPS rating, sets the tick
    // counts from the resulting ranges and puts the zones of those two gauges
    // back at their designed percentages, which a range change may have
    // collapsed.
    void FitToModel(ModelRating rating);

    // One poll's readings onto the gauges; a gauge whose reading is missing
    // shows none.
    void SetValues(const TUpsReadings& readings);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void RestoreZones(TGauge gauge);

    std::array<QLabel*, kGaugeCount> m_panels{}; // Panel1 at [0]
    std::array<TAnalogMeter*, kGaugeCount> m_meters{};
};
