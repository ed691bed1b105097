#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

namespace ControlTrimDetail {

constexpr bool IsTrimmed(unsigned code) { return code <= 0x20; }

// A byte is taken unsigned: a plain char holding 0xA0 would otherwise count as
// negative and be trimmed.
inline unsigned CodeOf(char c) { return static_cast<unsigned char>(c); }
inline unsigned CodeOf(QChar c) { return c.unicode(); }

template <typename Text>
Text Trimmed(const Text& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(CodeOf(text.at(begin)))) ++begin;
    while (end > begin && IsTrimmed(CodeOf(text.at(end - 1)))) --end;
    return text.mid(begin, end - begin);
}

} // namespace ControlTrimDetail

// Blanks and control characters (codes 0 to 32) removed at both ends. Reply
// lines from the UPS and captions carry CR, LF, NUL or padding that nobody
// wants to see or compare; everything above 32, bytes 128 to 255 included,
// stays.
inline QByteArray TrimControl(const QByteArray& text) { return ControlTrimDetail::Trimmed(text); }
inline QString TrimControl(const QString& text) { return ControlTrimDetail::Trimmed(text); }

// Text from the device made safe to show and store: every control character
// (C0, DEL and C1) becomes a blank, so a line break sent by the UPS can never
// add a line to the status file, the event log or the log pane.
inline QString BlankControls(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0)) c = QLatin1Char(' ');
    }
    return text;
}
