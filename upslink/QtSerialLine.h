#pragma once

#include "upslink/ClusterAssembler.h"
#include "upslink/SerialLine.h"

class PortLockFile;

#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

// The serial line on a real port (or a pseudo-terminal): 1200 baud, 8N1, no
// flow control, DTR and RTS raised while open.
//
// At 1200 baud a reply arrives one byte every 8 ms, and a cluster is due a
// fixed time after its first byte. So once a cluster has begun, the line
// stops watching the device and lets the bytes gather in the kernel; it takes
// them when the cluster is due. Two wakeups per reply instead of one per
// byte. A hang-up or line error that comes meanwhile is seen at that moment.
class QtSerialLine : public SerialLine {
    Q_OBJECT
public:
    explicit QtSerialLine(QObject* parent = nullptr);
    ~QtSerialLine() override;

    static constexpr qint32 kBaudRate = 1200;

    bool Active() const override { return m_port.isOpen(); }
    void setActive(bool active) override;
    void setCommPort(const QString& name) override;
    void SendString(const QByteArray& bytes) override;
    void ClearTxQueue() override;
    void ClearRxQueue() override;

private:
    void open();
    QString clearLock(const QString& device, const PortLockFile& lock);
    void close();
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);
    void onClusterCheck();
    void deliverDueClusters();
    void armClusterCheck();
    void holdDevice(bool hold);
    void onWriteDeadline();
    std::int64_t nowMs() const { return m_clock.elapsed(); }

    QSerialPort m_port{this}; // a child, so tests can watch its reads
    ClusterAssembler m_assembler{kClusterSize};
    QElapsedTimer m_clock;
    QTimer m_clusterCheck;  // single shot, armed for the next cluster deadline
    QTimer m_writeDeadline; // single shot, armed per write
    bool m_closing = false; // errors while we close are not a lost port
    bool m_takingHeld = false; // reading the held bytes: no cluster decisions meanwhile
    bool m_held = false;      // the device is not watched while a cluster gathers
    QPointer<QSocketNotifier> m_watch; // the port's read notifier, found at the first hold
};
