#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Dispatches events until the condition holds or the deadline passes; tests
// wait for what they expect instead of sleeping a fixed time. The wait sleeps
// in the event loop: processEvents with a time limit would ignore
// WaitForMoreEvents and spin. A slow tick wakes it to look again at
// conditions that no event announces, such as a file another process writes.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    constexpr int kRecheckMs = 25;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer recheck;
    recheck.start(kRecheckMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
