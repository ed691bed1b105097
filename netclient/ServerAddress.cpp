/*
 * Turns typed text into a host and port, or into a sentence saying why it cannot.
 * ParseServerAddress trims the text and hands it to parse, which picks one of three forms by its
 * brackets and colons, checks the host by the rule for that form, and reads the port last. Shown
 * goes the other way and puts the brackets back.
 */
#include "netclient/ServerAddress.h"

#include "platform/HostNameText.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <variant>

namespace {


std::optional<quint16> portOf(const QString& text)
{
    // Five digits at most keep toInt from overflowing; 99999 still gets through here and is
    // refused by the range check.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    const int port = text.toInt();
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<quint16>(port);
}

using Parsed = std::variant<ServerAddress, QString>;

// A QString in the result is always the reason for a refusal, never a host.
Parsed parse(const QString& text)
{
    if (text.isEmpty()) return QStringLiteral("no server address given");
    QString host = text;
    QString port;
    // Kept apart from the port text so that "host:" is refused for its empty port instead of
    // quietly getting the default.
    bool hasPort = false;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) return QStringLiteral("\"%1\": the '[' is not closed").arg(text);
        // For "[::1]:80" close is 4, so the host is the 3 characters "::1" and the rest is ":80".
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return QStringLiteral("\"%1\": ':' and a port must follow ']'").arg(text);
            port = rest.mid(1);
            hasPort = true;
        }
        if (!IsIpv6Address(host)) return QStringLiteral("\"%1\" is not an IPv6 address").arg(host);
    } else if (text.count(u':') > 1) {
        // Without brackets the last group cannot be told from a port: "::1:3493" is taken whole as
        // an address and keeps the default port.
        if (!IsIpv6Address(text))
            return QStringLiteral("\"%1\" is not an IPv6 address (write [address]:port for a port)")
                .arg(text);
    } else {
        const qsizetype colon = text.indexOf(u':');
        if (colon >= 0) {
            host = text.left(colon);
            port = text.mid(colon + 1);
            hasPort = true;
        }
        if (host.isEmpty()) return QStringLiteral("\"%1\" names no host").arg(text);
        static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
        // Text of digits and dots alone must be a full dotted quad, so "127.1" is refused here and
        // never tried as a host name.
        if (numeric.match(host).hasMatch() ? !IsFullDottedQuad(host) : !IsHostName(host))
            return QStringLiteral("\"%1\" is neither a host name nor an IP address").arg(host);
    }
    ServerAddress address{host};
    if (hasPort) {
        const std::optional<quint16> number = portOf(port);
        if (!number) return QStringLiteral("port \"%1\" is not a number from 1 to 65535").arg(port);
        address.port = *number;
    }
    return address;
}

} // namespace

QString ServerAddress::Shown() const
{
    // Only an IPv6 host that passed parse contains a colon; "::1" with port 80 is shown as
    // "[::1]:80".
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return shownHost + u':' + QString::number(port);
}

std::optional<ServerAddress> ParseServerAddress(const QString& text, QString* problem)
{
    Parsed parsed = parse(text.trimmed());
    // The caller's problem text is written only on failure and keeps its old content on success.
    if (const QString* why = std::get_if<QString>(&parsed)) {
        if (problem) *problem = *why;
        return std::nullopt;
    }
    return std::get<ServerAddress>(std::move(parsed));
}

bool IsIpv6Address(const QString& word)
{
    // Qt reads an address up to a NUL or other stray character and ignores
    // the rest: only what an address is written with may be in it.
    static const QRegularExpression written(QStringLiteral("^[0-9A-Fa-f:.]+(%[A-Za-z0-9_.-]+)?$"));
    if (!written.match(word).hasMatch()) return false;
    QHostAddress address;
    // An IPv4 address at the end of an IPv6 one is held to the same rule.
    const QString tail = word.mid(word.lastIndexOf(u':') + 1);
    return address.setAddress(word) && address.protocol() == QAbstractSocket::IPv6Protocol &&
           (!tail.contains(u'.') || IsFullDottedQuad(tail));
}
