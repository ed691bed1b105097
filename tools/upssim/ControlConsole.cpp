#include "ControlConsole.h"

#include "DeviceModel.h"
#include "Escapes.h"
#include "Simulator.h"

#include <cmath>
#include <utility>

using namespace std::chrono;

namespace {

constexpr qint64 kMaxMilliseconds = 24LL * 3600 * 1000;
constexpr qint64 kMaxLongValue = 1'000'000;
constexpr qint64 kMaxBurst = 10'000'000;
constexpr const char* kAllNames = "*";

using Result = ControlConsole::Result;

Result Fail(const QString& reason)
{
    Result result;
    result.ok = false;
    result.error = reason;
    return result;
}

// Splits "first rest of line" at the first blank; the rest stays raw.
std::pair<QByteArray, QByteArray> SplitWord(const QByteArray& text)
{
    const qsizetype blank = text.indexOf(' ');
    if (blank < 0) return {text, {}};
    return {text.left(blank), text.mid(blank + 1)};
}

std::optional<qint64> Count(const QByteArray& text, qint64 max)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0 || value > max) return std::nullopt;
    return value;
}

// The version query has no name on the wire; "?" stands for it here.
std::optional<QByteArray> CommandName(const QByteArray& word)
{
    if (word == "?") return QByteArray();
    if (DeviceModel::isKnown(word)) return word;
    return std::nullopt;
}

QByteArray Digits(qsizetype count)
{
    QByteArray text(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) text[i] = "1234567890"[i % 10];
    return text;
}

} // namespace

ControlConsole::Result ControlConsole::execute(const QByteArray& line)
{
    const auto [verb, rest] = SplitWord(line);
    const auto [first, second] = SplitWord(rest);
    DeviceModel& model = m_simulator.model();
    ReplyShaping& shaping = m_simulator.shaping();
    const QString where = QString::fromLatin1(line);

    auto needName = [&]() -> std::optional<QByteArray> { return CommandName(first); };
    auto badName = [&] {
        return Fail(QStringLiteral("%1: unknown command name \"%2\"").arg(where, QString::fromLatin1(first)));
    };
    auto badNumber = [&](const char* what) {
        return Fail(QStringLiteral("%1: %2 expected").arg(where, QLatin1String(what)));
    };
    auto decoded = [&](const QByteArray& text, QByteArray* out) {
        QString reason;
        const std::optional<QByteArray> bytes = DecodeEscapes(text, &reason);
        if (!bytes) return Fail(QStringLiteral("%1: %2").arg(where, reason));
        *out = *bytes;
        return Result{};
    };

    if (verb == "set" || verb == "long") {
        const auto name = needName();
        if (!name) return badName();
        QByteArray value = second;
        if (verb == "long") {
            const auto count = Count(second, kMaxLongValue);
            if (!count) return badNumber("character count");
            value = Digits(*count);
        }
        QString reason;
        if (!model.setValue(*name, value, &reason)) return Fail(where + QStringLiteral(": ") + reason);
        return {};
    }
    if (verb == "drift") {
        QString reason;
        if (!model.drift(first, &reason)) return Fail(where + QStringLiteral(": ") + reason);
        return {};
    }
    if (verb == "version") {
        model.setVersion(rest);
        return {};
    }
    if (verb == "mute" || verb == "unmute") {
        const bool mute = verb == "mute";
        if (first == kAllNames) {
            if (mute) shaping.setMuteAll(true);
            else shaping.unmuteAll();
            return {};
        }
        const auto name = needName();
        if (!name) return badName();
        shaping.fault(*name).muted = mute;
        return {};
    }
    if (verb == "silent") {
        const auto ms = Count(rest, kMaxMilliseconds);
        if (!ms) return badNumber("milliseconds");
        m_simulator.beSilentFor(milliseconds(*ms));
        return {};
    }
    if (verb == "slow" || verb == "pause") {
        const auto name = needName();
        if (!name) return badName();
        const auto ms = Count(second, kMaxMilliseconds);
        if (!ms) return badNumber("milliseconds");
        ReplyFault& fault = shaping.fault(*name);
        (verb == "slow" ? fault.slow : fault.pause) = milliseconds(*ms);
        return {};
    }
    if (verb == "prefix" || verb == "suffix") {
        const auto name = needName();
        if (!name) return badName();
        QByteArray bytes;
        if (Result r = decoded(second, &bytes); !r.ok) return r;
        ReplyFault& fault = shaping.fault(*name);
        (verb == "prefix" ? fault.prefix : fault.suffix) = bytes;
        return {};
    }
    if (verb == "event") {
        if (rest.isEmpty()) return Fail(where + QStringLiteral(": event code expected"));
        model.setEventCode(rest);
        m_simulator.sendUnsolicited("!");
        return {};
    }
    if (verb == "bang") {
        m_simulator.sendUnsolicited("!");
        return {};
    }
    if (verb == "noise" || verb == "garbage") {
        const auto count = Count(rest, kMaxBurst);
        if (!count) return badNumber("byte count");
        m_simulator.sendUnsolicited(m_simulator.randomBytes(*count, verb == "garbage"));
        return {};
    }
    if (verb == "raw") {
        QByteArray bytes;
        if (Result r = decoded(rest, &bytes); !r.ok) return r;
        m_simulator.sendUnsolicited(bytes);
        return {};
    }
    if (verb == "testtime") {
        bool ok = false;
        const double secondsValue = rest.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(secondsValue) || secondsValue < 0 || secondsValue * 1000 > kMaxMilliseconds)
            return badNumber("seconds");
        m_simulator.setTestTime(milliseconds(std::llround(secondsValue * 1000)));
        return {};
    }
    if (verb == "testresult") {
        m_simulator.setTestResult(rest);
        return {};
    }
    if (verb == "log") {
        if (rest != "on" && rest != "off") return Fail(where + QStringLiteral(": on or off expected"));
        m_simulator.setTrace(rest == "on");
        return {};
    }
    if (verb == "status") {
        Result result;
        result.output.append(m_simulator.statusLine());
        return result;
    }
    if (verb == "wait") {
        const auto ms = Count(rest, kMaxMilliseconds);
        if (!ms) return badNumber("milliseconds");
        Result result;
        result.wait = milliseconds(*ms);
        return result;
    }
    if (verb == "quit") {
        Result result;
        result.quit = true;
        return result;
    }
    return Fail(QStringLiteral("%1: unknown command").arg(where));
}
