/*
 * Gathers one minute of polls into a minimum, mean and maximum per measured reading, and turns the
 * result into compact bytes and back. add() keeps running sums, summary() divides them, and
 * packed() and unpacked() must agree on one layout: the poll count, the presence bitmap, then
 * three numbers for each reading present, in index order. The mean is rounded to a tenth; minimum
 * and maximum come back exactly.
 */
#include "history/MinuteSummary.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int kBitmapBytes = (kMeasuredCount + 7) / 8;

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC 0x02.
void putVarint(QByteArray& out, std::uint64_t v)
{
    while (v >= 0x80) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

// False when the bytes run out, or ten have been read, before one without the high bit; `at` has
// moved on by then.
bool getVarint(const QByteArray& in, qsizetype& at, std::uint64_t& v)
{
    v = 0;
    for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
        const auto byte = static_cast<std::uint8_t>(in[at++]);
        v |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// Puts the sign in the lowest bit so that small negatives stay short: -1 becomes 1, 1 becomes 2.
std::uint64_t zigzag(std::int64_t v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return std::int64_t(v >> 1) ^ -std::int64_t(v & 1); }

// Whole numbers below and above a mean given in tenths.
std::int64_t floorTenths(std::int64_t tenths) { return tenths >= 0 ? tenths / 10 : -((-tenths + 9) / 10); }
// Division truncates toward zero, hence the detour for negatives: -235 tenths gives -24 below and
// -23 above.
std::int64_t ceilTenths(std::int64_t tenths) { return -floorTenths(-tenths); }

} // namespace

QByteArray MinuteSummary::packed() const
{
    QByteArray out;
    putVarint(out, std::uint64_t(polls));
    QByteArray bitmap(kBitmapBytes, '\0');
    for (int i = 0; i < kMeasuredCount; ++i)
        if (spans[std::size_t(i)]) bitmap[i / 8] = char(bitmap[i / 8] | (1 << (i % 8)));
    out.append(bitmap);
    for (const std::optional<Span>& span : spans) {
        if (!span) continue;
        const auto tenths = static_cast<std::int64_t>(std::llround(span->mean * 10));
        // The minimum lies at or below the mean, the maximum at or above it:
        // both distances are small and never negative.
        putVarint(out, zigzag(tenths));
        // For 228, 230.4 and 233 the tenths are 2304, and both distances are 2 (230 - 228 and 233
        // - 231).
        putVarint(out, std::uint64_t(floorTenths(tenths) - span->min));
        putVarint(out, std::uint64_t(span->max - ceilTenths(tenths)));
    }
    return out;
}

std::optional<MinuteSummary> MinuteSummary::unpacked(const QByteArray& bytes)
{
    MinuteSummary s;
    qsizetype at = 0;
    std::uint64_t v = 0;
    if (!getVarint(bytes, at, v)) return std::nullopt;
    s.polls = int(v);
    if (bytes.size() < at + kBitmapBytes) return std::nullopt;
    const QByteArray bitmap = bytes.mid(at, kBitmapBytes);
    at += kBitmapBytes;
    for (int i = 0; i < kMeasuredCount; ++i) {
        if (!(bitmap[i / 8] & (1 << (i % 8)))) continue;
        std::uint64_t mean = 0, below = 0, above = 0;
        if (!getVarint(bytes, at, mean) || !getVarint(bytes, at, below) || !getVarint(bytes, at, above))
            return std::nullopt;
        const std::int64_t tenths = unzigzag(mean);
        s.spans[std::size_t(i)] = Span{int(floorTenths(tenths) - std::int64_t(below)), double(tenths) / 10.0,
                                       int(ceilTenths(tenths) + std::int64_t(above))};
    }
    return s;
}

void MinuteAccumulator::add(const std::array<std::optional<int>, kHistoryColumnCount>& stored)
{
    ++m_polls;
    for (int i = 0; i < kMeasuredCount; ++i) {
        const std::optional<int>& v = stored[std::size_t(i)];
        // A missing reading still counts as a poll but leaves the mean alone.
        if (!v) continue;
        Sum& sum = m_sums[std::size_t(i)];
        // The first value replaces the initial zero, which would otherwise pass for a minimum.
        sum.min = sum.count ? std::min(sum.min, *v) : *v;
        sum.max = sum.count ? std::max(sum.max, *v) : *v;
        sum.total += *v;
        ++sum.count;
    }
}

MinuteSummary MinuteAccumulator::summary() const
{
    MinuteSummary s;
    s.polls = m_polls;
    for (int i = 0; i < kMeasuredCount; ++i) {
        const Sum& sum = m_sums[std::size_t(i)];
        if (sum.count) s.spans[std::size_t(i)] = MinuteSummary::Span{sum.min, sum.total / sum.count, sum.max};
    }
    return s;
}
