#pragma once

#include <QDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

// Leaves the process no free file descriptor while it lives (or only a
// few), as a leak or a flood of connections would: the soft limit comes down
// to one above the highest descriptor in use, and every free number below it
// is taken on the null device. The destructor gives them back and restores
// the limit.
class FullDescriptorTable {
public:
    explicit FullDescriptorTable(int leaveFree = 0)
    {
        int highest = 2;
        for (const QString& name : QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
            highest = std::max(highest, name.toInt());
        m_fillers.reserve(static_cast<std::size_t>(highest) + 2);
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0) return;
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 2;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
        m_lowered = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_fillers.push_back(fd);
        for (; leaveFree > 0 && !m_fillers.empty(); --leaveFree) {
            ::close(m_fillers.back());
            m_fillers.pop_back();
        }
    }
    ~FullDescriptorTable()
    {
        for (const int fd : m_fillers) ::close(fd);
        if (m_lowered) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

    // Whether the limit could be lowered: without it the table is not full.
    bool Lowered() const { return m_lowered; }
    // Whether not one more descriptor can be had just now (with none left free).
    bool Full() const
    {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return m_lowered;
        ::close(fd);
        return false;
    }

private:
    rlimit m_saved{};
    bool m_lowered = false;
    std::vector<int> m_fillers;
};
