#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>

// The serial line as the rest of the program sees it: a port that opens and
// closes, accepts bytes to send, and hands received data over as clusters, one
// event per cluster, in arrival order. Errors and notes are reported as texts.
// QtSerialLine drives a real port; tests can drive this contract from memory.
class SerialLine : public QObject {
    Q_OBJECT
public:
    explicit SerialLine(QObject* parent = nullptr) : QObject(parent) {}

    static constexpr char kEventChar = '!';
    static constexpr int kClusterSize = 3072;

    virtual bool Active() const = 0;
    virtual void setActive(bool active) = 0;

    // The configured port name: "COM1" means /dev/ttyS0, "ttyUSB0" and "pts/3"
    // live under /dev, an absolute path is taken as it is.
    virtual void setCommPort(const QString& name) = 0;
    QString CommPort() const { return m_commPort; }

    // Delays of the cluster and write time-out rules: microseconds per
    // character and milliseconds on top.
    void setRTOCharDelayTime(std::uint16_t us) { m_rtoCharDelay = us; }
    void setWTOCharDelayTime(std::uint16_t us) { m_wtoCharDelay = us; }
    void setRTOExtraDelayTime(std::uint16_t ms) { m_rtoExtraDelay = ms; }
    void setWTOExtraDelayTime(std::uint16_t ms) { m_wtoExtraDelay = ms; }
    std::uint16_t RTOCharDelayTime() const { return m_rtoCharDelay; }
    std::uint16_t WTOCharDelayTime() const { return m_wtoCharDelay; }
    std::uint16_t RTOExtraDelayTime() const { return m_rtoExtraDelay; }
    std::uint16_t WTOExtraDelayTime() const { return m_wtoExtraDelay; }
    // The program's CharDelay and ExtraDelay settings: both read and write
    // time-outs take the same pair.
    void setDelays(std::uint16_t charUs, std::uint16_t extraMs)
    {
        setRTOCharDelayTime(charUs);
        setWTOCharDelayTime(charUs);
        setRTOExtraDelayTime(extraMs);
        setWTOExtraDelayTime(extraMs);
    }

    // Hands the bytes over for writing and returns at once; failures are
    // reported through ProcessError, never thrown.
    virtual void SendString(const QByteArray& bytes) = 0;

    // Size of the next cluster, or -1 when none is waiting.
    int NextClusterSize() const;
    // Takes the next cluster off the list (empty when none is waiting).
    QByteArray ReadNextCluster();

    virtual void ClearTxQueue() = 0;
    virtual void ClearRxQueue();

    static QString DevicePathFor(const QString& portName);

    // Why the last open failed, as one line naming the cause and what to do
    // (the same text as the report after "Error reopening Port"); empty after
    // a successful open. The program can log each distinct reason once.
    QString OpenProblem() const { return m_openProblem; }

signals:
    void RxClusterEvent();
    void RxEventCharEvent();
    void ProcessError(std::uint32_t place, std::uint32_t code, const QString& msg);
    // An open port closed on its own: the device went away, or reading or
    // writing failed. Active() is already false. Never sent for a close the
    // program asked for.
    void PortLost();

protected:
    void handOverCluster(const QByteArray& cluster);
    void reportError(std::uint32_t place, std::uint32_t code, const QString& msg)
    {
        emit ProcessError(place, code, msg);
    }
    void setOpenProblem(const QString& problem) { m_openProblem = problem; }

    // No port and no delays until the program configures the line from its
    // settings, which keep the defaults.
    QString m_commPort;

private:
    QString m_openProblem;
    std::deque<QByteArray> m_clusters;
    std::uint16_t m_rtoCharDelay = 0;
    std::uint16_t m_wtoCharDelay = 0;
    std::uint16_t m_rtoExtraDelay = 0;
    std::uint16_t m_wtoExtraDelay = 0;
};

// Where a ProcessError report comes from. The texts are what the user sees.
namespace SerialPlace {
inline constexpr std::uint32_t kOpen = 1;
inline constexpr std::uint32_t kClose = 2;
inline constexpr std::uint32_t kWrite = 3;
inline constexpr std::uint32_t kRead = 4;
} // namespace SerialPlace
