#include "Simulator.h"

#include "Escapes.h"

#include <algorithm>

namespace {

// Longest line kept while waiting for its carriage return; the catalogue's longest command is a
// few dozen bytes, so anything longer is noise and is dropped rather than stored without bound.
constexpr qsizetype kMaxCommandLine = 8192;

QByteArray StatusValue(const QByteArray& value)
{
    bool plain = !value.isEmpty();
    for (const char c : value) plain = plain && c > ' ' && c < 127 && c != '"' && c != '\\';
    if (plain) return value;
    return '"' + VisibleBytes(value).replace('"', "\\x22") + '"';
}

} // namespace

Simulator::Simulator(const Options& options, QObject* parent)
    : QObject(parent), m_model(options.seed), m_transmitter(options.baud),
      m_random(static_cast<quint32>(options.seed * 2654435761u)), m_trace(options.trace)
{
    connect(&m_transmitter, &Transmitter::bytesOut, this, &Simulator::bytesOut);
    connect(&m_transmitter, &Transmitter::replyStarted, this,
            [this](const QByteArray& text) { traceLine("TX " + text); });

    m_testTimer.setSingleShot(true);
    connect(&m_testTimer, &QTimer::timeout, this, &Simulator::onTestOver);
    // At the end of a shutdown delay the unit stays off for its start-up delay ("vCc").
    m_shutdownTimer.setSingleShot(true);
    connect(&m_shutdownTimer, &QTimer::timeout, this,
            [this] { switchOff(std::chrono::seconds(std::max<qint64>(0, m_model.number("vCc")))); });
    m_secondTimer.setInterval(std::chrono::seconds(1));
    connect(&m_secondTimer, &QTimer::timeout, this, [this] { m_model.tick(); });
    m_secondTimer.start();
}

void Simulator::receive(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (c == '\r') {
            onCommandLine(std::exchange(m_input, {}));
        } else if (c != '\n' && c != '\0') {
            if (m_input.size() >= kMaxCommandLine) m_input.clear();
            m_input.append(c);
        }
    }
}

void Simulator::onCommandLine(const QByteArray& line)
{
    traceLine("RX " + line);
    if (!m_silence.hasExpired()) return;
    const std::optional<WireCommand> command = m_model.parse(line);
    // A muted command is lost on its way in, as with a dead unit: no reply and no effect.
    if (!command || m_shaping.isMuted(command->name)) return;

    const WireOutcome outcome = m_model.execute(*command);
    if (outcome.reply) m_transmitter.enqueue(m_shaping.shape(command->name, *outcome.reply));
    if (outcome.testStarted) {
        m_transmitter.enqueue(ReplyJob{std::nullopt, {Segment{{}, QByteArray(1, kEventCharacter)}}});
        m_testTimer.start(m_testTime);
    }
    for (const QByteArray& note : outcome.notes) traceLine(note);
    if (command->isSet) scheduleOutput(*command);
}

void Simulator::scheduleOutput(const WireCommand& command)
{
    // Longer delays than a day are no use in a test or a demo.
    constexpr int kMaxDelaySeconds = 86400;
    bool ok = false;
    const int seconds = command.value.trimmed().toInt(&ok);
    const bool delay = ok && seconds >= 0 && seconds <= kMaxDelaySeconds;
    if (command.name == "vCd" && delay) {
        switchOff(std::chrono::seconds(seconds));
    } else if (command.name == "vCb") {
        // -1 (or anything that is no delay) cancels a shutdown on its way.
        if (delay)
            m_shutdownTimer.start(std::chrono::seconds(seconds));
        else
            m_shutdownTimer.stop();
    }
}

void Simulator::switchOff(std::chrono::seconds offFor)
{
    // The reply already queued still leaves; what comes in while off is lost.
    beSilentFor(offFor);
    traceLine("NOTE UPS off, on again in " + QByteArray::number(qint64(offFor.count())) + " s");
}

void Simulator::onTestOver()
{
    const QList<QByteArray> notes = m_model.finishTest(m_testResult);
    if (notes.isEmpty()) return;
    m_transmitter.sendUnsolicited(QByteArray(1, kEventCharacter));
    for (const QByteArray& note : notes) traceLine(note);
}

void Simulator::beSilentFor(std::chrono::milliseconds duration) { m_silence.setRemainingTime(duration); }

QByteArray Simulator::randomBytes(qsizetype count, bool printableOnly)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes) {
        if (!printableOnly) {
            byte = static_cast<char>(m_random.bounded(256));
            continue;
        }
        do {
            byte = static_cast<char>(m_random.bounded(32, 127));
        } while (byte == kEventCharacter);
    }
    return bytes;
}

QByteArray Simulator::statusLine() const
{
    QByteArray line = "STATUS version=" + StatusValue(m_model.value({}));
    for (const QByteArray& name : DeviceModel::names())
        line += ' ' + name + '=' + StatusValue(m_model.value(name));
    line += " test=" + QByteArray(m_model.testRunning() ? "running" : "idle");
    line += " unlocked=" + QByteArray(m_model.unlocked() ? "1" : "0");
    return line;
}

void Simulator::traceLine(const QByteArray& line)
{
    if (m_trace) emit lineOut(line);
}
