/*
 * Fills a narrow tool window with a column of gauges and keeps them in step with a Monitor. The
 * table kGauges drives the construction: Button1Click, run by the constructor, turns each row into
 * a panel and a meter, kept in m_panels and m_meters. After watch, an identity goes to FitToModel,
 * which sets ranges, ticks and zones, and each poll goes to SetValues. Both use the stored meter
 * pointers directly, so the gauges must be built before either runs.
 */
#include "windows/SideBarFormU.h"
#include "controls/DesignFont.h"

#include "controls/AnalogMeter.h"
#include "controls/AnalogMeterColors.h"
#include "monitoring/Monitor.h"
#include "upsstate/UpsReadings.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPalette>

using namespace MeterColor;

namespace {

constexpr int kPanelSize = 120;

struct TGaugeDesign {
    TSideBarForm::TGauge Gauge;
    int Panel; // Panel1 .. Panel5
    int Top;   // of the panel in the window
    const char* Caption;
    float Min;
    float Max;
    float Value; // placeholder until the first poll
    const char* Hint;
    std::uint8_t LowZone; // percent of the range
    std::uint8_t HighZone;
    const QColor* LowColor;
    const QColor* OKColor;
    const QColor* HighColor;
};

// In the order the gauges are built. The load gauge sits on Panel5 above the
// battery gauge on Panel4.
const TGaugeDesign kGauges[] = {
    {TSideBarForm::kVIn, 1, 0, "V IN", 190, 264, 219, "Input Voltage", 40, 60, &clYellow, &clGreen,
     &clYellow},
    {TSideBarForm::kVOut, 2, 120, "V OUT", 210, 250, 219, "Output Voltage", 20, 80, &clRed, &clGreen,
     &clYellow},
    {TSideBarForm::kPwr, 3, 240, "PWR", 0, 400, 219, "Output Power", 80, 90, &clGreen, &clYellow, &clRed},
    {TSideBarForm::kVBat, 4, 480, "VBAT", 0, 400, 200, "Battery Voltage", 20, 80, &clRed, &clGreen, &clRed},
    {TSideBarForm::kLoad, 5, 360, "LOAD", 0, 110, 1, "Output Load", 85, 90, &clGreen, &clYellow, &clRed},
};

const TGaugeDesign& DesignOf(TSideBarForm::TGauge gauge)
{
    for (const TGaugeDesign& design : kGauges)
        if (design.Gauge == gauge) return design;
    // Each of the five gauges has a row, so this is reached with a value such as kGaugeCount,
    // which then gets the V IN design.
    return kGauges[0];
}

// A tick count held wider than the gauge's 8 bits is passed as its low byte;
// the gauge caps it at 100.
std::uint8_t LowByte(std::int32_t count) { return static_cast<std::uint8_t>(count & 0xFF); }

// A missing value clears the gauge, while a reading of 0 is set like any other, so the two stay
// distinct.
void Show(TAnalogMeter* meter, std::optional<float> value)
{
    if (value)
        meter->setValue(*value);
    else
        meter->clearValue();
}

std::optional<float> GaugeValue(const Reading& r)
{
    return r ? std::optional<float>(static_cast<float>(*r)) : std::nullopt;
}
std::optional<float> GaugeValue(const TenthsReading& r)
{
    return r ? std::optional<float>(r->value()) : std::nullopt;
}

} // namespace

TSideBarForm::TSideBarForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Viz-E-Divuv"));
    // A tool window is seldom the active one; the gauges' hints show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(DesignFont());
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, clBtnFace);
    setPalette(windowPalette);
    setAutoFillBackground(true);
    Button1Click();
}

QLabel* TSideBarForm::Panel(int number) const
{
    if (number < 1 || number > kGaugeCount) return nullptr;
    return m_panels[number - 1];
}

// May be called again: the panels stay and the meters are replaced. Meter pointers fetched earlier
// then dangle, and the ranges are back at the placeholders until the next FitToModel.
void TSideBarForm::Button1Click()
{
    for (const TGaugeDesign& design : kGauges) {
        QLabel*& panel = m_panels[design.Panel - 1];
        if (!panel) {
            panel = new QLabel(QString::fromLatin1(design.Caption), this);
            panel->setObjectName(QStringLiteral("Panel%1").arg(design.Panel));
            panel->setGeometry(0, design.Top, kPanelSize, kPanelSize);
            panel->setAlignment(Qt::AlignCenter);
            panel->setFrameShape(QFrame::NoFrame);
            QPalette panelPalette = panel->palette();
            panelPalette.setColor(QPalette::Window, clGray);
            panel->setPalette(panelPalette);
            panel->setAutoFillBackground(true);
        }
        // Building again replaces the gauges rather than stacking new ones.
        delete m_meters[design.Gauge];

        auto* meter = new TAnalogMeter(panel);
        m_meters[design.Gauge] = meter;
        meter->move(0, 0);
        meter->setMin(design.Min);
        meter->setMax(design.Max);
        meter->setValue(design.Value);
        meter->setCaption(QString::fromLatin1(design.Caption));
        meter->setHint(QString::fromLatin1(design.Hint));
        meter->setAngularRange(240);
        meter->setShowTicksScale(false);
        meter->setShowHint(true);
        meter->setColor(clBlack);
        meter->Font().Color = clWhite;
        meter->setValueVertAdj(-20);
        // Set after setMin and setMax, since a range change may collapse the zones. For LOAD, 85
        // and 90 percent of 0 to 110 are 93.5 and 99.
        meter->setLowZone(design.LowZone);
        meter->setHighZone(design.HighZone);
        meter->setOKZoneColor(*design.OKColor);
        meter->setHighZoneColor(*design.HighColor);
        meter->setLowZoneColor(*design.LowColor);
        meter->setKnobSize(5);
        meter->setNeedleWidth(1);
        meter->setTickColor(clGray);
        // A child added to a window already on screen stays hidden until shown, which matters when
        // the gauges are built again.
        meter->show();
    }
}

// The order matters: ranges first, then the tick counts worked out from them, then the zones. The
// load gauge is left as built.
void TSideBarForm::FitToModel(ModelRating rating)
{
    TAnalogMeter* pwr = MeterPwr();
    TAnalogMeter* vbat = MeterVBat();
    pwr->setMax(PowerGaugeMax(rating));
    vbat->setMin(BatteryGaugeMin(rating));
    vbat->setMax(BatteryGaugeMax(rating));

    // The mains gauges keep their designed ranges, 74 V wide for V IN and 40 V for V OUT, but get
    // their tick counts here, not in Button1Click. LowByte would turn a count of 300 into 44.
    for (TAnalogMeter* mains : {MeterVIn(), MeterVOut()})
        mains->setTickCount(LowByte(GaugeTickCount(mains->Min(), mains->Max(), kVoltsPerTickMains)));
    pwr->setTickCount(LowByte(GaugeTickCount(pwr->Min(), pwr->Max(), kWattsPerTick)));
    vbat->setTickCount(LowByte(GaugeTickCount(vbat->Min(), vbat->Max(), kVoltsPerTickBattery)));

    RestoreZones(kPwr);
    RestoreZones(kVBat);
}

void TSideBarForm::RestoreZones(TGauge gauge)
{
    const TGaugeDesign& design = DesignOf(gauge);
    m_meters[gauge]->setLowZone(design.LowZone);
    m_meters[gauge]->setHighZone(design.HighZone);
}

void TSideBarForm::SetValues(const TUpsReadings& readings)
{
    Show(MeterVIn(), GaugeValue(readings.InputVoltage));
    Show(MeterVOut(), GaugeValue(readings.OutputVoltage));
    Show(MeterPwr(), GaugeValue(readings.OutputPower));
    Show(MeterVBat(), GaugeValue(readings.BatteryVoltage));
    Show(MeterLoad(), GaugeValue(readings.OutputLoad));
}

void TSideBarForm::watch(const Monitor& monitor)
{
    // With this window as context, Qt drops the connection when the window is destroyed, so the
    // lambda does not run on a dead object.
    connect(&monitor, &Monitor::identityRead, this,
            [this](const TUpsIdentity& identity) { FitToModel(RatingOf(identity.ModelClass)); });
    connect(&monitor, &Monitor::readingsPolled, this, &TSideBarForm::SetValues);
}

void TSideBarForm::closeEvent(QCloseEvent* e)
{
    // Ignoring the event refuses the close, so the window has to be hidden by hand. The gauges
    // live on and keep taking readings while hidden.
    hide();
    e->ignore();
}
