/*
 * Applies the per-command faults to replies: isMuted() tells whether a command is ignored, and
 * shape() turns a reply line into timed segments.
 */
#include "ReplyShaping.h"

bool ReplyShaping::isMuted(const QByteArray& name) const
{
    if (m_muteAll) return true;
    const auto it = m_faults.find(name);
    return it != m_faults.end() && it->second.muted;
}

void ReplyShaping::unmuteAll()
{
    m_muteAll = false;
    // Slow, pause, prefix and suffix stay in force.
    for (auto& [name, fault] : m_faults) fault.muted = false;
}

ReplyJob ReplyShaping::shape(const QByteArray& name, const QByteArray& line) const
{
    const auto it = m_faults.find(name);
    const ReplyFault fault = it != m_faults.end() ? it->second : ReplyFault{};
    const QByteArray wire = line + '\r';

    ReplyJob job;
    job.traceText = line;
    if (fault.pause.count() > 0) {
        // The carriage return counts towards the length: "I230" makes 5 bytes, sent as "I2" and,
        // after the pause, "30" with the return. The suffix follows the return.
        const qsizetype half = wire.size() / 2;
        job.segments.push_back({fault.slow, fault.prefix + wire.left(half)});
        job.segments.push_back({fault.pause, wire.mid(half) + fault.suffix});
    } else {
        job.segments.push_back({fault.slow, fault.prefix + wire + fault.suffix});
    }
    return job;
}
