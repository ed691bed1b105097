#pragma once

#include "platform/PowerOff.h"

#include <QObject>

#include <utility>

// Stands in for the system's power-off: counts the requests and answers as
// told. No test may ever reach the real one. Like the real services it
// answers later from the event loop (a queued call), never inside the
// request, so code that wrongly counts on a synchronous answer fails its
// tests; the answer is the one set when the request was made.
class RecordingPowerOff : public PowerOff {
public:
    void RequestPowerOff(std::function<void(const PowerOffAnswer&)> done) override
    {
        ++requests;
        const PowerOffAnswer given =
            answer.isEmpty() ? PowerOffAnswer{true, {}} : PowerOffAnswer{false, {answer}};
        QMetaObject::invokeMethod(
            &m_context, [done = std::move(done), given] { done(given); }, Qt::QueuedConnection);
    }

    int requests = 0;
    QString answer; // empty: the request was accepted, else the refusal's log line

private:
    QObject m_context; // a double destroyed first drops its pending answers
};
