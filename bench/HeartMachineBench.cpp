// What one poll costs the upper chart: three AddValue calls (each rescans every
// stored sample) and one full paint of the 440 x 60 picture.
#include "controls/HeartMachine.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

void FillThreeChannels(THeartMachine& chart)
{
    chart.resize(440, 60);
    chart.setMin(0);
    chart.setHGridCount(10);
    chart.setHTickCount(100);
    for (int i = 0; i < 100; ++i) {
        chart.AddValue(0, 228 + i % 5, QStringLiteral("Input Voltage"));
        chart.AddValue(1, 230, QStringLiteral("Output Voltage"));
        chart.AddValue(2, 27, QStringLiteral("Battery Voltage"));
    }
}

void BM_AddValueThreeChannels(benchmark::State& state)
{
    THeartMachine chart; // never shown, so no paint is ever scheduled
    FillThreeChannels(chart);
    int i = 0;
    for (auto _ : state) {
        chart.AddValue(0, 228 + (++i % 5), QStringLiteral("Input Voltage"));
        chart.AddValue(1, 230, QStringLiteral("Output Voltage"));
        chart.AddValue(2, 27, QStringLiteral("Battery Voltage"));
    }
}
BENCHMARK(BM_AddValueThreeChannels);

void BM_PaintThreeChannels(benchmark::State& state)
{
    THeartMachine chart;
    FillThreeChannels(chart);
    for (auto _ : state) {
        chart.Paint();
        benchmark::DoNotOptimize(chart.Buffer().constBits());
    }
}
BENCHMARK(BM_PaintThreeChannels);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
