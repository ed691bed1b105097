#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The bytes of one INI file with the rules of the Windows profile-string
// functions, so that a file shared with the original program or edited by hand
// keeps its shape. It is parsed once and edited in memory: a write changes
// exactly one "key=value" line (or adds it). Bytes the program does not own --
// other sections and keys, their order, comments, blanks, line ends, a UTF-8
// byte-order mark, even binary junk -- are never rewritten.
//
// Look-up is case-insensitive for sections and keys; the first section of a
// name and the first key of a name in it count. Values lose their surrounding
// blanks and one pair of matching quotes, and are cut to kMaxValueLength.
// The text is 8-bit Windows-1252; CR LF, LF and a lone CR each end a line, and
// a UTF-8 byte-order mark at the start is skipped (files saved by editors that
// add one would otherwise lose their first section).
class IniDocument {
public:
    static constexpr qsizetype kMaxValueLength = 2047;

    explicit IniDocument(QByteArray bytes = {});

    const QByteArray& Bytes() const { return m_bytes; }

    // The stored value, or nothing for a missing section or key. `cut` tells
    // whether the stored value was longer than kMaxValueLength.
    std::optional<QString> ReadValue(const QString& section, const QString& key, bool* cut = nullptr) const;

    // Throws std::invalid_argument for a section, key or value that cannot be
    // stored on one line (line breaks, "]" in a section, "=" in a key); the
    // document is then unchanged.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // The same check without the edit, so a caller can refuse a whole batch.
    static void CheckStorable(const QString& section, const QString& key, const QString& value);

private:
    enum class Kind { Other, Section, BrokenSection, Key };

    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0;
    };

    struct Line {
        Span text;          // without the line end
        qsizetype next = 0; // start of the following line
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

    void parse();
    void classify(Line& line) const;
    Place find(const QString& section, const QString& key) const;
    QByteArray lineEnd() const;
    Span trimmed(Span s) const;

    QByteArray m_bytes;
    std::vector<Line> m_lines;
};

// One key to store with IniFile::WriteStrings.
struct IniEntry {
    QString section;
    QString key;
    QString value;
};

// An INI file on disk (see IniDocument for the rules).
//
// A write reads the file, applies its keys in memory and replaces the file
// once, through a temporary file in the same folder that is written
// unbuffered, synced and renamed over the old one: a full disk, a crash or a
// kill at any moment leaves either the old file or the new one, never a mix.
// A file the write creates is its owner's alone (mode 0600); an existing
// file keeps its mode.
class IniFile {
public:
    static constexpr qsizetype kMaxValueLength = IniDocument::kMaxValueLength;

    explicit IniFile(QString fileName);

    const QString& FileName() const { return m_fileName; }

    // The whole file, for many look-ups from one read. A missing file gives
    // an empty document; one that is there but cannot be read in full throws
    // FileError, naming the file and the system's reason.
    IniDocument Read() const;

    // One look-up, reading the file for it; throws as Read() does.
    std::optional<QString> ReadValue(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;

    // Stores every entry, in order, with one replacement of the file (none when
    // nothing changes). Every entry is checked first: one that cannot be stored
    // throws std::invalid_argument and nothing is written. Throws FileError
    // (naming the file and the system's reason) when the file or its folder
    // cannot be read or written; the file on disk is then unchanged.
    void WriteStrings(const std::vector<IniEntry>& entries);
    void WriteString(const QString& section, const QString& key, const QString& value);

private:
    QString m_fileName;
};
