/*
 * Turns one control line into calls on the simulator or the port and returns a Result for the
 * line's source to print. execute() cuts the line into words, finds the verb in one of two tables
 * and runs its handler. The handlers share a few helpers that check names, numbers and escapes,
 * and a malformed argument is refused before anything changes. Nothing here sleeps: a delay is
 * only reported in the Result, together with what remains to be done after it.
 */
#include "ControlConsole.h"

#include "DeviceModel.h"
#include "Escapes.h"
#include "PortPlug.h"
#include "Simulator.h"

#include <array>
#include <cmath>
#include <utility>

using namespace std::chrono;

namespace {

// One day, 86,400,000 ms, is the longest time a command accepts; it also fits a 32-bit timer
// interval.
constexpr qint64 kMaxMilliseconds = 24LL * 3600 * 1000;
// Long values and bursts are built in memory in one piece, so their sizes are bounded.
constexpr qint64 kMaxLongValue = 1'000'000;
constexpr qint64 kMaxBurst = 10'000'000;

using Result = ControlConsole::Result;

// Splits "first rest of line" at the first blank; the rest stays raw.
std::pair<QByteArray, QByteArray> SplitWord(const QByteArray& text)
{
    // Just one space is consumed, so a second one stays at the start of the rest. Without a space
    // the whole text is the word and the rest is empty.
    const qsizetype blank = text.indexOf(' ');
    if (blank < 0) return {text, {}};
    return {text.left(blank), text.mid(blank + 1)};
}

// One control line taken apart: "prefix vIB \n" has rest "vIB \n", first "vIB", second "\n".
struct Args {
    QByteArray line;
    QByteArray rest;
    QByteArray first;
    QByteArray second;
};

Result Fail(const Args& args, const QString& reason)
{
    Result result;
    result.ok = false;
    result.error = QString::fromLatin1(args.line) + QStringLiteral(": ") + reason;
    return result;
}

// Accepts a whole number from 0 to max inclusive, with blanks around it. Empty text, negative
// numbers and trailing letters give nullopt.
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
    // The empty name is a valid result, so callers must test the optional and not the name's
    // length.
    if (word == "?") return QByteArray();
    if (DeviceModel::isKnown(word)) return word;
    return std::nullopt;
}

Result BadName(const Args& args)
{
    return Fail(args, QStringLiteral("unknown command name \"%1\"").arg(QString::fromLatin1(args.first)));
}

Result BadNumber(const Args& args, const char* what)
{
    return Fail(args, QLatin1String(what) + QStringLiteral(" expected"));
}

// The digits count the positions, so a cut or a gap shows in the text itself: 12 gives
// "123456789012".
QByteArray Digits(qsizetype count)
{
    QByteArray text(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) text[i] = "1234567890"[i % 10];
    return text;
}

// With "?" the name is empty, which the model takes as the version text. An empty value is
// accepted too: "set vI0U" pins an empty reply.
Result SetValue(Simulator& sim, const Args& args, const QByteArray& value)
{
    const auto name = CommandName(args.first);
    if (!name) return BadName(args);
    QString reason;
    if (!sim.model().setValue(*name, value, &reason)) return Fail(args, reason);
    return {};
}

Result Set(Simulator& sim, const Args& args) { return SetValue(sim, args, args.second); }

Result Long(Simulator& sim, const Args& args)
{
    const auto count = Count(args.second, kMaxLongValue);
    if (!count) return BadNumber(args, "character count");
    return SetValue(sim, args, Digits(*count));
}

// Takes back what "set" pinned. The name goes to the model untranslated, so "?" is refused here
// like any stored value.
Result Drift(Simulator& sim, const Args& args)
{
    QString reason;
    if (!sim.model().drift(args.first, &reason)) return Fail(args, reason);
    return {};
}

Result Version(Simulator& sim, const Args& args)
{
    sim.model().setVersion(args.rest);
    return {};
}

Result SetMuted(Simulator& sim, const Args& args, bool muted)
{
    // The star has to be caught before the name lookup, which would refuse it as unknown.
    if (args.first == "*") {
        if (muted)
            sim.shaping().setMuteAll(true);
        else
            sim.shaping().unmuteAll();
        return {};
    }
    const auto name = CommandName(args.first);
    if (!name) return BadName(args);
    sim.shaping().fault(*name).muted = muted;
    return {};
}

Result Mute(Simulator& sim, const Args& args) { return SetMuted(sim, args, true); }
Result Unmute(Simulator& sim, const Args& args) { return SetMuted(sim, args, false); }

Result Silent(Simulator& sim, const Args& args)
{
    const auto ms = Count(args.rest, kMaxMilliseconds);
    if (!ms) return BadNumber(args, "milliseconds");
    sim.beSilentFor(milliseconds(*ms));
    return {};
}

// The member pointer picks the field to write, so "slow" and "pause" share one parser. The name is
// checked first: if both arguments are wrong, the error speaks of the name.
Result SetDelay(Simulator& sim, const Args& args, milliseconds ReplyFault::*delay)
{
    const auto name = CommandName(args.first);
    if (!name) return BadName(args);
    const auto ms = Count(args.second, kMaxMilliseconds);
    if (!ms) return BadNumber(args, "milliseconds");
    sim.shaping().fault(*name).*delay = milliseconds(*ms);
    return {};
}

Result Slow(Simulator& sim, const Args& args) { return SetDelay(sim, args, &ReplyFault::slow); }
Result Pause(Simulator& sim, const Args& args) { return SetDelay(sim, args, &ReplyFault::pause); }

Result SetFraming(Simulator& sim, const Args& args, QByteArray ReplyFault::*framing)
{
    const auto name = CommandName(args.first);
    if (!name) return BadName(args);
    QString reason;
    // Decoded before the fault entry is touched, so a bad escape leaves the earlier framing in
    // place.
    const auto bytes = DecodeEscapes(args.second, &reason);
    if (!bytes) return Fail(args, reason);
    sim.shaping().fault(*name).*framing = *bytes;
    return {};
}

Result Prefix(Simulator& sim, const Args& args) { return SetFraming(sim, args, &ReplyFault::prefix); }
Result Suffix(Simulator& sim, const Args& args) { return SetFraming(sim, args, &ReplyFault::suffix); }

Result Event(Simulator& sim, const Args& args)
{
    if (args.rest.isEmpty()) return Fail(args, QStringLiteral("event code expected"));
    // The code must be in place before the event character goes out, because a client may answer
    // the character by asking for vAa at once.
    sim.model().setEventCode(args.rest);
    sim.sendUnsolicited(QByteArray(1, Simulator::kEventCharacter));
    return {};
}

// Sends the event character alone; the event code stays as it was.
Result Bang(Simulator& sim, const Args&)
{
    sim.sendUnsolicited(QByteArray(1, Simulator::kEventCharacter));
    return {};
}

Result Burst(Simulator& sim, const Args& args, bool printableOnly)
{
    const auto count = Count(args.rest, kMaxBurst);
    if (!count) return BadNumber(args, "byte count");
    sim.sendUnsolicited(sim.randomBytes(*count, printableOnly));
    return {};
}

Result Noise(Simulator& sim, const Args& args) { return Burst(sim, args, false); }
Result Garbage(Simulator& sim, const Args& args) { return Burst(sim, args, true); }

Result Raw(Simulator& sim, const Args& args)
{
    QString reason;
    const auto bytes = DecodeEscapes(args.rest, &reason);
    if (!bytes) return Fail(args, reason);
    sim.sendUnsolicited(*bytes);
    return {};
}

Result TestTime(Simulator& sim, const Args& args)
{
    bool ok = false;
    const double secondsValue = args.rest.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(secondsValue) || secondsValue < 0 || secondsValue * 1000 > kMaxMilliseconds)
        return BadNumber(args, "seconds");
    sim.setTestTime(milliseconds(std::llround(secondsValue * 1000)));
    return {};
}

Result TestResult(Simulator& sim, const Args& args)
{
    sim.setTestResult(args.rest);
    return {};
}

Result Log(Simulator& sim, const Args& args)
{
    if (args.rest != "on" && args.rest != "off") return Fail(args, QStringLiteral("on or off expected"));
    sim.setTrace(args.rest == "on");
    return {};
}

Result Wait(Simulator&, const Args& args)
{
    const auto ms = Count(args.rest, kMaxMilliseconds);
    if (!ms) return BadNumber(args, "milliseconds");
    // Without an afterWait the source has nothing left to run and acknowledges the line when the
    // time is up.
    Result result;
    result.wait = milliseconds(*ms);
    return result;
}

Result Quit(Simulator&, const Args&)
{
    Result result;
    result.quit = true;
    return result;
}

Result Status(Simulator& sim, PortPlug& plug, const Args&)
{
    Result result;
    result.output.append(sim.statusLine() + " port=" + plug.state());
    return result;
}

Result PlugIn(Simulator& sim, PortPlug& plug, const Args& args)
{
    QString reason;
    if (!plug.plugIn(&reason)) return Fail(args, reason);
    // Noted only once the port is open, so a failed attempt leaves just the error.
    sim.note(plug.note());
    return {};
}

// Plugging in twice is no error: the second time answers OK and leaves the open port alone.
Result Plug(Simulator& sim, PortPlug& plug, const Args& args)
{
    if (plug.pluggedIn()) return {};
    return PlugIn(sim, plug, args);
}

Result Unplug(Simulator& sim, PortPlug& plug, const Args&)
{
    if (!plug.pluggedIn()) return {};
    plug.unplug();
    sim.dropPartialCommand();
    sim.note(plug.note());
    return {};
}

// The cable out and, after MS milliseconds, in again; the command answers once the new port is up.
Result Replug(Simulator& sim, PortPlug& plug, const Args& args)
{
    // A missing number means 0, which Count() would refuse as empty text. The check comes before
    // Unplug(), so a bad number leaves the cable in.
    const auto ms =
        args.rest.trimmed().isEmpty() ? std::optional<qint64>(0) : Count(args.rest, kMaxMilliseconds);
    if (!ms) return BadNumber(args, "milliseconds");
    Unplug(sim, plug, args);
    // No timer is needed for 0 ms, and the command answers directly.
    if (*ms == 0) return PlugIn(sim, plug, args);
    Result result;
    result.wait = milliseconds(*ms);
    // args is copied because the caller's object is gone when the wait ends; the simulator and the
    // plug are held by reference and must outlive it. A failure then is reported against the
    // original "replug" line.
    result.afterWait = [&sim, &plug, args] { return PlugIn(sim, plug, args); };
    return result;
}

struct Verb {
    const char* name;
    Result (*run)(Simulator&, const Args&);
};

// Commands on the cable and the port rather than on the device.
struct CableVerb {
    const char* name;
    Result (*run)(Simulator&, PortPlug&, const Args&);
};

// Verbs match as whole words and by case. A new command needs its handler above and an entry here.
constexpr std::array kVerbs{
    Verb{"set", Set},       Verb{"drift", Drift},       Verb{"version", Version},
    Verb{"mute", Mute},     Verb{"unmute", Unmute},     Verb{"silent", Silent},
    Verb{"slow", Slow},     Verb{"pause", Pause},       Verb{"prefix", Prefix},
    Verb{"suffix", Suffix}, Verb{"long", Long},         Verb{"event", Event},
    Verb{"bang", Bang},     Verb{"noise", Noise},       Verb{"garbage", Garbage},
    Verb{"raw", Raw},       Verb{"testtime", TestTime}, Verb{"testresult", TestResult},
    Verb{"log", Log},       Verb{"wait", Wait},         Verb{"quit", Quit},
};

// Kept apart because these handlers also take the port.
constexpr std::array kCableVerbs{
    CableVerb{"status", Status},
    CableVerb{"unplug", Unplug},
    CableVerb{"plug", Plug},
    CableVerb{"replug", Replug},
};

} // namespace

// The line must begin with the verb, as a leading space would make the verb empty. "set vI0U 230"
// gives verb "set", rest "vI0U 230", first "vI0U" and second "230".
ControlConsole::Result ControlConsole::execute(const QByteArray& line)
{
    Args args;
    args.line = line;
    QByteArray verb;
    std::tie(verb, args.rest) = SplitWord(line);
    std::tie(args.first, args.second) = SplitWord(args.rest);
    for (const Verb& known : kVerbs)
        if (verb == known.name) return known.run(m_simulator, args);
    for (const CableVerb& known : kCableVerbs)
        if (verb == known.name) return known.run(m_simulator, m_plug, args);
    return Fail(args, QStringLiteral("unknown command"));
}
