/*
 * Holds the simulated device: a catalogue of named values, the text each one answers with, and the
 * rules for commands that write. parse() splits a wire line into name and value, and execute()
 * answers it or changes the state. Every lookup by name goes through value(), where a pinned text
 * comes before a formula and a formula is computed afresh from other values. Pinning one value
 * therefore moves all that are derived from it. tick() moves the underlying quantities, while
 * setValue() and drift() pin and release from the control side.
 */
#include "DeviceModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

enum class Kind {
    Computed, // measurement or status code: derived from the device state, can be pinned
    Stored,   // identity text, setting or last action value
};

using Formula = QByteArray (*)(const DeviceModel&);

// query and set say which of the two wire forms gets an answer. Entries that can be set must be
// Stored: execute() writes to m_stored, and value() does not look there for a Computed entry.
struct CatalogueEntry {
    const char* name;
    Kind kind;
    bool query;
    bool set;
    const char* initial; // Stored kinds only
    Formula formula;     // Computed kinds only
};

// Rounds to the nearest whole number, halves away from zero.
QByteArray Num(double value) { return QByteArray::number(static_cast<qint64>(std::lround(value))); }

// Output power drawn by the load, W; the rest of the power figures follow from it.
double OutputPower(const DeviceModel& m) { return m.number("vO0L") * m.nominalPower() / 100.0; }

// At 50 % load on a 600 W unit the output is 300 W, so the input is 300 / 0.92 + 6 = 332 W after
// rounding.
double InputPower(const DeviceModel& m)
{
    // 92 % efficiency plus a few watts of charger and electronics.
    return m.number("vO0P") / 0.92 + 6.0;
}

// Current in tenths of an ampere for a power and a voltage.
QByteArray TenthsAmps(qint64 watts, qint64 volts)
{
    // A voltage pinned to 0 must not divide. Otherwise 332 W at 230 V gives 14.4, sent as "14" for
    // 1.4 A.
    return volts > 0 ? Num(watts * 10.0 / volts) : QByteArray("0");
}

// With vFk at 72 and three blocks the energy is 7.2 * 12 * 3 * 0.7 = 181 Wh, which lasts 36
// minutes at 300 W.
double RuntimeMinutes(const DeviceModel& m)
{
    // Capacity in tenths of Ah times 12 V per block, 70 % usable, at the present output power.
    const double wattHours = m.number("vFk") / 10.0 * 12.0 * m.batteryBlocks() * 0.7;
    // The floor of 10 W avoids a division by zero without load. At that floor the same battery
    // would give 1088 minutes, which the cap below turns into 999.
    const double watts = std::max<qint64>(m.number("vO0P"), 10);
    return std::min(wattHours / watts * 60.0, 999.0);
}

// clang-format off
const std::array kCatalogue{
    CatalogueEntry{"vDM", Kind::Stored, true, false, "Kavrin Online 1000", nullptr},
    CatalogueEntry{"vDS", Kind::Stored, true, false, "KO1K21070042", nullptr},
    CatalogueEntry{"vDV", Kind::Stored, true, false, "2.14", nullptr},
    CatalogueEntry{"vDm", Kind::Stored, true, false, "Kavrin", nullptr},

    CatalogueEntry{"vIB", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("0"); }},
    CatalogueEntry{"vI0f", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return Num(m.inputFrequency().value); }},
    CatalogueEntry{"vI0U", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return Num(m.inputVoltage().value); }},
    CatalogueEntry{"vI0I", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return TenthsAmps(m.number("vI0P"), m.number("vI0U")); }},
    CatalogueEntry{"vI0P", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return Num(InputPower(m)); }},
    CatalogueEntry{"vI0l", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("176"); }},
    CatalogueEntry{"vI0h", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("276"); }},
    CatalogueEntry{"vOs", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("3"); }},
    CatalogueEntry{"vOf", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return QByteArray::number(m.number("vFd")); }},
    CatalogueEntry{"vO0U", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return QByteArray::number(m.number("vFc")); }},
    CatalogueEntry{"vO0I", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return TenthsAmps(m.number("vO0P"), m.number("vO0U")); }},
    CatalogueEntry{"vO0P", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return Num(OutputPower(m)); }},
    CatalogueEntry{"vO0L", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return Num(m.load().value); }},
    CatalogueEntry{"vBs", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("2"); }},
    CatalogueEntry{"vBt", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return Num(RuntimeMinutes(m)); }},
    CatalogueEntry{"vBU", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return Num(m.blockVoltage().value * m.batteryBlocks() * 10.0); }},
    CatalogueEntry{"vBC", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("100"); }},
    CatalogueEntry{"vBI", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("0"); }},
    CatalogueEntry{"vBT", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return Num(m.temperature().value); }},
    CatalogueEntry{"vZa", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return QByteArray::number(m.operationSeconds()); }},
    CatalogueEntry{"vP0U", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return QByteArray::number(m.number("vI0U")); }},
    CatalogueEntry{"vP0I", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("0"); }},
    CatalogueEntry{"vP0P", Kind::Computed, true, false, nullptr, [](const DeviceModel&) { return QByteArray("0"); }},
    CatalogueEntry{"vAa", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return m.testRunning() ? QByteArray(DeviceModel::kTestRunningCode) : m.eventCode(); }},
    CatalogueEntry{"vTr", Kind::Computed, true, false, nullptr, [](const DeviceModel& m) { return m.testResult(); }},

    CatalogueEntry{"vFc", Kind::Stored, true, true, "230", nullptr},
    CatalogueEntry{"vFd", Kind::Stored, true, true, "500", nullptr},
    CatalogueEntry{"vFh", Kind::Stored, true, true, "2", nullptr},
    CatalogueEntry{"vFk", Kind::Stored, true, true, "72", nullptr},
    CatalogueEntry{"vZ0d", Kind::Stored, true, true, "NA", nullptr},
    CatalogueEntry{"vZ2c", Kind::Stored, true, true, "6", nullptr},
    CatalogueEntry{"vCn", Kind::Stored, true, false, "2", nullptr},
    CatalogueEntry{"vC0f", Kind::Stored, true, true, "1", nullptr},
    CatalogueEntry{"vCe", Kind::Stored, true, true, "1", nullptr},
    CatalogueEntry{"vCa", Kind::Stored, true, true, "2", nullptr},
    CatalogueEntry{"vCb", Kind::Stored, true, true, "-1", nullptr},
    CatalogueEntry{"vCc", Kind::Stored, false, true, "0", nullptr},
    CatalogueEntry{"vCd", Kind::Stored, false, true, "0", nullptr},
    CatalogueEntry{"vCC", Kind::Stored, false, true, "", nullptr},
    CatalogueEntry{"vTi", Kind::Stored, false, true, "", nullptr},
};
// clang-format on

const CatalogueEntry* Find(const QByteArray& name)
{
    // Names are compared whole and by case: vDM and vDm are different entries, as are vCc and vCC.
    for (const CatalogueEntry& entry : kCatalogue)
        if (name == entry.name) return &entry;
    return nullptr;
}

struct Rating {
    const char* nameContains; // nullptr: every other name
    int nominalPower;
    int batteryBlocks;
};

// Tested in this order, a later match wins, as the monitoring program classifies models.
constexpr std::array kRatings{
    Rating{" 600", 360, 2},   Rating{" 1000", 600, 3},   Rating{" 1500", 900, 4},   Rating{" 2000", 1200, 6},
    Rating{" 3000", 1800, 9}, Rating{" 4000", 2400, 10}, Rating{nullptr, 4000, 20},
};

// The leading space in the patterns keeps " 600" from matching a name that ends in "1600". "Kavrin
// Online 1000" matches " 1000" and gives 600 W and 3 blocks.
const Rating& RatingOf(const QByteArray& model)
{
    // Starts from the entry without a pattern, which must stay last in the table; the loop passes
    // over it.
    const Rating* match = &kRatings.back();
    for (const Rating& rating : kRatings)
        if (rating.nameContains && model.contains(rating.nameContains)) match = &rating;
    return *match;
}

constexpr qsizetype kModemNumberKept = 50;

} // namespace

// Adds a random step between -step and +step and reflects the value at the limits, so it does not
// stick there: with max 10, a value of 10.3 becomes 9.7. The final clamp covers a step so wide
// that the reflection overshoots the other limit.
void DriftingValue::wander(QRandomGenerator& random)
{
    value += (random.generateDouble() * 2.0 - 1.0) * step;
    if (value > max) value = 2 * max - value;
    if (value < min) value = 2 * min - value;
    value = std::clamp(value, min, max);
}

// Both halves of the seed are folded into the 32 bits the generator takes. The same seed and the
// same calls give the same run.
DeviceModel::DeviceModel(quint64 seed) : m_random(static_cast<quint32>(seed ^ (seed >> 32)))
{
    // Computed entries have no initial text and must stay out of m_stored.
    for (const CatalogueEntry& entry : kCatalogue)
        if (entry.kind == Kind::Stored) m_stored[entry.name] = entry.initial;
    // A unit that has been in service for a while: some 41 days.
    m_operationSeconds = 3'540'000 + m_random.bounded(100'000);
}

// Expects the line without its terminator, since the last character tells a query from a write.
// Other endings give nullopt.
std::optional<WireCommand> DeviceModel::parse(const QByteArray& line) const
{
    // The name is not checked here; execute() leaves an unknown one unanswered. A lone "?" gives
    // the empty name, which is the version query.
    if (line.endsWith('?')) return WireCommand{line.chopped(1), {}, false};
    if (!line.endsWith('!')) return std::nullopt;
    const QByteArray text = line.chopped(1);
    // Nothing separates name and value in a write, so the longest catalogue name that starts the
    // text wins: "vFc230!" becomes vFc and "230". The length matters as soon as one name begins
    // another.
    const CatalogueEntry* best = nullptr;
    for (const CatalogueEntry& entry : kCatalogue) {
        const qsizetype length = qstrlen(entry.name);
        if (text.startsWith(entry.name) && (!best || length > qsizetype(qstrlen(best->name)))) best = &entry;
    }
    if (!best) return std::nullopt;
    return WireCommand{best->name, text.mid(qstrlen(best->name)), true};
}

// Carries out one parsed command. Where the device stays silent, for an unknown name or a form the
// entry does not allow, the outcome comes back without a reply.
WireOutcome DeviceModel::execute(const WireCommand& command)
{
    WireOutcome outcome;
    if (command.name.isEmpty()) {
        if (!command.isSet) outcome.reply = m_version;
        return outcome;
    }
    const CatalogueEntry* entry = Find(command.name);
    if (!entry) return outcome;
    if (!command.isSet) {
        // The reply repeats the name before the value: "vFc?" is answered with "vFc230" at the
        // initial setting.
        if (entry->query) outcome.reply = command.name + value(command.name);
        return outcome;
    }
    if (!entry->set) return outcome;

    const QByteArray& name = command.name;
    QByteArray written = command.value;
    // Cut before it is stored, so the reply below shows the shortened text.
    if (name == "vZ0d") written = written.left(kModemNumberKept);
    if (name == "vZ2c") {
        // The option bits are guarded: a write counts only right after an unlock.
        if (m_unlocked)
            m_stored[name] = written;
        else
            outcome.notes.append("NOTE vZ2c write ignored: not unlocked");
        // Cleared whether or not the write counted, so one unlock serves one write.
        m_unlocked = false;
    } else {
        m_stored[name] = written;
    }

    if (name == "vCC") {
        // Any value unlocks, and the lock stays open until the next vZ2c write, whatever commands
        // come between.
        m_unlocked = true;
    } else if (name == "vTi") {
        // A self-test takes two writes: "2" arms it, then "3" or "4" starts it. Any other value
        // disarms, and so does a start while a test is running.
        if (written == "2") {
            m_testArmed = true;
        } else if ((written == "3" || written == "4") && m_testArmed && !m_testRunning) {
            m_testArmed = false;
            m_testRunning = true;
            // The model has no clock for the test; it runs until finishTest() is called.
            outcome.testStarted = true;
            outcome.notes.append("NOTE self-test " + written + " started");
        } else {
            m_testArmed = false;
        }
    } else if (name == "vCc") {
        outcome.notes.append("NOTE delayed start-up in " + written + " s");
    } else if (name == "vCb") {
        // Only a note is produced, and the model keeps running. vCa decides the wording: "1" means
        // the output, anything else the system.
        outcome.notes.append("NOTE shutdown of " + QByteArray(value("vCa") == "1" ? "output" : "system") +
                             " in " + written + " s");
    } else if (name == "vCd") {
        outcome.notes.append("NOTE reboot: off now, on again after " + written + " s");
    }
    // Read back from the store and not from the command, so a refused write shows the old value:
    // "vZ2c7!" without an unlock answers "vZ2c6" at the initial setting.
    outcome.reply = name + m_stored[name];
    return outcome;
}

// The empty name of the version query is not in the catalogue and counts as unknown.
bool DeviceModel::isKnown(const QByteArray& name) { return Find(name) != nullptr; }

QList<QByteArray> DeviceModel::names()
{
    QList<QByteArray> result;
    for (const CatalogueEntry& entry : kCatalogue) result.append(entry.name);
    return result;
}

QByteArray DeviceModel::value(const QByteArray& name) const
{
    if (name.isEmpty()) return m_version;
    // The pin has to be looked up first, or the formula would hide it.
    if (const auto fixed = m_fixed.find(name); fixed != m_fixed.end()) return fixed->second;
    const CatalogueEntry* entry = Find(name);
    if (!entry) return {};
    // Formulas read other values through number() and so come back here. They must not form a
    // circle: vI0I needs vI0P, which needs vO0P, which needs vO0L.
    if (entry->kind == Kind::Computed) return entry->formula(*this);
    const auto stored = m_stored.find(name);
    return stored != m_stored.end() ? stored->second : QByteArray();
}

// Text that is not a whole number counts as 0, such as "NA", an empty value or "230.5". A pin like
// that makes the figures derived from it follow as if it were 0.
qint64 DeviceModel::number(const char* name) const
{
    bool ok = false;
    const qint64 result = value(name).trimmed().toLongLong(&ok);
    return ok ? result : 0;
}

// Works past the rules of the wire: no unlock, no length limit, and names the device only reports
// can be changed. The error pointer may be null.
bool DeviceModel::setValue(const QByteArray& name, const QByteArray& text, QString* error)
{
    if (name.isEmpty()) {
        m_version = text;
        return true;
    }
    const CatalogueEntry* entry = Find(name);
    if (!entry) {
        if (error) *error = QStringLiteral("unknown command name %1").arg(QString::fromLatin1(name));
        return false;
    }
    // A computed value stays pinned to this text until drift() releases it.
    if (entry->kind == Kind::Computed)
        m_fixed[name] = text;
    else
        m_stored[name] = text;
    return true;
}

bool DeviceModel::drift(const QByteArray& name, QString* error)
{
    const CatalogueEntry* entry = Find(name);
    if (!entry || entry->kind != Kind::Computed) {
        if (error) *error = QStringLiteral("%1 is not a measurement").arg(QString::fromLatin1(name));
        return false;
    }
    // The quantity behind a pin has kept wandering, so the value can jump on release. Releasing
    // one that was not pinned does no harm.
    m_fixed.erase(name);
    return true;
}

void DeviceModel::setEventCode(const QByteArray& code)
{
    m_eventCode = code;
    // A pin on vAa would otherwise hide the new code. During a self-test the formula still answers
    // with the running code.
    m_fixed.erase("vAa");
}

// Each call counts as one second of operation. The quantities draw from one generator in a fixed
// order, so changing the list changes a seeded run.
void DeviceModel::tick()
{
    ++m_operationSeconds;
    for (DriftingValue* quantity :
         {&m_inputVoltage, &m_inputFrequency, &m_load, &m_temperature, &m_blockVoltage})
        quantity->wander(m_random);
}

QList<QByteArray> DeviceModel::finishTest(const QByteArray& result)
{
    // Without a running test the last result stays as it is and there is nothing to note.
    if (!m_testRunning) return {};
    m_testRunning = false;
    m_testResult = result;
    return {"NOTE self-test ended, result " + result};
}

// Looked up from the model name on each call, so setting vDM to a name with " 3000" makes it 1800
// W and 9 blocks at once.
int DeviceModel::nominalPower() const { return RatingOf(value("vDM")).nominalPower; }

int DeviceModel::batteryBlocks() const { return RatingOf(value("vDM")).batteryBlocks; }
