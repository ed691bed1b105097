#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The words of one line of the network UPS protocol, requests and replies
// alike. Blanks (spaces and tabs) separate words; a word in double quotes may
// hold blanks; a backslash takes the next character as it is, so \" stands
// for a quote and \\ for a backslash, inside quotes and out. nullopt when a
// quote is left open or the line ends in a lone backslash: the line cannot be
// read as meant.
std::optional<QList<QByteArray>> QuotedWords(QByteArrayView line);

// A text as one quoted word: "..." with " and \ escaped, so that the other
// side reads back exactly the text.
QByteArray QuotedWord(QByteArrayView text);

// The same, but left as it is when it needs no quotes: not empty, and no
// blank, control byte, quote or backslash in it.
QByteArray WordAsNeeded(QByteArrayView text);
