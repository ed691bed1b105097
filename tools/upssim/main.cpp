// upssim: a stand-in for a Kavrin UPS on a pseudo-terminal, for end-to-end tests and demos.
// See the usage text below; the first line on stdout is the port to open, relative to /dev.

#include "CommandQueue.h"
#include "ControlConsole.h"
#include "PortLink.h"
#include "PortPlug.h"
#include "PtyPort.h"
#include "Simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: upssim [--baud N] [--scenario FILE] [--trace] [--seed N] [--link PATH]\n"
    "  --baud N         pace output like an N-baud line, 10 bits per character (default 1200;\n"
    "                   0 sends unpaced)\n"
    "  --scenario FILE  run control commands from FILE; \"wait MS\" pauses it\n"
    "  --trace          print RX/TX lines for every command and reply\n"
    "  --seed N         seed for drifting values and noise\n"
    "  --link PATH      keep a symbolic link PATH to the current port, also across \"replug\"\n"
    "Control commands are read from stdin, one per line; each answers OK or ERR.\n";

// Carries a signal into the event loop: the handler writes to [1] and a notifier in main watches
// [0]. It is global because a signal handler gets no context pointer.
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe calls such as write() are allowed here, so no Qt function is called. The
// value of the byte does not matter, only that the other end becomes readable.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(g_signalPipe[1], &byte, 1);
}

// Flushed after each line because stdout is block-buffered when it is a pipe; a test waiting for
// the port name or an answer would otherwise not see it in time.
void PrintLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Arguments {
    Simulator::Options options;
    QString scenarioPath;
    QString linkPath;
};

// Stops at the first bad argument with *error set; options read before it stay in *out. A repeated
// option overrides the earlier one.
bool ParseArguments(const QStringList& args, Arguments* out, QString* error)
{
    // Set before the loop so that --seed can replace it.
    out->options.seed = QRandomGenerator::system()->generate64();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Advances i past the value, so the loop does not take it for an option. "--baud --trace"
        // therefore uses up "--trace" as the number and fails.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (arg == QLatin1String("--trace")) {
            out->options.trace = true;
        } else if (arg == QLatin1String("--baud") || arg == QLatin1String("--seed")) {
            const auto text = value();
            bool ok = false;
            const qulonglong number = text ? text->toULongLong(&ok) : 0;
            // A missing value leaves ok false and ends in the same error as "abc". The upper limit
            // is for --baud alone and keeps the cast to int in range; a seed may use all 64 bits.
            if (!ok || (arg == QLatin1String("--baud") && number > 4'000'000))
                return *error = arg + QLatin1String(" needs a non-negative number"), false;
            if (arg == QLatin1String("--baud"))
                out->options.baud = static_cast<int>(number);
            else
                out->options.seed = number;
        } else if (arg == QLatin1String("--scenario") || arg == QLatin1String("--link")) {
            const auto text = value();
            if (!text || text->isEmpty()) return *error = arg + QLatin1String(" needs a file name"), false;
            (arg == QLatin1String("--link") ? out->linkPath : out->scenarioPath) = *text;
        } else {
            return *error = QLatin1String("unknown argument ") + arg, false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    Arguments arguments;
    QString error;
    if (!ParseArguments(app.arguments(), &arguments, &error)) {
        std::fprintf(stderr, "upssim: %s\n%s", qPrintable(error), kUsage);
        return 2;
    }
    // Read whole before the port is opened, so a bad file name ends the program before a port name
    // is printed.
    QByteArray scenario;
    if (!arguments.scenarioPath.isEmpty()) {
        QFile file(arguments.scenarioPath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "upssim: cannot read scenario %s: %s\n", qPrintable(arguments.scenarioPath),
                         qPrintable(file.errorString()));
            return 2;
        }
        scenario = file.readAll();
    }

    // Created before the handlers are installed, so OnSignal never writes to descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        std::perror("upssim: socketpair");
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are restarted where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    PtyPort port;
    std::optional<PortLink> link;
    // Declared before the plug, which is given a pointer to it: locals are destroyed in reverse
    // order, so the link outlives the plug.
    if (!arguments.linkPath.isEmpty()) link.emplace(arguments.linkPath);
    PortPlug plug(port, arguments.options.baud, link ? &*link : nullptr);
    if (!plug.plugIn(&error)) {
        std::fprintf(stderr, "upssim: %s\n", qPrintable(error));
        return 1;
    }
    Simulator simulator(arguments.options);
    QObject::connect(&port, &PtyPort::received, &simulator, &Simulator::receive);
    QObject::connect(&simulator, &Simulator::bytesOut, &port, &PtyPort::write);
    QObject::connect(&simulator, &Simulator::lineOut, &app, PrintLine);

    // Printed only once the port is plugged in and wired to the simulator, so a client may open it
    // as soon as it reads this line.
    PrintLine(port.portName().toLocal8Bit());

    ControlConsole console(simulator, plug);
    CommandQueue stdinCommands(console, PrintLine);
    CommandQueue scenarioCommands(console, PrintLine);
    // The scenario is fed before exec() starts, and a quit() called then would have no effect. A
    // queued call waits until the loop runs.
    for (CommandQueue* queue : {&stdinCommands, &scenarioCommands})
        QObject::connect(queue, &CommandQueue::quitRequested, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);

    // stdin may be a terminal, a pipe or /dev/null; at its end the simulator simply runs on.
    // One read per notification never blocks, and stdin's flags stay as the caller set them.
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) {
            stdinCommands.feed(QByteArray(buffer, count));
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            // At end of file stdin stays readable, so an enabled notifier would fire without
            // pause. EINTR and EAGAIN are passing conditions and leave it on.
            stdinNotifier.setEnabled(false);
            stdinCommands.finish();
        }
    });

    if (!scenario.isEmpty()) {
        scenarioCommands.feed(scenario);
        scenarioCommands.finish();
    }
    return app.exec();
}
