#pragma once

#include <QString>
#include <stdexcept>

// A file the program must write or read could not be used. The message names
// the file, so the default error report tells the user which one to fix.
class FileError : public std::runtime_error {
public:
    FileError(const QString& fileName, const QString& message)
        : std::runtime_error(message.toStdString()), m_fileName(fileName)
    {
    }

    const QString& fileName() const { return m_fileName; }

private:
    QString m_fileName;
};
