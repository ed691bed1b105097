#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

#include <optional>

// How a reply is cut out of the bytes received: pure functions, so the
// transaction's rules can be checked (and fuzzed) without a line.

// The reply line in a receive buffer, or nothing while no carriage return
// has come. The carriage return is looked for in the buffer as received, and
// its position applied to the buffer trimmed of codes 0 to 32 at both ends:
// with k such characters in front, the line takes in the carriage return and
// up to k - 1 bytes after it. A NUL ends the line.
std::optional<QByteArray> ReplyLine(const QByteArray& rxBuffer);

// What a reply line to the command `name` says: the trimmed line without as
// many leading characters as the name has (they are not checked), at most
// maxLength characters; empty when the line is not longer than the name.
QString ReplyValue(const QByteArray& line, qsizetype nameLength, qsizetype maxLength);

// Whether a reply line is the answer to another command of the catalogue: it
// begins, after the trim, with another command's name and not with `sent`
// (what was sent before "?" or "!"). Such a line is a late or stray reply and
// never this command's value.
bool AnswersAnotherCommand(const QByteArray& line, QLatin1String sent);

// The buffer after its first line is taken away: what came after that line's
// carriage return.
QByteArray AfterFirstLine(const QByteArray& rxBuffer);
