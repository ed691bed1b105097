#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Control texts (prefix, suffix, raw) carry bytes a terminal cannot type, so they understand
// \r \n \0 \\ and \xHH. Returns nullopt and a reason for a malformed escape.
std::optional<QByteArray> DecodeEscapes(const QByteArray& text, QString* error = nullptr);

// The reverse for display: printable ASCII stays, everything else becomes an escape.
QByteArray VisibleBytes(const QByteArray& bytes);
