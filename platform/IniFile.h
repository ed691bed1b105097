#pragma once

#include <QString>
#include <optional>

// An INI file with the rules of the Windows profile-string functions, so that
// a file shared with the original program or edited by hand keeps its shape.
//
// Every call works on the file on disk: a read opens, parses and closes it; a
// write changes exactly one "key=value" line (or adds it) and replaces the file
// at once. Bytes the program does not own -- other sections and keys, their
// order, comments, blanks, line ends, even binary junk -- are never rewritten.
//
// Look-up is case-insensitive for sections and keys; the first section of a
// name and the first key of a name in it count. Values lose their surrounding
// blanks and one pair of matching quotes, and are cut to kMaxValueLength.
// The file is 8-bit text in the Windows-1252 code page.
class IniFile {
public:
    static constexpr qsizetype kMaxValueLength = 2047;

    explicit IniFile(QString fileName);

    const QString& FileName() const { return m_fileName; }

    // The stored value, or nothing for a missing file, section or key. A
    // file that cannot be read or parsed reads as empty: reading never fails.
    std::optional<QString> ReadValue(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;

    // Writes through to disk. Throws FileError (naming the file) when the file
    // or its folder cannot be written; the file on disk is then unchanged.
    // Throws std::invalid_argument for a section, key or value that cannot be
    // stored on one line (line breaks, "]" in a section, "=" in a key).
    void WriteString(const QString& section, const QString& key, const QString& value);

private:
    QString m_fileName;
};
