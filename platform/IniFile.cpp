#include "platform/IniFile.h"

#include "platform/AnsiText.h"
#include "platform/FileError.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A file created by the program gets the line end of the program's other text
// files; an existing file keeps the one its first line uses.
constexpr QByteArrayView kNewFileLineEnd = "\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// A half-open byte range of the file.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

Span trimmed(QByteArrayView bytes, Span s)
{
    while (s.begin < s.end && isBlank(bytes[s.begin])) ++s.begin;
    while (s.end > s.begin && isBlank(bytes[s.end - 1])) --s.end;
    return s;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The parsed lines of one file, with the edit that one write makes.
class IniText {
public:
    explicit IniText(QByteArray bytes) : m_bytes(std::move(bytes)) { parse(); }

    const QByteArray& bytes() const { return m_bytes; }

    std::optional<QString> value(const QString& section, const QString& key) const
    {
        const Place place = find(section, key);
        if (place.keyLine < 0) return std::nullopt;
        Span v = trimmed(m_bytes, m_lines[place.keyLine].value);
        if (v.end - v.begin >= 2 && (m_bytes[v.begin] == '"' || m_bytes[v.begin] == '\'') &&
            m_bytes[v.end - 1] == m_bytes[v.begin]) {
            ++v.begin;
            --v.end;
        }
        v.end = std::min(v.end, v.begin + IniFile::kMaxValueLength);
        return FromWindows1252(QByteArrayView(m_bytes).sliced(v.begin, v.end - v.begin));
    }

    // Returns false when the file already holds the line unchanged.
    bool set(const QString& section, const QString& key, const QByteArray& value)
    {
        const Place place = find(section, key);
        const QByteArray eol = lineEnd();
        if (place.keyLine >= 0) {
            // The key keeps its spelling and indentation; only the value changes.
            const Line& line = m_lines[place.keyLine];
            const QByteArray replacement =
                m_bytes.sliced(line.key.begin, line.key.end - line.key.begin) + '=' + value;
            const qsizetype from = line.key.begin;
            if (QByteArrayView(m_bytes).sliced(from, line.text.end - from) == replacement) return false;
            m_bytes.replace(from, line.text.end - from, replacement);
        } else if (place.sectionLine >= 0) {
            const Line& last = m_lines[place.lastContentLine];
            const QByteArray keyLine = ToWindows1252(key) + '=' + value;
            if (last.next == last.text.end) // the section ends the file without a line end
                m_bytes.insert(last.next, eol + keyLine);
            else
                m_bytes.insert(last.next, keyLine + eol);
        } else {
            if (!m_bytes.isEmpty() && !m_bytes.endsWith('\n')) m_bytes.append(eol);
            m_bytes.append('[' + ToWindows1252(section) + ']' + eol + ToWindows1252(key) + '=' + value + eol);
        }
        parse();
        return true;
    }

private:
    enum class Kind { Other, Section, BrokenSection, Key };

    struct Line {
        Span text;      // without the line end
        qsizetype next; // start of the following line
        Kind kind = Kind::Other;
        QString name; // section or key name, trimmed
        Span key;     // key name as stored (Key lines)
        Span value;   // raw value after "=" (Key lines)
    };

    struct Place {
        qsizetype sectionLine = -1;
        qsizetype lastContentLine = -1; // where a new key of the section goes after
        qsizetype keyLine = -1;
    };

    QByteArray lineEnd() const
    {
        const qsizetype lf = m_bytes.indexOf('\n');
        if (lf < 0) return kNewFileLineEnd.toByteArray();
        return (lf > 0 && m_bytes[lf - 1] == '\r') ? QByteArray("\r\n") : QByteArray("\n");
    }

    void parse()
    {
        m_lines.clear();
        qsizetype pos = 0;
        while (pos < m_bytes.size()) {
            const qsizetype lf = m_bytes.indexOf('\n', pos);
            Line line;
            line.next = lf < 0 ? m_bytes.size() : lf + 1;
            line.text = {pos, lf < 0 ? m_bytes.size() : lf};
            if (lf > pos && m_bytes[lf - 1] == '\r') --line.text.end; // CR LF stays with the line end
            classify(line);
            m_lines.push_back(std::move(line));
            pos = m_lines.back().next;
        }
    }

    void classify(Line& line) const
    {
        const Span t = trimmed(m_bytes, line.text);
        if (t.begin == t.end) return;
        const QByteArrayView bytes(m_bytes);
        if (bytes[t.begin] == '[') {
            const qsizetype close = bytes.sliced(t.begin, t.end - t.begin).indexOf(']');
            if (close < 0) {
                // Keys below a header without "]" belong to no section we know,
                // rather than leaking into the section above it.
                line.kind = Kind::BrokenSection;
                return;
            }
            const Span name = trimmed(m_bytes, {t.begin + 1, t.begin + close});
            line.kind = Kind::Section;
            line.name = FromWindows1252(bytes.sliced(name.begin, name.end - name.begin));
            return;
        }
        if (bytes[t.begin] == ';') return; // comment
        const qsizetype eq = bytes.sliced(t.begin, t.end - t.begin).indexOf('=');
        if (eq < 0) return;
        line.key = trimmed(m_bytes, {t.begin, t.begin + eq});
        if (line.key.begin == line.key.end) return;
        line.kind = Kind::Key;
        line.name = FromWindows1252(bytes.sliced(line.key.begin, line.key.end - line.key.begin));
        line.value = {t.begin + eq + 1, line.text.end};
    }

    Place find(const QString& section, const QString& key) const
    {
        Place place;
        for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i) {
            const Line& line = m_lines[i];
            const bool header = line.kind == Kind::Section || line.kind == Kind::BrokenSection;
            if (place.sectionLine >= 0) {
                if (header) break;
                const Span content = trimmed(m_bytes, line.text);
                if (content.begin != content.end) place.lastContentLine = i;
                if (line.kind == Kind::Key && sameName(line.name, key)) {
                    place.keyLine = i;
                    break;
                }
            } else if (line.kind == Kind::Section && sameName(line.name, section)) {
                place.sectionLine = i;
                place.lastContentLine = i;
            }
        }
        return place;
    }

    QByteArray m_bytes;
    std::vector<Line> m_lines;
};

QByteArray readFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool hasLineBreak(const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); }

bool hasOuterBlank(const QString& text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

void checkNames(const QString& section, const QString& key, const QString& value)
{
    if (section.isEmpty() || hasLineBreak(section) || section.contains(u']') || hasOuterBlank(section))
        throw std::invalid_argument("INI section name cannot be stored: " + section.toStdString());
    if (key.isEmpty() || hasLineBreak(key) || key.contains(u'=') || hasOuterBlank(key) ||
        key.startsWith(u'[') || key.startsWith(u';'))
        throw std::invalid_argument("INI key name cannot be stored: " + key.toStdString());
    if (hasLineBreak(value))
        throw std::invalid_argument("INI value of " + key.toStdString() + " spans lines");
}

// Reading drops surrounding blanks and one pair of matching quotes; a value
// that would lose something that way is stored in double quotes.
QByteArray storedForm(const QString& value)
{
    const QByteArray bytes = ToWindows1252(value);
    const bool quoted =
        bytes.size() >= 2 && (bytes.front() == '"' || bytes.front() == '\'') && bytes.back() == bytes.front();
    if (quoted || (!bytes.isEmpty() && (isBlank(bytes.front()) || isBlank(bytes.back()))))
        return '"' + bytes + '"';
    return bytes;
}

[[noreturn]] void writeFailed(const QString& fileName, const QString& reason)
{
    throw FileError(fileName, QStringLiteral("Unable to write to %1 (%2)").arg(fileName, reason));
}

void saveAtomically(const QString& fileName, const QByteArray& bytes)
{
    if (IsWriteProtected(fileName)) writeFailed(fileName, QStringLiteral("the file is read-only"));

    // A crash or full disk leaves the old file, never half a new one.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) writeFailed(fileName, out.errorString());
    if (out.write(bytes) != bytes.size()) writeFailed(fileName, out.errorString());
    if (!out.commit()) writeFailed(fileName, out.errorString());
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

std::optional<QString> IniFile::ReadValue(const QString& section, const QString& key) const
{
    return IniText(readFile(m_fileName)).value(section, key);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    return ReadValue(section, key).value_or(fallback);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    checkNames(section, key, value);
    QFile file(m_fileName);
    QByteArray current;
    if (file.exists()) {
        // Never replace a file whose contents we could not see.
        if (!file.open(QIODevice::ReadOnly)) writeFailed(m_fileName, file.errorString());
        current = file.readAll();
        file.close();
    }
    IniText text(std::move(current));
    if (!text.set(section, key, storedForm(value))) return;
    saveAtomically(m_fileName, text.bytes());
}
