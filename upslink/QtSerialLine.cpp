#include "upslink/QtSerialLine.h"

#include "upslink/PortLockFile.h"
#include "upslink/PortProblem.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {
// While a cluster gathers with the device held out of the event loop's
// watch, the line looks when the cluster is due; otherwise at least this often.
constexpr int kMaxCheckIntervalMs = 75;

// Why the device was lost, for the log. A terminal whose device went away
// (an adapter pulled out, the simulator's side closed) reads as the end of
// the data, which sets no errno: Qt then reports whatever error an earlier
// call left behind ("File exists"). The hang-up is asked of the device
// itself; Qt's text is kept only for a device that did not hang up, whose
// read or write failed with an error of its own.
QString LossReason(int handle, const QString& qtReason)
{
    pollfd device{handle, POLLIN, 0};
    if (::poll(&device, 1, 0) == 1 && (device.revents & POLLHUP)) return QStringLiteral("the device hung up");
    if (device.revents & POLLNVAL) return {};
    return qtReason;
}
} // namespace

QtSerialLine::QtSerialLine(QObject* parent) : SerialLine(parent)
{
    m_clock.start();
    m_clusterCheck.setSingleShot(true);
    m_clusterCheck.setTimerType(Qt::PreciseTimer);
    m_writeDeadline.setSingleShot(true);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialLine::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialLine::onPortError);
    connect(&m_port, &QSerialPort::bytesWritten, this, [this] {
        if (m_port.bytesToWrite() == 0) m_writeDeadline.stop(); // in time: nothing to report
    });
    connect(&m_clusterCheck, &QTimer::timeout, this, &QtSerialLine::onClusterCheck);
    connect(&m_writeDeadline, &QTimer::timeout, this, &QtSerialLine::onWriteDeadline);
}

QtSerialLine::~QtSerialLine()
{
    // Closing quietly: nobody listens to reports any more.
    blockSignals(true);
    m_port.close();
}

void QtSerialLine::setCommPort(const QString& name) { m_commPort = name; }

void QtSerialLine::setActive(bool active)
{
    if (active)
        open();
    else
        close();
}

void QtSerialLine::open()
{
    if (m_port.isOpen()) return;
    reportError(SerialPlace::kOpen, 0, QStringLiteral("Msg start reactivating Port"));
    m_assembler.clear();
    const QString device = DevicePathFor(m_commPort);
    m_port.setPortName(device);
    const PortLockFile lock(device);
    QString problem = clearLock(device, lock);
    auto code = static_cast<std::uint32_t>(QSerialPort::PermissionError); // what Qt says of a lock
    if (problem.isEmpty() && !m_port.open(QIODevice::ReadWrite)) {
        code = static_cast<std::uint32_t>(m_port.error());
        problem = PortProblem::openFailed(device, m_port.error(), m_port.errorString(), lock);
        m_port.clearError();
    }
    setOpenProblem(problem);
    if (!problem.isEmpty()) {
        reportError(SerialPlace::kOpen, code, QStringLiteral("Error reopening Port"));
        reportError(SerialPlace::kOpen, code, problem);
        return;
    }
    m_port.setBaudRate(kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Pseudo-terminals have no modem lines; the UPS link works without them.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    m_held = false;
}

// A lock of a running process keeps the port closed (Qt alone would take a
// UUCP lock from it); a lock whose process has ended goes, whoever wrote it.
// Returns the problem when the lock stays in the way.
QString QtSerialLine::clearLock(const QString& device, const PortLockFile& lock)
{
    const auto holder = lock.holder();
    if (!holder || holder->pid == 0) return {}; // no lock, or one only Qt's age rule can judge
    if (holder->running) return PortProblem::lockHeld(device, lock.path(), *holder);
    int error = 0;
    if (!lock.removeStale(holder->pid, &error))
        return PortProblem::staleLockStuck(device, lock, holder->pid, error);
    reportError(SerialPlace::kOpen, 0, PortProblem::staleLockRemoved(lock.path(), holder->pid));
    return {};
}

void QtSerialLine::close()
{
    if (!m_port.isOpen()) return;
    reportError(SerialPlace::kClose, 0, QStringLiteral("Msg start deactivating Port"));
    m_clusterCheck.stop();
    m_writeDeadline.stop();
    m_closing = true;
    m_port.close();
    m_closing = false;
    m_held = false;
    m_watch = nullptr; // an open port watches through a notifier of its own
    m_assembler.clear();
}

void QtSerialLine::SendString(const QByteArray& bytes)
{
    if (!m_port.isOpen()) {
        reportError(SerialPlace::kWrite, 0, QStringLiteral("Error writing: Port not open"));
        return;
    }
    // A command is a few bytes and the terminal's output queue is empty
    // between transactions: written straight to the device it goes out
    // without a trip through the event loop. What the device does not take at
    // once, and any error, goes the buffered way, which reports as always.
    qsizetype written = 0;
    if (m_port.bytesToWrite() == 0) {
        const ssize_t n = ::write(m_port.handle(), bytes.constData(), static_cast<size_t>(bytes.size()));
        written = std::max<ssize_t>(n, 0);
    }
    if (written < bytes.size() && m_port.write(bytes.mid(written)) < 0) {
        reportError(SerialPlace::kWrite, static_cast<std::uint32_t>(m_port.error()),
                    QStringLiteral("Error writing: ") + m_port.errorString());
        m_port.clearError();
        return;
    }
    const std::int64_t allowedMs =
        (bytes.size() * std::int64_t{WTOCharDelayTime()} + 999) / 1000 + WTOExtraDelayTime();
    // A write still pending when the previous deadline passes keeps that deadline.
    if (m_port.bytesToWrite() > 0 && !m_writeDeadline.isActive())
        m_writeDeadline.start(static_cast<int>(allowedMs));
}

void QtSerialLine::onWriteDeadline()
{
    if (m_port.isOpen() && m_port.bytesToWrite() > 0)
        reportError(SerialPlace::kWrite, 0, QStringLiteral("Error write TimeOut"));
}

void QtSerialLine::ClearTxQueue()
{
    if (m_port.isOpen()) m_port.clear(QSerialPort::Output);
    m_writeDeadline.stop();
}

void QtSerialLine::ClearRxQueue()
{
    if (m_port.isOpen()) m_port.clear(QSerialPort::Input);
    m_assembler.clear();
    m_clusterCheck.stop();
    holdDevice(false);
    SerialLine::ClearRxQueue();
}

void QtSerialLine::onReadyRead()
{
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty()) return;
    m_assembler.setDelays(RTOCharDelayTime(), RTOExtraDelayTime());
    m_assembler.append(bytes, nowMs());
    if (bytes.contains(kEventChar)) emit RxEventCharEvent();
    if (!m_takingHeld) deliverDueClusters();
}

void QtSerialLine::onClusterCheck()
{
    if (m_held) {
        // Whatever gathered in the kernel, now: the cluster is judged with
        // every byte that arrived before its time.
        holdDevice(false);
        int waiting = 0;
        if (::ioctl(m_port.handle(), FIONREAD, &waiting) == 0 && waiting > 0) {
            m_takingHeld = true;
            m_port.waitForReadyRead(0);
            m_takingHeld = false;
        }
        if (!m_port.isOpen()) return; // the read found the port lost
    }
    deliverDueClusters();
}

void QtSerialLine::deliverDueClusters()
{
    m_assembler.setDelays(RTOCharDelayTime(), RTOExtraDelayTime());
    while (auto cluster = m_assembler.takeDue(nowMs())) handOverCluster(*cluster);
    armClusterCheck();
}

void QtSerialLine::armClusterCheck()
{
    if (m_assembler.isEmpty() || !m_port.isOpen()) {
        m_clusterCheck.stop();
        holdDevice(false);
        return;
    }
    holdDevice(true);
    const std::int64_t wait = std::max<std::int64_t>(m_assembler.dueAtMs() - nowMs(), 0);
    m_clusterCheck.start(static_cast<int>(m_held ? wait : std::min<std::int64_t>(wait, kMaxCheckIntervalMs)));
}

void QtSerialLine::holdDevice(bool hold)
{
    // QSerialPort watches the device through a read notifier of its own.
    // Switched off, the device is out of the event loop's poll set, so
    // arriving bytes wake nobody, not even inside the kernel (a terminal
    // wakes its pollers at every byte). A Qt that keeps no such notifier
    // leaves the line reading byte by byte, looking every 75 ms.
    if (!m_watch) {
        const auto notifiers = m_port.findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly);
        const auto read = std::find_if(notifiers.begin(), notifiers.end(), [](const QSocketNotifier* n) {
            return n->type() == QSocketNotifier::Read;
        });
        if (read == notifiers.end()) {
            m_held = false;
            return;
        }
        m_watch = *read; // the port's until it closes
    }
    m_watch->setEnabled(!hold);
    m_held = hold;
}

void QtSerialLine::onPortError(QSerialPort::SerialPortError error)
{
    // A failed open keeps its error for open() to explain.
    if (error == QSerialPort::NoError || !m_port.isOpen()) return;
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // The device went away (adapter unplugged, simulator ended). A
        // pseudo-terminal whose other side closed keeps raising read errors
        // for ever, so the port is closed at the first one: that also ends
        // a running reply wait at once instead of at its time-out.
        if (m_closing) break;
        {
            const QString reason = LossReason(m_port.handle(), m_port.errorString());
            reportError(SerialPlace::kRead, static_cast<std::uint32_t>(error),
                        reason.isEmpty() ? QStringLiteral("Error: Port lost")
                                         : QStringLiteral("Error: Port lost (") + reason + QLatin1Char(')'));
        }
        m_port.clearError();
        close();
        emit PortLost();
        return;
    case QSerialPort::UnsupportedOperationError:
        // Modem lines on a pseudo-terminal; harmless.
        break;
    default:
        reportError(SerialPlace::kRead, static_cast<std::uint32_t>(error),
                    QStringLiteral("Error: ") + m_port.errorString());
        break;
    }
    m_port.clearError();
}
