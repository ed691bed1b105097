#include "netserver/ServerSettings.h"

#include <QRegularExpression>

namespace {

// An hour is far beyond any battery: a larger wait is a typing error.
constexpr int kMaxHostSyncSeconds = 3600;
// Each client costs a socket and its buffers; beyond this it is an error.
constexpr int kMaxClientsLimit = 4096;

} // namespace

std::variant<ServerSettings, QString> CheckedServerSettings(const NetworkSettings& network)
{
    ServerSettings s;
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (QString word : network.listen.split(separators, Qt::SkipEmptyParts)) {
        // "[::1]" as in URLs is the same address.
        if (word.startsWith(u'[') && word.endsWith(u']')) word = word.mid(1, word.size() - 2);
        QHostAddress address;
        if (!address.setAddress(word)) return QStringLiteral("Listen: \"%1\" is not an IP address").arg(word);
        if (!s.addresses.contains(address)) s.addresses << address;
    }
    if (s.addresses.isEmpty()) return QStringLiteral("Listen names no address");

    if (network.port < 0 || network.port > 65535)
        return QStringLiteral("Port %1 is no port number (0 to 65535)").arg(network.port);
    s.port = static_cast<quint16>(network.port);

    static const QRegularExpression upsName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (!upsName.match(network.upsName).hasMatch())
        return QStringLiteral("UpsName \"%1\" is not one word of at most 64 letters, digits, '.', '_' or '-'")
            .arg(network.upsName);
    s.upsName = network.upsName.toUtf8();

    s.user = network.user.toUtf8();
    s.password = network.password.toUtf8();

    if (network.hostSyncSeconds < 0 || network.hostSyncSeconds > kMaxHostSyncSeconds)
        return QStringLiteral("HostSyncSeconds %1 is out of range (0 to %2)")
            .arg(network.hostSyncSeconds)
            .arg(kMaxHostSyncSeconds);
    s.hostSyncMs = network.hostSyncSeconds * 1000;

    if (network.maxClients < 1 || network.maxClients > kMaxClientsLimit)
        return QStringLiteral("MaxClients %1 is out of range (1 to %2)")
            .arg(network.maxClients)
            .arg(kMaxClientsLimit);
    s.maxClients = network.maxClients;
    return s;
}
