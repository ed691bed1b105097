/*
 * Runs the device end of a pseudo-terminal without blocking the event loop. open() creates the
 * pair and hangs two notifiers on the master: one drives onReadable(), which emits what the
 * program sent, the other drives flush() while output is waiting. write() queues its bytes and
 * flushes at once, so the write notifier matters only when the kernel takes less than offered.
 * open() and the destructor both go through close(), which also cleans up a half-finished open.
 */
#include "PtyPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t SpeedConstant(int baud)
{
    switch (baud) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    // Any speed not listed falls back to 1200 baud without an error.
    default:
        return B1200;
    }
}

} // namespace

PtyPort::PtyPort(QObject* parent) : QObject(parent) {}

PtyPort::~PtyPort() { close(); }

void PtyPort::close()
{
    // The notifiers go first, because they must not watch a descriptor that is already closed and
    // whose number may be reused.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_slave = -1;
    m_master = -1;
    m_portName.clear();
    m_pending.clear();
}

bool PtyPort::open(int baud, QString* error)
{
    close();
    // The message is built before close(), whose system calls could overwrite errno.
    auto fail = [this, error](const char* what) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        close();
        return false;
    };
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) return fail("posix_openpt");
    if (grantpt(m_master) != 0) return fail("grantpt");
    if (unlockpt(m_master) != 0) return fail("unlockpt");
    const char* slaveName = ptsname(m_master);
    if (!slaveName) return fail("ptsname");
    const QString path = QString::fromLocal8Bit(slaveName);

    m_slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) return fail("open slave");
    termios settings{};
    if (tcgetattr(m_slave, &settings) != 0) return fail("tcgetattr");
    // A serial line carries bytes as they are: no echo, no CR/NL translation, no line editing.
    cfmakeraw(&settings);
    cfsetispeed(&settings, SpeedConstant(baud));
    cfsetospeed(&settings, SpeedConstant(baud));
    if (tcsetattr(m_slave, TCSANOW, &settings) != 0) return fail("tcsetattr");

    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // Both flush() and onReadable() loop until the kernel has no more to take or give; on a
    // blocking master the last call would stall the whole program.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // "/dev/pts/4" is kept as "pts/4"; devicePath() puts the prefix back.
    m_portName = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;

    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyPort::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // An idle master is nearly always writable, so an enabled notifier would fire continuously
    // with nothing to send.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyPort::flush);
    return true;
}

void PtyPort::write(const QByteArray& bytes)
{
    if (!isOpen()) return;
    m_pending.append(bytes);
    flush();
}

void PtyPort::flush()
{
    while (!m_pending.isEmpty()) {
        const ssize_t written = ::write(m_master, m_pending.constData(), m_pending.size());
        if (written > 0) {
            // A write may be partial; the rest stays at the front of the queue and keeps its
            // order.
            m_pending.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // EAGAIN: the program has not read what we sent yet. Anything else cannot get better
        // by retrying, and the bytes are lost as on a broken line.
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) m_pending.clear();
        break;
    }
    if (m_writeNotifier) m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void PtyPort::onReadable()
{
    char buffer[4096];
    // Checked again on each turn, since a receiver of the signal may close the port.
    while (isOpen()) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count > 0) {
            emit received(QByteArray(buffer, count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return;
    }
}
