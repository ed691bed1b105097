// Bytes from the serial line to reply values: the cluster assembler cuts the
// received stream into clusters, and each cluster goes through the reply
// framing the way CommandLink drives it (append to the receive buffer, drop
// lines that answer another command, take the first that does not).
//
// Input: a header (cluster size, the read delays, the first command), then
// chunks of received bytes, each "control byte, length byte, bytes". The
// control byte's low six bits are the milliseconds before the chunk arrives;
// bit 6 lets the chunk's time come (its bytes must then all be handed over),
// bit 7 ends the reply wait with its time-out.
#include "FuzzSupport.h"

#include "platform/ControlTrim.h"
#include "upslink/ClusterAssembler.h"
#include "upslink/CommandLink.h"
#include "upslink/ReplyFraming.h"
#include "upslink/SerialLine.h"
#include "upslink/UpsCommands.h"

#include <vector>

namespace {

using fuzzsupport::ByteReader;

QString shown(const QByteArray& bytes) { return QString::fromLatin1(bytes.toPercentEncoding()); }

// What the program sends: every catalogue name, the version query's empty
// name, and a set command, whose name carries its value.
std::vector<QByteArray> commandNames()
{
    std::vector<QByteArray> names{QByteArray(), QByteArray("vFc230")};
    for (const QLatin1String name : Cmd::kAll) names.emplace_back(name.data(), name.size());
    return names;
}

// CommandLink's receive side without the line and the event loop.
class ReplyTaker {
public:
    explicit ReplyTaker(std::size_t firstCommand) : m_next(firstCommand) { startCommand(); }

    void cluster(const QByteArray& bytes)
    {
        if (m_rx.size() > CommandLink::kRxBufferLimit) m_rx.clear();
        m_rx.append(bytes);
        FUZZ_CHECK(m_rx.size() <= CommandLink::kRxBufferLimit + bytes.size(), "receive buffer of %lld bytes",
                   qlonglong(m_rx.size()));
        takeReply();
    }

    // The reply wait's time-out takes whatever line the buffer holds. Every
    // complete line was dealt with when it arrived, so there is none: a line
    // answering another command can never come back this way.
    void timeOut()
    {
        const std::optional<QByteArray> line = ReplyLine(m_rx);
        FUZZ_CHECK(!line, "a line '%s' is left for the time-out", qPrintable(shown(*line)));
        complete(QByteArray());
    }

private:
    void startCommand()
    {
        static const std::vector<QByteArray> names = commandNames();
        m_sent = names[m_next++ % names.size()];
        m_rx.clear(); // QueryUPS: nothing received before the command is its reply
    }

    void takeReply()
    {
        for (;;) {
            const std::optional<QByteArray> line = ReplyLine(m_rx);
            const qsizetype cr = m_rx.indexOf('\r');
            FUZZ_CHECK(line.has_value() == (cr >= 0), "ReplyLine %s without a carriage return",
                       line ? "found a line" : "found none");
            if (!line) return;
            FUZZ_CHECK(!line->contains('\0'), "line '%s' holds a NUL", qPrintable(shown(*line)));
            FUZZ_CHECK(line->size() <= cr, "line '%s' longer than the %lld bytes before the carriage return",
                       qPrintable(shown(*line)), qlonglong(cr));
            if (!line->isEmpty())
                FUZZ_CHECK(m_rx.contains(*line), "line '%s' is not in the buffer", qPrintable(shown(*line)));

            const QLatin1String sent(m_sent);
            if (!AnswersAnotherCommand(*line, sent)) {
                complete(*line);
                return;
            }
            const QByteArray trimmed = TrimControl(*line);
            FUZZ_CHECK(m_sent.isEmpty() || !trimmed.startsWith(m_sent), "'%s' dropped as not answering %s",
                       qPrintable(shown(*line)), m_sent.constData());
            bool another = false;
            for (const QLatin1String name : Cmd::kAll)
                another =
                    another || (name != sent && trimmed.startsWith(QByteArrayView(name.data(), name.size())));
            FUZZ_CHECK(another, "'%s' dropped though it names no other command", qPrintable(shown(*line)));

            // Dropping a line must take the buffer forward, or this loop would never end.
            const QByteArray after = AfterFirstLine(m_rx);
            FUZZ_CHECK(m_rx == m_rx.left(cr + 1) + after, "AfterFirstLine of '%s' gives '%s'",
                       qPrintable(shown(m_rx)), qPrintable(shown(after)));
            m_rx = after;
        }
    }

    void complete(const QByteArray& line)
    {
        const QString value = ReplyValue(line, m_sent.size(), CommandLink::kMaxValueLength);
        FUZZ_CHECK(value.size() <= CommandLink::kMaxValueLength, "value of %lld characters",
                   qlonglong(value.size()));
        const bool longer = TrimControl(line).size() > m_sent.size();
        FUZZ_CHECK(value.isEmpty() != longer, "line '%s' to %s gives '%s'", qPrintable(shown(line)),
                   m_sent.constData(), qPrintable(shown(value.toLatin1())));
        FUZZ_CHECK(line.contains(value.toLatin1()), "value '%s' is not in line '%s'",
                   qPrintable(shown(value.toLatin1())), qPrintable(shown(line)));
        startCommand();
    }

    std::size_t m_next;
    QByteArray m_sent;
    QByteArray m_rx;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader input(data, size);
    const std::uint8_t sizeChoice = input.byte();
    const int clusterSize = sizeChoice == 0 ? SerialLine::kClusterSize : sizeChoice;
    const std::uint16_t charDelayUs = input.word();
    const std::uint16_t extraDelayMs = input.word();
    ReplyTaker taker(input.byte());

    ClusterAssembler assembler(clusterSize);
    assembler.setDelays(charDelayUs, extraDelayMs);
    std::int64_t now = 1'000'000'000'000; // a monotonic clock that has run for some years
    QByteArray received;
    QByteArray delivered;

    auto deliver = [&] {
        while (const std::optional<QByteArray> cluster = assembler.takeDue(now)) {
            FUZZ_CHECK(!cluster->isEmpty() && cluster->size() <= clusterSize,
                       "cluster of %lld bytes (size %d)", qlonglong(cluster->size()), clusterSize);
            delivered += *cluster;
            taker.cluster(*cluster);
        }
        FUZZ_CHECK(assembler.pendingSize() < clusterSize, "a full cluster of %lld bytes is held back",
                   qlonglong(assembler.pendingSize()));
        FUZZ_CHECK(assembler.isEmpty() || now < assembler.dueAtMs(), "bytes due at %lld still wait at %lld",
                   qlonglong(assembler.dueAtMs()), qlonglong(now));
    };
    auto letTimeCome = [&] {
        if (!assembler.isEmpty()) now = std::max(now, assembler.dueAtMs());
        deliver();
        FUZZ_CHECK(assembler.isEmpty(), "%lld bytes stay after their time",
                   qlonglong(assembler.pendingSize()));
    };

    while (!input.atEnd()) {
        const std::uint8_t control = input.byte();
        const QByteArray chunk = input.bytes(input.byte());
        now += control & 0x3F;
        deliver(); // the check timer ran meanwhile
        const std::optional<std::int64_t> dueBefore =
            assembler.isEmpty() ? std::nullopt : std::optional(assembler.dueAtMs());
        assembler.append(chunk, now);
        received += chunk;
        if (dueBefore)
            FUZZ_CHECK(assembler.dueAtMs() >= *dueBefore, "more bytes made the cluster due earlier");
        deliver();
        if (control & 0x40) letTimeCome();
        if (control & 0x80) taker.timeOut();
    }
    letTimeCome();
    FUZZ_CHECK(delivered == received, "%lld bytes received, %lld handed over differently",
               qlonglong(received.size()), qlonglong(delivered.size()));
    return 0;
}
