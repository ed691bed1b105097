#pragma once

#include "history/HistoryColumns.h"

#include <QByteArray>

#include <array>
#include <optional>

// One minute of polls in brief: the minimum, mean and maximum of each
// measured reading over the polls that had it. Kept for 400 days, so it is
// packed small: a bitmap of the readings present, then for each the mean in
// tenths of its stored unit and the distances of the minimum and maximum
// from it, as variable-length numbers (most take a byte or two).
struct MinuteSummary {
    struct Span {
        int min = 0;
        double mean = 0; // stored units, to a tenth
        int max = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    int polls = 0;
    std::array<std::optional<Span>, kMeasuredCount> spans{};

    QByteArray packed() const;
    // Nothing for bytes that are not a packed summary.
    static std::optional<MinuteSummary> unpacked(const QByteArray& bytes);
};

// Sums the polls of one minute.
class MinuteAccumulator {
public:
    void add(const std::array<std::optional<int>, kHistoryColumnCount>& stored);
    bool empty() const { return m_polls == 0; }
    MinuteSummary summary() const;

private:
    struct Sum {
        int count = 0;
        double total = 0;
        int min = 0;
        int max = 0;
    };
    int m_polls = 0;
    std::array<Sum, kMeasuredCount> m_sums{};
};
