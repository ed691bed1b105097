#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// Where the finder looks. Tests point all three at folders of their own.
struct PortPlaces {
    QString devices = QStringLiteral("/dev");
    // The kernel's terminals: which ttyS ports have a UART, which is the console.
    QString terminals = QStringLiteral("/sys/class/tty");
    // Empty: the folder the serial line takes its own lock in.
    QString locks;
};

// One serial device, under every name the system offers it by.
struct FoundPort {
    // Relative to the device folder ("ttyUSB0"); the resolved device's path
    // when no kernel entry names it.
    QString kernelName;
    QString devicePath; // links resolved
    // Links to it that do not change with the order of plugging in:
    // "serial/by-id/usb-...", and names of the user's own ("ups").
    QStringList stableNames;
};

// What probing one port found.
struct PortReport {
    enum class Outcome {
        KavrinUps,
        OtherAnswer,
        NoAnswer,
        InUse,
        PermissionDenied,
        OwnPort,
        Console,
        OpenFailed
    };
    FoundPort port;
    Outcome outcome = Outcome::NoAnswer;
    QStringList details; // the outcome's text's %1, %2
};

// What a port's answers make of it: a Kavrin UPS with its protocol and model
// (the version reply with its control characters blanked, the model as read),
// another device with the start of its reply, or no answer at all.
PortReport AnsweredReport(const FoundPort& port, const QString& version, const QString& model);

// The result as the user reads it: "Kavrin UPS, protocol 4.06 3.00, model ...".
QString ReportText(const PortReport& report);
// The port and its result on one line, the port as the device folder names it.
QString ReportLine(const PortReport& report, const QString& deviceFolder);

// The Port setting for a port: its shortest stable name that fits the 10
// characters of the setting, else the kernel name; empty when none fits.
QString PortSettingFor(const FoundPort& port);

// The port to put in the INI file: the first that answered as a Kavrin UPS,
// with what the user should know about the name.
struct PortChoice {
    QString port; // empty when no name of the port fits the setting
    QString note;
};
std::optional<PortChoice> ChoosePort(const QList<PortReport>& reports);
// What `kavrinupsd --find` prints after the list.
QStringList IniAdvice(const QList<PortReport>& reports);

// Looks for the UPS on the serial ports that exist: the /dev/serial/by-id
// links first, then ttyUSB, ttyACM and the ttyS ports with a UART behind
// them. Each is probed on its own with the handshake's version query: never
// one whose lock a running process holds, one the user may not open, the
// system console, or the port the program itself watches the UPS on. The
// probe takes the port's lock like any open and releases it after, at most
// 2 s later.
class PortFinder {
public:
    static constexpr int kPortBudgetMs = 2000;

    // With the serial delays of the settings (CharDelay, ExtraDelay).
    PortFinder(std::uint16_t charDelayUs, std::uint16_t extraDelayMs, PortPlaces places = {});

    // The device the program has open to the UPS, empty when none.
    void setOwnPort(const QString& devicePath) { m_ownPort = devicePath; }

    QList<FoundPort> ports() const;
    PortReport probe(const FoundPort& port) const;
    // Every port in turn; `reported` hears each result as soon as it is known.
    QList<PortReport> findAll(const std::function<void(const PortReport&)>& reported = {}) const;

    const PortPlaces& places() const { return m_places; }

private:
    std::optional<PortReport> reasonNotToProbe(const FoundPort& port) const;
    PortReport ask(const FoundPort& port) const;

    PortPlaces m_places;
    QString m_ownPort;
    std::uint16_t m_charDelay;
    std::uint16_t m_extraDelay;
};
