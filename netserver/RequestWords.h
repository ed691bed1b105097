#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The words of one request line in the network UPS protocol. Blanks (spaces
// and tabs) separate words; a word in double quotes may hold blanks; a
// backslash takes the next character as it is, so \" stands for a quote and
// \\ for a backslash, inside quotes and out. nullopt when a quote is left
// open or the line ends in a lone backslash: the request cannot be read as
// meant.
std::optional<QList<QByteArray>> RequestWords(QByteArrayView line);

// A value as one quoted word for a reply: "..." with " and \ escaped, so a
// client reads back exactly the text.
QByteArray QuotedWord(QByteArrayView text);
