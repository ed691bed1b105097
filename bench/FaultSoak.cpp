// The program's core against upssim under faults, for many transactions:
// silence, noise and garbage bursts, and the port pulled and put back. It
// checks what matters after such a night: no crash, no reading taken from
// another command's reply, memory flat, and a status file that a reader
// polling it every 10 ms never finds half-written.
//
//   bench/fault_soak [transactions]        (default 10000)
//
// Each poll's stored readings are held against the simulator's trace of the
// replies it sent in that poll and the one before: a value that only another
// command's reply carried is a misattribution. Values that match no reply at
// all are noise that hit a reply (counted apart: the noise is random bytes).
#include "core/Program.h"
#include "monitoring/ReadingsPoll.h"
#include "support/UpsSimProcess.h"
#include "upslink/CStrToInt.h"
#include "upslink/UpsCommands.h"
#include "upsstate/ReadingTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr double kSilenceShare = 0.05;
constexpr double kNoiseShare = 0.05;
constexpr int kReplugs = 20;

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Reads the status file every 10 ms on its own thread and counts reads that
// found it other than whole.
class StatusFileReader {
public:
    explicit StatusFileReader(QString path) : m_path(std::move(path)), m_thread([this] { run(); }) {}
    ~StatusFileReader()
    {
        m_stop = true;
        m_thread.join();
    }
    int reads() const { return m_reads; }
    int broken() const { return m_broken; }

private:
    void run()
    {
        while (!m_stop) {
            QFile file(m_path);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                ++m_reads;
                if (bytes.count("\r\n") != 23 || !bytes.endsWith("\r\n")) ++m_broken;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    QString m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reads{0};
    std::atomic<int> m_broken{0};
    std::thread m_thread;
};

// What one reading's command is, and how its stored value reads back.
struct Field {
    QLatin1String command;
    std::function<QString(const TUpsReadings&)> stored;
};

std::vector<Field> fields()
{
    std::vector<Field> watched;
    for (const char* name : {"InputVoltage", "InputFrequency", "OutputVoltage", "OutputPower", "OutputLoad",
                             "BatteryVoltage", "BatteryCharge", "BatteryRuntime", "BatteryTemperature",
                             "BypassVoltage", "OperationTime", "EventCode"})
        for (const ReadingRow& row : kReadingRows)
            if (std::strcmp(row.name, name) == 0)
                watched.push_back({QLatin1String(row.query), [&row](const TUpsReadings& r) {
                                       return QString::number(row.count(r).value_or(-1));
                                   }});
    return watched;
}

// The replies the simulator sent, by command, from its "TX" trace lines.
QHash<QString, QSet<QString>> repliesIn(const QStringList& lines)
{
    QHash<QString, QSet<QString>> replies;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("TX "))) continue;
        const QString reply = line.mid(3);
        for (const QLatin1String name : Cmd::kAll)
            if (reply.startsWith(name)) replies[name].insert(reply.mid(name.size()));
    }
    return replies;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int transactions = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    // The port name holds at most 10 characters, so the link gets a short name.
    const QString link = QStringLiteral("/tmp/ks%1").arg(QCoreApplication::applicationPid() % 1000);
    UpsSimProcess sim({"--baud", "0", "--trace", "--link", link});
    if (!sim.isRunning()) {
        std::fprintf(stderr, "upssim did not start: %s\n", qPrintable(sim.lastError()));
        return 1;
    }
    QFile ini(dir.filePath(QStringLiteral("KavrinUPS.ini")));
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    ini.write("[COMM]\r\nPort=" + link.toLocal8Bit() + "\r\nExtraDelay=20\r\nPollDelay=0\r\n");
    ini.close();

    Program program(dir.path());
    program.monitor().setRetrySchedule(
        {std::chrono::milliseconds(200), std::chrono::milliseconds(1000), std::chrono::milliseconds(5000)});
    int sent = 0;
    QObject::connect(&program.monitor().Link(), &CommandLink::txEcho, [&sent] { ++sent; });
    program.Start();
    program.monitor().shutdownTick();
    if (!program.monitor().Connected()) {
        std::fprintf(stderr, "no handshake with upssim\n");
        return 1;
    }

    StatusFileReader reader(dir.filePath(QStringLiteral("statuslog.csv")));
    QRandomGenerator random(7);
    const std::vector<Field> watched = fields();
    const int polls = transactions / (kMeasurementQueries + 1);
    const int replugEvery = std::max(1, polls / (kReplugs + 1));
    int misattributed = 0;
    int noiseHits = 0;
    int replugs = 0;
    std::vector<std::pair<int, long>> rss;
    QStringList previousPoll;
    const auto started = std::chrono::steady_clock::now();

    for (int poll = 1; poll <= polls; ++poll) {
        // This poll's faults: a few commands go unanswered, and bursts of
        // noise or printable garbage land at random moments of it.
        QStringList muted;
        for (const Field& f : watched)
            if (random.generateDouble() < kSilenceShare) muted << f.command;
        for (const QString& name : muted) sim.command(QStringLiteral("mute ") + name);
        const int bursts =
            static_cast<int>(random.generateDouble() < kNoiseShare * (kMeasurementQueries + 1));
        for (int b = 0; b < bursts; ++b) {
            const bool garbage = random.bounded(2) == 0;
            QTimer::singleShot(random.bounded(400), &program, [&sim, garbage, n = 1 + random.bounded(16)] {
                sim.process().write(
                    QStringLiteral("%1 %2\n").arg(garbage ? "garbage" : "noise").arg(n).toLatin1());
            });
        }
        if (poll % replugEvery == 0 && replugs < kReplugs) {
            sim.command(QStringLiteral("replug 50"));
            ++replugs;
        }

        sim.forgetLines(); // the bench keeps one poll of trace, not the night's
        program.monitor().pollFallsDue();
        program.monitor().runDueStages();
        for (const QString& name : muted) sim.command(QStringLiteral("unmute ") + name);

        const QStringList thisPoll = sim.lines();
        const auto now = repliesIn(thisPoll);
        const auto before = repliesIn(previousPoll);
        const TUpsReadings& r = program.monitor().Readings();
        for (const Field& f : watched) {
            const QString value = f.stored(r);
            if (value == QLatin1String("-1") || now.value(f.command).contains(value) ||
                before.value(f.command).contains(value))
                continue;
            bool other = false;
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                if (it.key() != f.command && it.value().contains(value)) other = true;
            if (other) {
                ++misattributed;
                std::fprintf(stderr, "poll %d: %s holds %s, another command's reply\n", poll,
                             f.command.data(), qPrintable(value));
            } else {
                ++noiseHits;
            }
        }
        previousPoll = thisPoll;
        if (poll % 25 == 0) rss.emplace_back(poll, rssKiB());
        // Let a lost port come back before the next poll counts.
        for (int i = 0; i < 100 && program.monitor().Recovering(); ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // RSS slope per 1000 polls, least squares over the second half (after warm-up).
    double slope = 0;
    const auto half = rss.begin() + static_cast<long>(rss.size() / 2);
    if (rss.end() - half >= 2) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (auto it = half; it != rss.end(); ++it) {
            n += 1, sx += it->first, sy += double(it->second), sxx += double(it->first) * it->first;
            sxy += double(it->first) * double(it->second);
        }
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx) * 1000.0;
    }
    std::printf("transactions %d in %d polls, %.0f s; port pulled %d times\n", sent, polls, seconds, replugs);
    std::printf("misattributed readings %d; readings hit by noise %d\n", misattributed, noiseHits);
    std::printf("status file: %d reads every 10 ms, %d not whole\n", reader.reads(), reader.broken());
    std::printf("RSS %ld KiB at the end; slope %.1f KiB per 1000 polls\n",
                rss.empty() ? 0 : rss.back().second, slope);
    program.Exit();
    return misattributed == 0 && reader.broken() == 0 ? 0 : 1;
}
