#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <map>
#include <optional>

// One command line as the device understands it: "vI0U?" is a query of vI0U, "vFc230!" a set
// of vFc with value 230, "?" the version query (empty name).
struct WireCommand {
    QByteArray name;
    QByteArray value;
    bool isSet = false;
};

// What one command did to the device.
struct WireOutcome {
    std::optional<QByteArray> reply; // echoed name + value, without the carriage return
    bool testStarted = false;
    QList<QByteArray> notes; // human-readable remarks for the trace
};

// A slowly wandering quantity; each step moves it a little and reflects it at its bounds.
struct DriftingValue {
    double value;
    double min;
    double max;
    double step;
    void wander(QRandomGenerator& random);
};

// The UPS as seen through its command set: identity, measurements, status codes, settings and
// the self-test. Measurements are computed from a few drifting physical quantities so that
// related readings stay consistent (power follows load, output voltage follows the setting).
class DeviceModel {
public:
    static constexpr const char* kDefaultVersion = "4.06 3.00";
    static constexpr const char* kTestRunningCode = "8388608";

    explicit DeviceModel(quint64 seed);

    // Splits a received line (without its carriage return); nullopt when it is neither a query
    // nor a set of a known command.
    std::optional<WireCommand> parse(const QByteArray& line) const;
    WireOutcome execute(const WireCommand& command);

    static bool isKnown(const QByteArray& name);
    static QList<QByteArray> names();

    // What a query of the command reads now; the version query has the empty name.
    QByteArray value(const QByteArray& name) const;
    qint64 number(const char* name) const;

    // Control side. A measurement or status code becomes fixed until drift(); a stored setting
    // or identity text is simply replaced.
    bool setValue(const QByteArray& name, const QByteArray& text, QString* error);
    bool drift(const QByteArray& name, QString* error);
    void setVersion(const QByteArray& text) { m_version = text; }
    void setEventCode(const QByteArray& code);

    void tick(); // one second of device time

    bool testRunning() const { return m_testRunning; }
    QList<QByteArray> finishTest(const QByteArray& result);

    // Physical state the measurements derive from; read by the catalogue's formulas.
    const DriftingValue& inputVoltage() const { return m_inputVoltage; }
    const DriftingValue& inputFrequency() const { return m_inputFrequency; }
    const DriftingValue& load() const { return m_load; }
    const DriftingValue& temperature() const { return m_temperature; }
    const DriftingValue& blockVoltage() const { return m_blockVoltage; }
    qint64 operationSeconds() const { return m_operationSeconds; }
    const QByteArray& eventCode() const { return m_eventCode; }
    const QByteArray& testResult() const { return m_testResult; }
    bool unlocked() const { return m_unlocked; }
    int nominalPower() const;
    int batteryBlocks() const;

private:
    QRandomGenerator m_random;
    QByteArray m_version = kDefaultVersion;
    std::map<QByteArray, QByteArray> m_stored; // settings, identity, last action values
    std::map<QByteArray, QByteArray> m_fixed;  // measurements pinned by the control side
    DriftingValue m_inputVoltage{230.0, 228.0, 232.0, 0.4};
    DriftingValue m_inputFrequency{500.0, 499.0, 501.0, 0.3};
    DriftingValue m_load{22.0, 18.0, 26.0, 0.5};
    DriftingValue m_temperature{25.0, 24.0, 27.0, 0.1};
    DriftingValue m_blockVoltage{13.62, 13.55, 13.70, 0.01};
    qint64 m_operationSeconds = 0;
    QByteArray m_eventCode = "0";
    QByteArray m_testResult = "1";
    bool m_testRunning = false;
    bool m_testArmed = false;
    bool m_unlocked = false;
};
