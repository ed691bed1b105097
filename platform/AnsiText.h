#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QIODevice;

// The program's text files (event log, status file) are 8-bit Windows-1252
// with CR LF line ends whatever the locale's character set is, so that readers
// written for the original files keep working.

// Each character outside the code page becomes one "?" (a surrogate pair is one
// character). U+0081, U+008D, U+008F, U+0090 and U+009D keep their byte.
QByteArray ToWindows1252(QStringView text);

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in the code page and
// read as the control characters of the same number, as Windows reads them.
QString FromWindows1252(QByteArrayView bytes);

// One line of such a file: the text in Windows-1252 followed by CR LF.
QByteArray AnsiLine(QStringView text);

// Writes all of `bytes`, retrying after a short write so that the device's
// error string ends up holding the system's reason (disk full, file too large)
// instead of a silent partial line. False when not everything was written.
bool WriteAllBytes(QIODevice& device, const QByteArray& bytes);

// True for an existing file whose permission bits forbid every write. Files the
// program replaces through a temporary file and a rename would otherwise lose
// that protection whenever the folder is writable, and root passes every access
// check, so the bits are read directly.
bool IsWriteProtected(const QString& fileName);
