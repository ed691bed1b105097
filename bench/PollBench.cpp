// One full poll against upssim pacing a 1200-baud line, measured: wall time,
// the lower bound that the wire time of the bytes exchanged and the configured
// cluster delays set, and the CPU time the process spent meanwhile. The reply
// waits sleep in the event loop, so the CPU time should be a small fraction.
//
// A reply is handed over one cluster delay after its first byte arrived, or
// when its last byte is in if that takes longer, so each transaction costs at
// least  command wire time + max(reply wire time, cluster delay).  The
// pseudo-terminal does not pace what the program sends (only upssim paces its
// replies), so the bound of this setup leaves the command wire time out; the
// bound of a real line is printed beside it.
//
//   bench/poll_bench [polls]
#include "monitoring/ReadingsPoll.h"
#include "records/ConfigFile.h"
#include "support/UpsSimProcess.h"
#include "upslink/CommandLink.h"
#include "upslink/QtSerialLine.h"
#include "upsstate/UpsReadings.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int polls = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    UpsSimProcess sim({"--baud", "1200"});
    if (!sim.isRunning()) {
        std::fprintf(stderr, "upssim did not start: %s\n", qPrintable(sim.lastError()));
        return 1;
    }
    QtSerialLine line;
    line.setCommPort(sim.portName());
    // The program's default serial delays, as with no INI file.
    const TProgramSettings defaults = ConfigDefaults().settings;
    line.setDelays(static_cast<std::uint16_t>(defaults.CharDelay),
                   static_cast<std::uint16_t>(defaults.ExtraDelay));
    line.setActive(true);
    CommandLink link(line);

    constexpr double kMsPerByte = 10 * 1000.0 / QtSerialLine::kBaudRate; // 8N1: 10 bits a byte
    qint64 txBytes = 0;
    qint64 rxBytes = 0;
    int transactions = 0;
    double ptyBoundMs = 0;  // replies paced, commands not
    double lineBoundMs = 0; // a real line: both directions paced
    qsizetype lastCommand = 0;
    QObject::connect(&link, &CommandLink::txEcho, [&](const QString& command) {
        lastCommand = command.size();
        txBytes += lastCommand;
        ++transactions;
    });
    QObject::connect(&link, &CommandLink::rxEcho, [&](const QString& reply) {
        const qsizetype n = reply.size() + 1; // and its carriage return
        rxBytes += n;
        const double clusterMs = line.RTOExtraDelayTime() + n * line.RTOCharDelayTime() / 1000.0;
        const double replyMs = std::max(n * kMsPerByte, clusterMs);
        ptyBoundMs += replyMs;
        lineBoundMs += lastCommand * kMsPerByte + replyMs;
    });

    TUpsReadings readings;
    std::printf("poll  wall ms  bound ms  ratio  real-line bound ms  cpu ms  cpu/wall\n");
    for (int i = 1; i <= polls; ++i) {
        txBytes = rxBytes = transactions = 0;
        ptyBoundMs = lineBoundMs = 0;
        QElapsedTimer wall;
        const double cpu0 = processCpuMs();
        wall.start();
        PollMeasurements(link, readings);
        ReadEventCode(link, readings);
        const double wallMs = wall.nsecsElapsed() / 1e6;
        const double cpuMs = processCpuMs() - cpu0;
        std::printf("%4d  %7.0f  %8.0f  %5.2f  %18.0f  %6.1f  %7.2f%%\n", i, wallMs, ptyBoundMs,
                    wallMs / ptyBoundMs, lineBoundMs, cpuMs, 100.0 * cpuMs / wallMs);
        std::printf("      %d transactions, %lld bytes sent, %lld bytes received\n", transactions,
                    static_cast<long long>(txBytes), static_cast<long long>(rxBytes));
    }
    return 0;
}
