// What one poll costs a gauge: a value change redraws the dynamic layer only;
// a full redraw adds the background and the zone ring.
#include "controls/AnalogMeter.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

// A gauge as the panel window configures it.
void ConfigureLikePanel(TAnalogMeter& g)
{
    g.setMin(190);
    g.setMax(264);
    g.setValue(219);
    g.setAngularRange(240);
    g.setColor(Qt::black);
    g.Font().Color = Qt::white;
    g.setValueVertAdj(-20);
    g.setLowZone(40);
    g.setHighZone(60);
    g.setKnobSize(5);
    g.setNeedleWidth(1);
    g.Drawing();
}

void BM_ValueChange(benchmark::State& state)
{
    TAnalogMeter g;
    ConfigureLikePanel(g);
    float value = 229;
    for (auto _ : state) {
        value = value == 229 ? 230 : 229;
        g.setValue(value);
        benchmark::DoNotOptimize(g.Drawing().constBits());
    }
}
BENCHMARK(BM_ValueChange);

void BM_FullRedraw(benchmark::State& state)
{
    TAnalogMeter g;
    ConfigureLikePanel(g);
    for (auto _ : state) {
        g.Redraw();
        benchmark::DoNotOptimize(g.Drawing().constBits());
    }
}
BENCHMARK(BM_FullRedraw);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
