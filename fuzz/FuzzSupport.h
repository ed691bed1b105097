#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

// What every fuzz target shares. A broken invariant must stop the run in the
// replay build too, where NDEBUG switches assert() off: FUZZ_CHECK always
// aborts, and libFuzzer keeps the input that did it.
#define FUZZ_CHECK(condition, ...)                                                                           \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::fuzzsupport::fail(__FILE__, __LINE__, #condition, QString::asprintf(__VA_ARGS__));             \
    } while (false)

namespace fuzzsupport {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, const QString& detail)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %s\n", file, line, condition,
                 detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

// Cuts the fuzzer's bytes into the parameters of one run. Running out of
// bytes is no error: every read then gives zeros or an empty array, so each
// input, however short, is a valid run.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size)
        : m_bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)))
    {
    }
    explicit ByteReader(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    qsizetype remaining() const { return m_bytes.size() - m_pos; }

    std::uint8_t byte() { return atEnd() ? 0 : static_cast<std::uint8_t>(m_bytes[m_pos++]); }

    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | byte() << 8); }

    QByteArray bytes(qsizetype count)
    {
        const qsizetype n = qMin(count, remaining());
        // A deep copy: the fuzzer's buffer is only lent for the one call.
        QByteArray part(m_bytes.constData() + m_pos, n);
        m_pos += n;
        return part;
    }

    // Up to (not including) the next `separator`, which is consumed.
    QByteArray until(char separator)
    {
        const qsizetype end = m_bytes.indexOf(separator, m_pos);
        QByteArray part = bytes((end < 0 ? m_bytes.size() : end) - m_pos);
        if (end >= 0) ++m_pos;
        return part;
    }

    QByteArray rest() { return bytes(remaining()); }

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

} // namespace fuzzsupport

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
