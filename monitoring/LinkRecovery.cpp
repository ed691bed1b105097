#include "monitoring/LinkRecovery.h"

namespace {
// A try waits for a running transaction to end; it looks again this often.
constexpr std::chrono::milliseconds kBusyRetry{100};
} // namespace

LinkRecovery::LinkRecovery(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LinkRecovery::tryOnce);
}

void LinkRecovery::Lost()
{
    if (m_active) return;
    m_active = true;
    m_goneFor.start();
    m_hooks.logfile(m_hooks.link() + QStringLiteral(" lost, retrying"));
    scheduleNext();
}

void LinkRecovery::Cancel()
{
    m_active = false;
    m_timer.stop();
}

void LinkRecovery::scheduleNext()
{
    m_timer.start(m_schedule.NextAfter(std::chrono::milliseconds(m_goneFor.elapsed())));
}

void LinkRecovery::tryOnce()
{
    if (!m_active) return;
    if (m_hooks.busy()) {
        m_timer.start(kBusyRetry);
        return;
    }
    if (!m_hooks.attempt()) {
        if (m_active) scheduleNext();
        return;
    }
    m_active = false;
    m_hooks.logfile(m_hooks.link() + QStringLiteral(" back"));
}
