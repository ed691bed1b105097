#include "windows/GraphFormU.h"
#include "controls/DesignFont.h"

#include "controls/HeartMachine.h"
#include "history/HistoryStore.h"
#include "monitoring/Monitor.h"
#include "platform/Rounding.h"
#include "upsstate/UpsReadings.h"

#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QToolTip>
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
    const char* historyColumn; // where the power history keeps the reading
};

// The order of the rows is the order the channels are created in. A missing
// reading is drawn as -1, at the foot of the chart.
const TChartFeed kChartFeeds[] = {
    {&TGraphForm::Voltages, 0, "Input Voltage",
     [](const TUpsReadings& r) { return OrMinusOne(r.InputVoltage); }, "input_voltage"},
    {&TGraphForm::Voltages, 1, "Output Voltage",
     [](const TUpsReadings& r) { return OrMinusOne(r.OutputVoltage); }, "output_voltage"},
    {&TGraphForm::Voltages, 2, "Battery Voltage",
     [](const TUpsReadings& r) { return RoundHalfEven(OrMinusOneTenth(r.BatteryVoltage)); },
     "battery_voltage"},
    {&TGraphForm::Power, 0, "Input Power", [](const TUpsReadings& r) { return OrMinusOne(r.InputPower); },
     "input_power"},
    {&TGraphForm::Power, 1, "Output Power", [](const TUpsReadings& r) { return OrMinusOne(r.OutputPower); },
     "output_power"},
};

struct TRangeEntry {
    TGraphForm::ChartRange range;
    const char* text;
    qint64 ms;
};

constexpr qint64 kHourMs = 3600LL * 1000;
const TRangeEntry kRanges[] = {
    {TGraphForm::ChartRange::Live, "Live", 0},
    {TGraphForm::ChartRange::Hour, "Last hour", kHourMs},
    {TGraphForm::ChartRange::Day, "Last day", 24 * kHourMs},
    {TGraphForm::ChartRange::Week, "Last week", 7 * 24 * kHourMs},
    {TGraphForm::ChartRange::Month, "Last month", 30 * 24 * kHourMs},
};

// The range entries follow the channels in the channel menu; their tags lie
// beyond every channel number, so the chart keeps its channels before them
// and takes a click on them for no channel of its own.
constexpr int kRangeTag = 100;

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
    if (m_range != ChartRange::Live) {
        for (std::size_t row = 0; row < std::size(kChartFeeds); ++row) {
            std::vector<std::int32_t>& live = m_live[row];
            live.erase(live.begin());
            live.push_back(kChartFeeds[row].sample(readings));
        }
        // The range moves on when its newest slice has ended.
        if (QDateTime::currentMSecsSinceEpoch() >= m_rangeFrom + THeartMachine::kHistoryLength * m_rangeSlice)
            loadRange();
        return;
    }
    for (std::size_t row = 0; row < std::size(kChartFeeds); ++row)
        feed(int(row), kChartFeeds[row].sample(readings));
}

void TGraphForm::feed(int row, std::int32_t sample)
{
    const TChartFeed& f = kChartFeeds[row];
    (this->*f.chart)()->AddValue(f.channel, sample, QString::fromLatin1(f.caption));
}

void TGraphForm::setHistory(HistoryStore* store)
{
    if (m_history || !store) return;
    m_history = store;
    for (THeartMachine* chart : {m_voltages, m_power}) {
        QMenu* menu = chart->ChannelMenu();
        menu->addSeparator()->setData(kRangeTag);
        auto* group = new QActionGroup(menu);
        for (const TRangeEntry& entry : kRanges) {
            QAction* action = menu->addAction(QString::fromLatin1(entry.text));
            action->setData(kRangeTag + 1 + int(entry.range));
            action->setCheckable(true);
            action->setChecked(entry.range == m_range);
            group->addAction(action);
            connect(action, &QAction::triggered, this, [this, range = entry.range] { setRange(range); });
        }
        m_rangeGroups.push_back(group);
        // The range entries are written in the menu's text colour, the channels in theirs.
        chart->setOnColorQuery([](THeartMachine*, int index, QColor color) {
            return index > THeartMachine::kMaxChannel ? QApplication::palette().color(QPalette::WindowText)
                                                      : color;
        });
        chart->installEventFilter(this);
    }
}

void TGraphForm::setRange(ChartRange range)
{
    if (!m_history) return;
    for (QActionGroup* group : m_rangeGroups)
        for (QAction* action : group->actions())
            action->setChecked(action->data().toInt() == kRangeTag + 1 + int(range));
    if (range == m_range) {
        if (range != ChartRange::Live) loadRange(); // chosen again: brought up to date
        return;
    }
    if (m_range == ChartRange::Live) {
        m_live.assign(std::size(kChartFeeds), std::vector<std::int32_t>(THeartMachine::kHistoryLength, 0));
        for (std::size_t row = 0; row < std::size(kChartFeeds); ++row) {
            const THeartMachine* chart = (this->*kChartFeeds[row].chart)();
            if (kChartFeeds[row].channel > chart->HighChannel()) continue;
            const THeartMachine::TChannelHistory& samples = chart->History(kChartFeeds[row].channel);
            m_live[row].assign(samples.begin(), samples.end());
        }
    }
    m_range = range;
    if (range != ChartRange::Live) {
        loadRange();
        return;
    }
    // The live samples come back whole, with what came in meanwhile.
    for (int i = 0; i < THeartMachine::kHistoryLength; ++i)
        for (std::size_t row = 0; row < m_live.size(); ++row) feed(int(row), m_live[row][std::size_t(i)]);
    m_live.clear();
    m_voltages->setHint(QString());
    m_power->setHint(QString());
}

void TGraphForm::loadRange()
{
    qint64 length = 0;
    for (const TRangeEntry& entry : kRanges)
        if (entry.range == m_range) length = entry.ms;
    if (!length) return;
    m_rangeSlice = length / THeartMachine::kHistoryLength;
    // Slices on whole multiples of their length, so the picture stands
    // still between two of them.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 to = (now / m_rangeSlice + 1) * m_rangeSlice;
    m_rangeFrom = to - length;
    std::vector<int> columns;
    for (const TChartFeed& f : kChartFeeds) columns.push_back(HistoryColumnIndex(f.historyColumn));
    const auto series = m_history->series(columns, m_rangeFrom, to, THeartMachine::kHistoryLength);
    // A slice without the reading stands at the foot, as a missing poll does.
    for (int i = 0; i < THeartMachine::kHistoryLength; ++i)
        for (std::size_t row = 0; row < std::size(kChartFeeds); ++row) {
            const std::optional<double>& v = series[row][std::size_t(i)];
            feed(int(row), v ? RoundHalfEven(*v) : -1);
        }
}

QString TGraphForm::RangeHint(const THeartMachine* chart, QPoint at) const
{
    if (m_range == ChartRange::Live || chart->width() <= 0 || !chart->HTickCount()) return {};
    // The newest slice stands at the right edge, one step per slice to the left.
    const double step = double(chart->width()) / chart->HTickCount();
    const int back = std::clamp(int(std::lround(chart->HTickCount() - at.x() / step)), 0,
                                THeartMachine::kHistoryLength - 1);
    const qint64 slice = m_rangeFrom + (THeartMachine::kHistoryLength - 1 - back) * m_rangeSlice;
    return QStringLiteral("%1: Value=%2")
        .arg(QDateTime::fromMSecsSinceEpoch(slice).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .arg(chart->PixelToValue(at.y()));
}

bool TGraphForm::eventFilter(QObject* watched, QEvent* e)
{
    auto* chart = qobject_cast<THeartMachine*>(watched);
    if (chart && e->type() == QEvent::MouseMove && m_range != ChartRange::Live) {
        const auto* move = static_cast<QMouseEvent*>(e);
        chart->setHint(RangeHint(chart, move->position().toPoint()));
        // A hint on screen follows the pointer.
        if (QToolTip::isVisible() && chart->underMouse())
            QToolTip::showText(move->globalPosition().toPoint(), chart->Hint(), chart);
    }
    return QWidget::eventFilter(watched, e);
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
