#include "monitoring/LinkRecovery.h"

namespace {
// A try waits for a running transaction to end; it looks again this often.
constexpr std::chrono::milliseconds kBusyRetry{100};
} // namespace

LinkRecovery::LinkRecovery(Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)),
      m_flaps([this](const FlapThrottle::Summary& summary) { summarize(summary); })
{
    m_flaps.setWindow(std::chrono::milliseconds(0));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LinkRecovery::tryOnce);
}

void LinkRecovery::Lost()
{
    if (m_active) return;
    m_active = true;
    // A repeat goes on with the time its episode has lasted.
    if (m_flaps.lost()) {
        m_goneFor.start();
        m_hooks.logfile(m_hooks.link() + QStringLiteral(" lost, retrying"));
    }
    scheduleNext();
}

void LinkRecovery::Cancel()
{
    m_active = false;
    m_timer.stop();
    m_flaps.reset(false);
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
    if (m_flaps.back()) m_hooks.logfile(m_hooks.link() + QStringLiteral(" back"));
}

void LinkRecovery::summarize(const FlapThrottle::Summary& summary)
{
    // With nothing counted only the state is news, told as any loss or return is.
    if (summary.repeats == 0) {
        m_hooks.logfile(m_hooks.link() +
                        (summary.lostNow ? QStringLiteral(" lost, retrying") : QStringLiteral(" back")));
        return;
    }
    const QString count =
        QString::number(summary.repeats) +
        (summary.repeats == 1 ? QStringLiteral(" more time") : QStringLiteral(" more times"));
    // One pass over the text: the followed server's name may hold a '%'.
    m_hooks.logfile(QStringLiteral("%1 lost %2 in the last %3 s, %4")
                        .arg(m_hooks.link(), count, QString::number(summary.window.count() / 1000.0),
                             summary.lostNow ? QStringLiteral("retrying") : QStringLiteral("back")));
}
