#pragma once

#include "upsstate/UpsIdentity.h"

#include <QString>

class CommandLink;

// The protocol version this program speaks.
inline const QString kExpectedProtocol = QStringLiteral("4.06 3.00");

// A version reply is accepted when it is a non-empty run of consecutive
// characters of the expected version (the whole text included).
bool ProtocolAccepted(const QString& reply, const QString& expected = kExpectedProtocol);

// Asks for the protocol version three times and keeps the third reply: the
// first ones may still carry what the line held before the port was opened.
inline constexpr int kVersionQueries = 3;
QString ReadProtocolVersion(CommandLink& link);

// One text of the identity (model, serial number, release, manufacturer):
// its first 100 characters, control characters blanked.
QString ReadIdentityText(CommandLink& link, QLatin1String command);

// Reads model, serial number, release and manufacturer (first 100
// characters each) and derives the model class.
TUpsIdentity ReadIdentity(CommandLink& link);
