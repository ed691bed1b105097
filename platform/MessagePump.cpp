/*
 * Blocks a caller by running passes of Qt's event loop, so handlers run during a wait and may
 * re-enter the caller; both WaitUntil forms test their condition between passes.
 */
#include "platform/MessagePump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace MessagePump {

void WaitForNextMessage()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void ProcessPendingMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitUntil(const std::function<bool()>& done)
{
    while (!done()) WaitForNextMessage();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Wakes the wait at the deadline even when nothing else arrives.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(timeoutMs);
    while (!done()) {
        // Checked after done(), so a condition that already holds returns true even with a timeout
        // of 0.
        if (deadline.hasExpired()) return false;
        WaitForNextMessage();
    }
    return true;
}

} // namespace MessagePump
