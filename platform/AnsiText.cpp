#include "platform/AnsiText.h"

#include <QFileInfo>
#include <QIODevice>
#include <QList>

#include <array>

namespace {

// Windows-1252 departs from Latin-1 only in 0x80-0x9F. A zero marks the five
// bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 0x98
};
constexpr unsigned char kFirstMapped = 0x80;

char encode(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    // The five undefined bytes stand for the control characters of the same
    // number, so that every byte survives a read and a write.
    if (c >= kFirstMapped && c < kFirstMapped + kHighControlRange.size() &&
        kHighControlRange[c - kFirstMapped] == 0)
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControlRange.size(); ++i) {
        if (kHighControlRange[i] != 0 && kHighControlRange[i] == c)
            return static_cast<char>(kFirstMapped + i);
    }
    return '?';
}

} // namespace

QByteArray ToWindows1252(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t c : text.toUcs4()) bytes.append(encode(c));
    return bytes;
}

QString FromWindows1252(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        const bool mapped = u >= kFirstMapped && u < kFirstMapped + kHighControlRange.size() &&
                            kHighControlRange[u - kFirstMapped] != 0;
        text.append(QChar(mapped ? kHighControlRange[u - kFirstMapped] : char16_t(u)));
    }
    return text;
}

QByteArray AnsiLine(QStringView text) { return ToWindows1252(text) + "\r\n"; }

bool WriteAllBytes(QIODevice& device, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool IsWriteProtected(const QString& fileName)
{
    const QFileInfo info(fileName);
    constexpr auto kAnyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return info.exists() && (!info.isWritable() || !(info.permissions() & kAnyWrite));
}
