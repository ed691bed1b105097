#include "platform/DescriptorReserve.h"

#include <fcntl.h>
#include <unistd.h>

DescriptorReserve::DescriptorReserve(int count) : m_count(count)
{
    // Reserved up front: the vector never allocates while the table is full.
    m_descriptors.reserve(static_cast<std::size_t>(m_count));
    refill();
}

DescriptorReserve::~DescriptorReserve() { release(); }

void DescriptorReserve::release()
{
    for (const int fd : m_descriptors) ::close(fd);
    m_descriptors.clear();
}

void DescriptorReserve::refill()
{
    while (Held() < m_count) {
        // Close-on-exec: a power-off command inherits none of them.
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return; // the table is full: the rest at a later borrow's end
        m_descriptors.push_back(fd);
    }
}

DescriptorReserve::Borrow::Borrow(DescriptorReserve* reserve) : m_reserve(reserve)
{
    if (m_reserve && m_reserve->m_borrowers++ == 0) m_reserve->release();
}

DescriptorReserve::Borrow::~Borrow()
{
    if (m_reserve && --m_reserve->m_borrowers == 0) m_reserve->refill();
}
