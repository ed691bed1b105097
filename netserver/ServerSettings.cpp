/*
 * Turns the network section's text and numbers into the settings the server runs on, or into the
 * first reason found why they cannot be used. Each word of Listen is sorted by its form into IPv6,
 * IPv4 or host name, and only a host name reaches the resolver. Results and reasons travel back in
 * the same variant, so a caller must test which one it holds.
 */
#include "netserver/ServerSettings.h"

#include "netclient/ServerAddress.h"
#include "platform/HostNameText.h"

#include <QHostInfo>
#include <QRegularExpression>

namespace {

// The addresses one word of Listen stands for, or why it is none.
std::variant<QList<QHostAddress>, QString> listenAddresses(QString word, const HostResolver& resolve)
{
    // Messages quote the word with its brackets, as the user wrote it.
    const QString given = word;
    // "[::1]" as in URLs is the same address.
    const bool bracketed = word.startsWith(u'[') && word.endsWith(u']');
    if (bracketed) word = word.mid(1, word.size() - 2);
    if (bracketed || word.contains(u':')) {
        if (!IsIpv6Address(word)) return QStringLiteral("Listen: \"%1\" is not an IPv6 address").arg(given);
        return QList<QHostAddress>{QHostAddress(word)};
    }
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    // Digits and dots alone never go on to the resolver, which might expand "127.1" to 127.0.0.1.
    if (numeric.match(word).hasMatch()) {
        if (!IsFullDottedQuad(word))
            return QStringLiteral("Listen: \"%1\" is not a full IPv4 address (four numbers from 0 to 255 "
                                  "with dots between, as in 127.0.0.1)")
                .arg(given);
        return QList<QHostAddress>{QHostAddress(word)};
    }
    if (!IsHostName(word))
        return QStringLiteral("Listen: \"%1\" is neither an IP address nor a host name").arg(given);
    std::variant<QList<QHostAddress>, QString> resolved = resolve(word);
    if (const QString* why = std::get_if<QString>(&resolved))
        return QStringLiteral("Listen: host name \"%1\" does not resolve: %2").arg(given, *why);
    return resolved;
}

} // namespace

std::variant<QList<QHostAddress>, QString> ResolveHostName(const QString& name)
{
    const QHostInfo info = QHostInfo::fromName(name);
    if (info.error() != QHostInfo::NoError) return info.errorString();
    // A lookup without an error can still bring no addresses; that counts as a failure too.
    if (info.addresses().isEmpty()) return QStringLiteral("no address");
    return info.addresses();
}

std::variant<ServerSettings, QString> CheckedServerSettings(const NetworkSettings& network,
                                                            const HostResolver& resolve)
{
    if (!network.unusable.isEmpty()) return network.unusable;
    ServerSettings s;
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (const QString& word : network.listen.split(separators, Qt::SkipEmptyParts)) {
        const std::variant<QList<QHostAddress>, QString> addresses = listenAddresses(word, resolve);
        // One bad word rejects the whole list, even if earlier words gave addresses.
        if (const QString* problem = std::get_if<QString>(&addresses)) return *problem;
        for (const QHostAddress& address : std::get<QList<QHostAddress>>(addresses))
            if (!s.addresses.contains(address)) s.addresses << address;
    }
    // Reached when Listen holds only blanks and commas, for example.
    if (s.addresses.isEmpty()) return QStringLiteral("Listen names no address");

    // The numbers are within their keys' ranges: the configuration reader
    // gives a value outside one its default instead, and says so.
    s.port = static_cast<quint16>(network.port);

    static const QRegularExpression upsName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (!upsName.match(network.upsName).hasMatch())
        return QStringLiteral("UpsName \"%1\" is not one word of at most 64 letters, digits, '.', '_' or '-'")
            .arg(network.upsName);
    s.upsName = network.upsName.toUtf8();

    s.user = network.user.toUtf8();
    s.password = network.password.toUtf8();

    // 15 seconds become 15000; the int product has room for up to 2,147,483 seconds.
    s.hostSyncMs = network.hostSyncSeconds * 1000;
    s.maxClients = network.maxClients;
    s.maxClientsPerAddress = network.maxClientsPerAddress;
    return s;
}
