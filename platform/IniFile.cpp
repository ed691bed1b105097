#include "platform/IniFile.h"

#include "platform/AnsiText.h"
#include "platform/FileError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <variant>

namespace {

// A file created by the program gets the line end of the program's other text
// files; an existing file keeps the one its first line uses.
constexpr QByteArrayView kNewFileLineEnd = "\r\n";
constexpr QByteArrayView kUtf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool hasLineBreak(const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); }

bool hasOuterBlank(const QString& text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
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

// The whole file; nothing for a file that is not there. A file that is there
// but cannot be read in full (no permission, no descriptor left, an I/O
// error, a folder in its place) gives the reason instead: taken for an empty
// one, it would put every setting at its default.
std::variant<QByteArray, QString> readWhole(const QString& fileName)
{
    struct stat info {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return errno == ENOENT ? std::variant<QByteArray, QString>() : qt_error_string(errno);
    if (S_ISDIR(info.st_mode)) return QStringLiteral("it is a folder");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return file.errorString();
    return bytes;
}

// Never replace a file whose contents we could not see in full.
QByteArray readForUpdate(const QString& fileName)
{
    std::variant<QByteArray, QString> read = readWhole(fileName);
    if (const QString* reason = std::get_if<QString>(&read)) writeFailed(fileName, *reason);
    return std::get<QByteArray>(std::move(read));
}

// The rename is only lasting once the folder's entry is on disk. The new file
// is already in place by then, so a failure here is not worth undoing a save.
void syncFolder(const QString& fileName)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void saveAtomically(const QString& fileName, const QByteArray& bytes)
{
    if (IsWriteProtected(fileName)) writeFailed(fileName, QStringLiteral("the file is read-only"));

    // Unbuffered, so that a full disk fails the write itself: a buffered
    // QSaveFile can lose that error in its final flush and commit an empty file.
    const bool created = !QFileInfo::exists(fileName);
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) writeFailed(fileName, out.errorString());
    // The file holds the UPS's unlock code and may hold a password: one the
    // program creates is its owner's alone. An existing file keeps its mode
    // (QSaveFile carries it over), so a save never widens it.
    if (created && ::fchmod(out.handle(), S_IRUSR | S_IWUSR) != 0)
        writeFailed(fileName, qt_error_string(errno));
    if (!WriteAllBytes(out, bytes)) writeFailed(fileName, out.errorString());
    // commit() syncs as well but ignores a failure, and some file systems
    // report a full disk only at the sync: the bytes must be on disk before
    // the rename puts them in place of the old file.
    if (::fsync(out.handle()) != 0) writeFailed(fileName, qt_error_string(errno));
    if (!out.commit()) writeFailed(fileName, out.errorString());
    syncFolder(fileName);
}

} // namespace

// --- IniDocument -------------------------------------------------------------

IniDocument::IniDocument(QByteArray bytes) : m_bytes(std::move(bytes)) { parse(); }

std::optional<QString> IniDocument::ReadValue(const QString& section, const QString& key, bool* cut) const
{
    const Place place = find(section, key);
    if (place.keyLine < 0) return std::nullopt;
    Span v = trimmed(m_lines[place.keyLine].value);
    if (v.end - v.begin >= 2 && (m_bytes[v.begin] == '"' || m_bytes[v.begin] == '\'') &&
        m_bytes[v.end - 1] == m_bytes[v.begin]) {
        ++v.begin;
        --v.end;
    }
    if (cut) *cut = v.end - v.begin > kMaxValueLength;
    v.end = std::min(v.end, v.begin + kMaxValueLength);
    return FromWindows1252(QByteArrayView(m_bytes).sliced(v.begin, v.end - v.begin));
}

void IniDocument::CheckStorable(const QString& section, const QString& key, const QString& value)
{
    if (section.isEmpty() || hasLineBreak(section) || section.contains(u']') || hasOuterBlank(section))
        throw std::invalid_argument("INI section name cannot be stored: " + section.toStdString());
    if (key.isEmpty() || hasLineBreak(key) || key.contains(u'=') || hasOuterBlank(key) ||
        key.startsWith(u'[') || key.startsWith(u';'))
        throw std::invalid_argument("INI key name cannot be stored: " + key.toStdString());
    if (hasLineBreak(value))
        throw std::invalid_argument("INI value of " + key.toStdString() + " spans lines");
}

void IniDocument::WriteString(const QString& section, const QString& key, const QString& value)
{
    CheckStorable(section, key, value);
    const QByteArray stored = storedForm(value);
    const Place place = find(section, key);
    const QByteArray eol = lineEnd();
    if (place.keyLine >= 0) {
        // The key keeps its spelling and indentation; only the value changes.
        const Line& line = m_lines[place.keyLine];
        const QByteArray replacement =
            m_bytes.sliced(line.key.begin, line.key.end - line.key.begin) + '=' + stored;
        const qsizetype from = line.key.begin;
        if (QByteArrayView(m_bytes).sliced(from, line.text.end - from) == replacement) return;
        m_bytes.replace(from, line.text.end - from, replacement);
    } else if (place.sectionLine >= 0) {
        const Line& last = m_lines[place.lastContentLine];
        const QByteArray keyLine = ToWindows1252(key) + '=' + stored;
        if (last.next == last.text.end) // the section ends the file without a line end
            m_bytes.insert(last.next, eol + keyLine);
        else
            m_bytes.insert(last.next, keyLine + eol);
    } else {
        if (!m_lines.empty() && m_lines.back().next == m_lines.back().text.end) m_bytes.append(eol);
        m_bytes.append('[' + ToWindows1252(section) + ']' + eol + ToWindows1252(key) + '=' + stored + eol);
    }
    parse();
}

IniDocument::Span IniDocument::trimmed(Span s) const
{
    while (s.begin < s.end && isBlank(m_bytes[s.begin])) ++s.begin;
    while (s.end > s.begin && isBlank(m_bytes[s.end - 1])) --s.end;
    return s;
}

QByteArray IniDocument::lineEnd() const
{
    // Only the last line can lack a line end, so the first line tells.
    if (m_lines.empty() || m_lines.front().next == m_lines.front().text.end)
        return kNewFileLineEnd.toByteArray();
    const Line& first = m_lines.front();
    return m_bytes.sliced(first.text.end, first.next - first.text.end);
}

void IniDocument::parse()
{
    m_lines.clear();
    const char* data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    qsizetype pos = m_bytes.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
    while (pos < size) {
        const qsizetype end = std::find_if(data + pos, data + size, isLineEnd) - data;
        Line line;
        line.text = {pos, end};
        line.next = end;
        if (end < size) line.next += (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1;
        classify(line);
        m_lines.push_back(std::move(line));
        pos = m_lines.back().next;
    }
}

void IniDocument::classify(Line& line) const
{
    const Span t = trimmed(line.text);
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
        const Span name = trimmed({t.begin + 1, t.begin + close});
        line.kind = Kind::Section;
        line.name = FromWindows1252(bytes.sliced(name.begin, name.end - name.begin));
        return;
    }
    if (bytes[t.begin] == ';') return; // comment
    const qsizetype eq = bytes.sliced(t.begin, t.end - t.begin).indexOf('=');
    if (eq < 0) return;
    line.key = trimmed({t.begin, t.begin + eq});
    if (line.key.begin == line.key.end) return;
    line.kind = Kind::Key;
    line.name = FromWindows1252(bytes.sliced(line.key.begin, line.key.end - line.key.begin));
    line.value = {t.begin + eq + 1, line.text.end};
}

IniDocument::Place IniDocument::find(const QString& section, const QString& key) const
{
    Place place;
    for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i) {
        const Line& line = m_lines[i];
        const bool header = line.kind == Kind::Section || line.kind == Kind::BrokenSection;
        if (place.sectionLine >= 0) {
            if (header) break;
            const Span content = trimmed(line.text);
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

// --- IniFile -----------------------------------------------------------------

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

IniDocument IniFile::Read() const
{
    std::variant<QByteArray, QString> read = readWhole(m_fileName);
    if (const QString* reason = std::get_if<QString>(&read))
        throw FileError(m_fileName, QStringLiteral("Unable to read %1 (%2)").arg(m_fileName, *reason));
    return IniDocument(std::get<QByteArray>(std::move(read)));
}

std::optional<QString> IniFile::ReadValue(const QString& section, const QString& key) const
{
    return Read().ReadValue(section, key);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    return ReadValue(section, key).value_or(fallback);
}

void IniFile::WriteStrings(const std::vector<IniEntry>& entries)
{
    for (const IniEntry& e : entries) IniDocument::CheckStorable(e.section, e.key, e.value);
    const QByteArray current = readForUpdate(m_fileName);
    IniDocument document(current);
    for (const IniEntry& e : entries) document.WriteString(e.section, e.key, e.value);
    if (document.Bytes() != current) saveAtomically(m_fileName, document.Bytes());
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    WriteStrings({{section, key, value}});
}
