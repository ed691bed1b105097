#include "netclient/ProtocolWords.h"

#include <algorithm>

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

std::optional<QList<QByteArray>> ProtocolWords(QByteArrayView line)
{
    QList<QByteArray> words;
    QByteArray word;
    bool inWord = false; // "" is a word too, so emptiness does not tell
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (++i == line.size()) return std::nullopt;
            word += line[i];
            inWord = true;
        } else if (c == '"') {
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

QByteArray RequestWord(QByteArrayView text)
{
    // Blanks, quotes and backslashes are the protocol's own; other control
    // bytes are quoted too so that the server reads them as they are. A line
    // break cannot be carried at all: the caller keeps it out.
    const bool plain = !text.isEmpty() && std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\';
    });
    if (plain) return text.toByteArray();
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
