#pragma once

#include "upslink/ClusterAssembler.h"
#include "upslink/SerialLine.h"

class PortLockFile;

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

// The serial line on a real port (or a pseudo-terminal): 1200 baud, 8N1, no
// flow control, DTR and RTS raised while open.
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
    void deliverDueClusters();
    void armClusterCheck();
    void onWriteDeadline();
    std::int64_t nowMs() const { return m_clock.elapsed(); }

    QSerialPort m_port;
    ClusterAssembler m_assembler{kClusterSize};
    QElapsedTimer m_clock;
    QTimer m_clusterCheck;  // single shot, armed for the next cluster deadline
    QTimer m_writeDeadline; // single shot, armed per write
    bool m_closing = false; // errors while we close are not a lost port
};
