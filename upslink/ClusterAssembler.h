#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

// Collects received bytes and decides when they form a cluster: when the n
// bytes waiting have waited longer than n x charDelay / 1000 + extraDelay ms
// since the queue was last empty, or as soon as a full cluster's worth waits.
// Time is passed in (milliseconds, any monotonic origin) so the rule can be
// tested without a clock.
class ClusterAssembler {
public:
    explicit ClusterAssembler(int clusterSize) : m_clusterSize(clusterSize) {}

    void setDelays(std::uint16_t charDelayUs, std::uint16_t extraDelayMs)
    {
        m_charDelayUs = charDelayUs;
        m_extraDelayMs = extraDelayMs;
    }

    void append(const QByteArray& bytes, std::int64_t nowMs);

    bool isEmpty() const { return m_pending.isEmpty(); }
    qsizetype pendingSize() const { return m_pending.size(); }

    // The moment the waiting bytes become a cluster (only with bytes waiting).
    std::int64_t dueAtMs() const;

    // The next cluster if one is due at nowMs: a full-size cluster first,
    // otherwise everything waiting once its time has come.
    std::optional<QByteArray> takeDue(std::int64_t nowMs);

    // Everything waiting, at once.
    QByteArray takeAll();

    void clear() { m_pending.clear(); }

private:
    QByteArray m_pending;
    std::int64_t m_emptySinceMs = 0;
    int m_clusterSize;
    std::uint16_t m_charDelayUs = 0; // the line passes its own before every use
    std::uint16_t m_extraDelayMs = 0;
};
