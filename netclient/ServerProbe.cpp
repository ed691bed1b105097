#include "netclient/ServerProbe.h"

#include "platform/MessagePump.h"
#include "platform/QuotedWords.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <algorithm>

namespace {

constexpr qsizetype kMaxLine = 4096;
constexpr int kMaxListLines = 256;

// The conversation of the look, one reply line at a time.
class Probe {
public:
    explicit Probe(QTcpSocket& socket) : m_socket(socket) {}

    // The next line the server sends, without its end; nothing at the
    // deadline or when the server says something that is no line.
    std::optional<QByteArray> line(const QDeadlineTimer& deadline)
    {
        const auto lineIn = [&] { return m_socket.canReadLine() || m_socket.bytesAvailable() > kMaxLine; };
        const auto over = [&] { return m_socket.state() != QAbstractSocket::ConnectedState; };
        MessagePump::WaitUntil([&] { return lineIn() || over(); },
                               static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        if (!m_socket.canReadLine()) return std::nullopt;
        return m_socket.readLine(kMaxLine).trimmed();
    }

private:
    QTcpSocket& m_socket;
};

} // namespace

std::optional<OfferedUps> FindOfferedUps(const ServerAddress& address, std::chrono::milliseconds timeout)
{
    // The waits dispatch messages: a server in this very process (a test)
    // answers meanwhile.
    const QDeadlineTimer deadline(timeout);
    QTcpSocket socket;
    socket.connectToHost(address.host, address.port);
    MessagePump::WaitUntil(
        [&] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        },
        static_cast<int>(timeout.count()));
    if (socket.state() != QAbstractSocket::ConnectedState) return std::nullopt;

    Probe probe(socket);
    OfferedUps offered;
    socket.write("LIST UPS\n");
    std::optional<QByteArray> line = probe.line(deadline);
    if (!line || !line->startsWith("BEGIN LIST UPS")) return std::nullopt;
    // UPS <name> "<description>" lines up to END LIST UPS.
    for (int lines = 0;; ++lines) {
        line = probe.line(deadline);
        if (!line || lines > kMaxListLines) return std::nullopt;
        if (line->startsWith("END LIST UPS")) break;
        const std::optional<QList<QByteArray>> words = QuotedWords(*line);
        if (words && words->size() >= 2 && words->at(0) == "UPS" && offered.upsName.isEmpty())
            offered.upsName = words->at(1);
    }
    if (offered.upsName.isEmpty()) return std::nullopt;
    socket.write("VER\n");
    offered.server = probe.line(deadline).value_or(QByteArray());
    socket.write("LOGOUT\n");
    socket.flush();
    return offered;
}
