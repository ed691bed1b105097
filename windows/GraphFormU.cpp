#include "windows/GraphFormU.h"
#include "controls/DesignFont.h"

#include "controls/HeartMachine.h"
#include "monitoring/Monitor.h"
#include "platform/Rounding.h"
#include "upsstate/UpsReadings.h"

#include <QFrame>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The client area the window was designed with; the frame adds the rest of
// its 450 x 150 outer size.
constexpr QSize kDesignClientSize(442, 123);
// While the divider is dragged each chart keeps at least this height; a
// smaller window still shrinks them.
constexpr int kMinChartHeight = 30;

struct TChartFeed {
    THeartMachine* (TGraphForm::*chart)() const;
    int channel;
    const char* caption;
    std::int32_t (*sample)(const TUpsReadings&);
};

// The order of the rows is the order the channels are created in. A missing
// reading is drawn as -1, at the foot of the chart.
const TChartFeed kChartFeeds[] = {
    {&TGraphForm::Voltages, 0, "Input Voltage",
     [](const TUpsReadings& r) { return OrMinusOne(r.InputVoltage); }},
    {&TGraphForm::Voltages, 1, "Output Voltage",
     [](const TUpsReadings& r) { return OrMinusOne(r.OutputVoltage); }},
    {&TGraphForm::Voltages, 2, "Battery Voltage",
     [](const TUpsReadings& r) { return RoundHalfEven(OrMinusOneTenth(r.BatteryVoltage)); }},
    {&TGraphForm::Power, 0, "Input Power", [](const TUpsReadings& r) { return OrMinusOne(r.InputPower); }},
    {&TGraphForm::Power, 1, "Output Power", [](const TUpsReadings& r) { return OrMinusOne(r.OutputPower); }},
};

THeartMachine* MakeChart(QWidget* parent, std::int32_t max)
{
    auto* chart = new THeartMachine(parent);
    chart->setColorBackground(Qt::black);
    chart->setColorGrid(QColor(0, 128, 0));
    chart->setHGridCount(10);
    chart->setMin(0);
    chart->setMax(max);
    chart->setHTickCount(100);
    chart->setShowHint(true);
    chart->setAppendValueToHint(false);
    return chart;
}

} // namespace

TGraphForm::TGraphForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Kavrin Graph"));
    setFont(DesignFont());
    // The tray menu decides about the program's end, not this window.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A tool window is seldom the active one; its hints show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    m_panel1 = new QFrame(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panel1->setLineWidth(1);

    m_splitter1 = new QSplitter(Qt::Vertical, m_panel1);
    m_splitter1->setObjectName(QStringLiteral("Splitter1"));
    m_splitter1->setHandleWidth(1);
    m_splitter1->setOpaqueResize(true);
    m_splitter1->setChildrenCollapsible(false);

    m_voltages = MakeChart(m_splitter1, 250);
    m_voltages->setObjectName(QStringLiteral("Voltages"));
    m_power = MakeChart(m_splitter1, 600);
    m_power->setObjectName(QStringLiteral("Power"));
    m_splitter1->addWidget(m_voltages);
    m_splitter1->addWidget(m_power);
    // The upper chart keeps its height; the lower one takes what is left.
    m_splitter1->setStretchFactor(0, 0);
    m_splitter1->setStretchFactor(1, 1);
    // A minimum height on the charts would also be the window's minimum, so
    // the limit is kept where the divider moves.
    connect(m_splitter1, &QSplitter::splitterMoved, this, &TGraphForm::Splitter1Moved);

    auto* panelLayout = new QVBoxLayout(m_panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(m_splitter1);

    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    formLayout->addWidget(m_panel1);

    resize(kDesignClientSize);
}

void TGraphForm::AddReadings(const TUpsReadings& readings)
{
    for (const TChartFeed& feed : kChartFeeds)
        (this->*feed.chart)()->AddValue(feed.channel, feed.sample(readings),
                                        QString::fromLatin1(feed.caption));
}

void TGraphForm::watch(const Monitor& monitor)
{
    connect(&monitor, &Monitor::readingsPolled, this, &TGraphForm::AddReadings);
}

void TGraphForm::FormResize()
{
    // Half the panel's height, 61.5 -> 62 and 60.5 -> 60.
    const int upper = RoundHalfEven(m_panel1->height() / 2.0);
    // Layouts of a hidden window are applied lazily; bring the splitter up to
    // the panel's size first so the sizes below are taken as given.
    m_panel1->layout()->activate();
    const int room = m_panel1->contentsRect().height() - m_splitter1->handleWidth();
    m_splitter1->setSizes({upper, std::max(0, room - upper)});
}

void TGraphForm::Splitter1Moved()
{
    const QList<int> sizes = m_splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total < 2 * kMinChartHeight) return; // no room for the limit on both sides
    const int upper = std::clamp(sizes.value(0), kMinChartHeight, total - kMinChartHeight);
    if (upper != sizes.value(0)) m_splitter1->setSizes({upper, total - upper});
}

void TGraphForm::setOuterSize(QSize outer)
{
    m_wantedOuterSize = outer;
    fitOuterSize();
}

void TGraphForm::fitOuterSize()
{
    if (!m_wantedOuterSize.isValid()) return;
    const QSize frame = frameGeometry().size() - size();
    resize((m_wantedOuterSize - frame).expandedTo(QSize(0, 0)));
    // Without a frame yet, the window manager may still add one.
    if (!frame.isNull()) m_wantedOuterSize = QSize();
}

void TGraphForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

void TGraphForm::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    fitOuterSize();
}

void TGraphForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    fitOuterSize();
    FormResize();
}
