#include "upslink/ClusterAssembler.h"

void ClusterAssembler::append(const QByteArray& bytes, std::int64_t nowMs)
{
    if (bytes.isEmpty()) return;
    if (m_pending.isEmpty()) m_emptySinceMs = nowMs;
    m_pending.append(bytes);
}

std::int64_t ClusterAssembler::dueAtMs() const
{
    // n x us-per-char / 1000 is the per-character part in ms, rounded up so a
    // cluster is never handed over early.
    const std::int64_t charPart = (m_pending.size() * std::int64_t{m_charDelayUs} + 999) / 1000;
    return m_emptySinceMs + charPart + m_extraDelayMs;
}

std::optional<QByteArray> ClusterAssembler::takeDue(std::int64_t nowMs)
{
    if (m_pending.size() >= m_clusterSize) {
        QByteArray cluster = m_pending.left(m_clusterSize);
        m_pending.remove(0, m_clusterSize);
        // The rest has been waiting as long as what went before it.
        return cluster;
    }
    if (m_pending.isEmpty() || nowMs < dueAtMs()) return std::nullopt;
    return takeAll();
}

QByteArray ClusterAssembler::takeAll()
{
    QByteArray all;
    all.swap(m_pending);
    return all;
}
