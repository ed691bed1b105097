#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The words of one reply line of the network UPS protocol. Blanks (spaces
// and tabs) separate words; a word in double quotes may hold blanks; a
// backslash takes the next character as it is, so \" stands for a quote and
// \\ for a backslash. nullopt when a quote is left open or the line ends in
// a lone backslash: the line is not the protocol.
std::optional<QList<QByteArray>> ProtocolWords(QByteArrayView line);

// One word of a request: as it is when it needs no quoting, else "..." with
// " and \ escaped, so that the server reads back exactly the text.
QByteArray RequestWord(QByteArrayView text);
