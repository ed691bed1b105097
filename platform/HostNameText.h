#pragma once

#include <QString>

// How a host is written in the settings, for the server's Listen addresses
// and the followed server alike.

// Four numbers from 0 to 255 without leading zeros: the C library also reads
// "127.1", "0x7f.1", "017.0.0.1" (octal) and "2130706433" as addresses, and
// Qt follows it, so a typing slip would reach somewhere else than meant.
bool IsFullDottedQuad(const QString& word);

// Labels of letters, digits and inner hyphens, at most 63 characters each
// and 253 in all; the last label is no number, or "10.1" would be a name.
bool IsHostName(QString word);
