/*
 * Splits a line into words at blanks and tabs, honouring double quotes and backslashes, and writes
 * single words in the same syntax, so that QuotedWords reads the output of QuotedWord or
 * WordAsNeeded back as the one original word.
 */
#include "platform/QuotedWords.h"

#include <algorithm>

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

std::optional<QList<QByteArray>> QuotedWords(QByteArrayView line)
{
    QList<QByteArray> words;
    QByteArray word;
    bool inWord = false; // "" is a word too, so emptiness does not tell
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            // A backslash takes the next byte literally, inside quotes or out; at the end of the
            // line it fails the whole line.
            if (++i == line.size()) return std::nullopt;
            word += line[i];
            inWord = true;
        } else if (c == '"') {
            // A quote only toggles the state and ends no word: a"b c"d is the single word ab cd.
            quoted = !quoted;
            inWord = true;
        } else if (isBlank(c) && !quoted) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words << word;
    return words;
}

QByteArray QuotedWord(QByteArrayView text)
{
    QByteArray quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

QByteArray WordAsNeeded(QByteArrayView text)
{
    const bool plain = !text.isEmpty() && std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would be quoted needlessly.
        return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\';
    });
    return plain ? text.toByteArray() : QuotedWord(text);
}
