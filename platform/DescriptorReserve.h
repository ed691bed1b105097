#pragma once

#include <vector>

// A few file descriptors held on the null device from the start, for the
// moment the process has none left: a table filled by a leak or a flood of
// connections must not keep the power-off command from starting, logind
// from being dialled or the event log from taking the line that says so.
// Borrowing closes them, so whatever is opened next gets their slots, and
// takes them back afterwards, as many as are free by then. A reserve that
// came back short fills up again at a later borrow's end.
class DescriptorReserve {
public:
    // Enough for a command's start (its pipes and the start report) or a
    // bus connection, with a file write beside it.
    static constexpr int kDefaultCount = 12;

    explicit DescriptorReserve(int count = kDefaultCount);
    ~DescriptorReserve();
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;

    // The descriptors held just now.
    int Held() const { return static_cast<int>(m_descriptors.size()); }

    // The reserve is free while one of these lives; nested borrows share it.
    class Borrow {
    public:
        explicit Borrow(DescriptorReserve* reserve);
        ~Borrow();
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;

    private:
        DescriptorReserve* m_reserve;
    };

private:
    void release();
    void refill();

    int m_count;
    int m_borrowers = 0;
    std::vector<int> m_descriptors;
};
