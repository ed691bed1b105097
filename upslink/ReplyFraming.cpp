/*
 * Cuts the first reply out of a receive buffer and judges whose it is. ReplyLine yields a line
 * once a carriage return has come, AnswersAnotherCommand spots a stray reply, ReplyValue takes off
 * the name, and AfterFirstLine gives the remainder. No state is kept between calls.
 */
#include "upslink/ReplyFraming.h"

#include "platform/ControlTrim.h"
#include "upslink/UpsCommands.h"

std::optional<QByteArray> ReplyLine(const QByteArray& rxBuffer)
{
    // Adding 1 turns "not found" (-1) into 0.
    const qsizetype p = rxBuffer.indexOf('\r') + 1;
    if (p == 0) return std::nullopt;
    QByteArray line = TrimControl(rxBuffer).left(p - 1);
    const qsizetype nul = line.indexOf('\0');
    if (nul >= 0) line.truncate(nul);
    return line;
}

QString ReplyValue(const QByteArray& line, qsizetype nameLength, qsizetype maxLength)
{
    const QByteArray trimmed = TrimControl(line);
    if (trimmed.size() <= nameLength) return {};
    return QString::fromLatin1(trimmed.mid(nameLength, maxLength));
}

bool AnswersAnotherCommand(const QByteArray& line, QLatin1String sent)
{
    const QByteArray trimmed = TrimControl(line);
    const QByteArrayView sentName(sent.data(), sent.size());
    // An empty name, as the version query has, would match every line, so it skips this test and
    // any catalogue name marks the line as another's.
    if (!sentName.isEmpty() && trimmed.startsWith(sentName)) return false;
    for (const QLatin1String name : Cmd::kAll) {
        const QByteArrayView other(name.data(), name.size());
        // A set goes out as its name with the value appended ("vFc230"): its
        // own name is a prefix of what was sent, not another command.
        if (sentName.startsWith(other)) continue;
        if (trimmed.startsWith(other)) return true;
    }
    return false;
}

QByteArray AfterFirstLine(const QByteArray& rxBuffer)
{
    const qsizetype cr = rxBuffer.indexOf('\r');
    return cr < 0 ? rxBuffer : rxBuffer.mid(cr + 1);
}
