#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Runs the upssim simulator as a child process for end-to-end tests.
//
//   UpsSimProcess sim({"--baud", "0", "--trace"});
//   ASSERT_TRUE(sim.isRunning()) << sim.lastError();
//   open(sim.devicePath()) ...
//   ASSERT_TRUE(sim.command("set vI0U 230"));
//   sim.waitForLine("RX vI0U?");
//
// Every wait runs a local Qt event loop (a QCoreApplication must exist), so objects of the test
// itself, e.g. a serial port, keep working meanwhile. The process is stopped on destruction.
class UpsSimProcess {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    explicit UpsSimProcess(const QStringList& arguments = {}, const QString& program = {});
    ~UpsSimProcess();
    UpsSimProcess(const UpsSimProcess&) = delete;
    UpsSimProcess& operator=(const UpsSimProcess&) = delete;

    // True once the simulator has announced its port.
    bool isRunning() const;
    // Port relative to /dev ("pts/4") and as a path ("/dev/pts/4").
    QString portName() const { return m_portName; }
    QString devicePath() const { return QStringLiteral("/dev/") + m_portName; }

    // Sends one control command and waits for its "OK" line; false on "ERR" (see lastError())
    // or when no answer came in time.
    bool command(const QString& line, std::chrono::milliseconds timeout = kDefaultTimeout);
    QString lastError() const { return m_lastError; }

    // Waits for the next stdout line starting with prefix and returns it. Lines are consumed in
    // order: a later call finds only lines after the one returned here. command() does not
    // consume lines.
    std::optional<QString> waitForLine(const QString& prefix,
                                       std::chrono::milliseconds timeout = kDefaultTimeout);

    // Command lines the simulator received on its port ("RX ..." lines, needs --trace), without
    // the "RX " and without the carriage return, since the start or the last clearReceived().
    QStringList receivedCommands() const { return m_received; }
    void clearReceived() { m_received.clear(); }

    // Every stdout line so far, port name first.
    QStringList lines() const { return m_lines; }
    // Drops the lines read so far, for runs too long to keep them all.
    void forgetLines()
    {
        m_lines.clear();
        m_received.clear();
        m_nextLine = 0;
    }

    QProcess& process() { return m_process; }

private:
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void readOutput();

    QProcess m_process;
    QString m_portName;
    QString m_lastError;
    QByteArray m_partial;
    QStringList m_lines;
    QStringList m_received;
    qsizetype m_nextLine = 1; // waitForLine's read position; line 0 is the port name
};
