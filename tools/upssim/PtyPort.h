#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

// The device end of a pseudo-terminal. The program under test opens the slave side as its serial
// port; we read and write the master. Our own slave descriptor stays open while we are open so
// that the master never reads EIO (a hang-up) while the program closes and reopens the port.
class PtyPort : public QObject {
    Q_OBJECT
public:
    explicit PtyPort(QObject* parent = nullptr);
    ~PtyPort() override;

    // Opens a new pseudo-terminal (after close(), a new one, mostly with a new name).
    bool open(int baud, QString* error);
    // Closes the master: the program's open port hangs up as on a pulled USB adapter, and the
    // slave device goes away once the program lets go of it.
    void close();
    bool isOpen() const { return m_master >= 0; }
    // Slave name relative to /dev, e.g. "pts/4"; empty while closed.
    QString portName() const { return m_portName; }
    QString devicePath() const { return QStringLiteral("/dev/") + m_portName; }

    // Bytes written while closed are lost, as on a line without a cable.
    void write(const QByteArray& bytes);

signals:
    void received(const QByteArray& bytes);

private:
    void onReadable();
    void flush();

    int m_master = -1;
    int m_slave = -1;
    QString m_portName;
    QByteArray m_pending; // written by us, not yet taken by the kernel (slave input queue full)
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};
