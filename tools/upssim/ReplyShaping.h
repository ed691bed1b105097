#pragma once

#include <QByteArray>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

// A piece of output that goes on the line after a pause.
struct Segment {
    std::chrono::milliseconds delayBefore{0};
    QByteArray bytes;
};

// One reply as it leaves the device: the trace text names it, the segments carry the bytes.
// Output without trace text (an event character) is sent but not reported as a reply.
struct ReplyJob {
    std::optional<QByteArray> traceText;
    std::vector<Segment> segments;
};

// The faults a test can put on a command's replies, keyed by command name (empty: version).
struct ReplyFault {
    bool muted = false;
    std::chrono::milliseconds slow{0};
    std::chrono::milliseconds pause{0};
    QByteArray prefix;
    QByteArray suffix;
};

class ReplyShaping {
public:
    bool isMuted(const QByteArray& name) const;
    void setMuteAll(bool muted) { m_muteAll = muted; }
    void unmuteAll();

    ReplyFault& fault(const QByteArray& name) { return m_faults[name]; }

    // The reply line (without its carriage return) as the faults make it leave the device.
    ReplyJob shape(const QByteArray& name, const QByteArray& line) const;

private:
    bool m_muteAll = false;
    std::map<QByteArray, ReplyFault> m_faults;
};
