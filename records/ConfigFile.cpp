#include "records/ConfigFile.h"

#include "platform/ControlTrim.h"
#include "platform/FileError.h"
#include "platform/IniFile.h"
#include "platform/ParseInt32.h"
#include "records/StrToInt.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using FieldRef = std::variant<std::int32_t*, bool*, QString*>;

enum class Stored {
    Integer,     // decimal text; read by the ParseInt32 rules
    Boolean,     // "1" or "0"; read as an integer, anything but 0 is true
    Text,        // as stored, cut to the field's width on read
    IntegerText, // an integer in the file, held as the text the user typed
    UnlockCode,  // text of exactly 7 decimal digits, else the default
    // The keys this program added to the file are read by one strict rule,
    // and a value that breaks it is reported with what is used instead:
    Number,    // decimal digits with an optional "-", within the key's range
    Switch,    // 1 or 0; yes/no, true/false and on/off in any case as well
    WholeText, // as stored; a value too long to read whole is not used at all
};

// The range of a Number key. Every duration has one, so that no setting can
// overflow a timer's milliseconds.
struct Range {
    std::int32_t min = 0;
    std::int32_t max = 0;
};
// A day is far beyond any battery: a larger time is a typing error.
constexpr Range kSecondsRange{0, 24 * 60 * 60};

// Defaults are written in their stored form, as they would appear in the file.
struct WindowKey {
    const char* key;
    Stored stored;
    const char* fallback;
    FieldRef (*field)(TWindowRecord&);
};

struct ProgramKey {
    const char* section;
    const char* key;
    Stored stored;
    const char* fallback;
    qsizetype width; // texts only; 0 keeps the whole text
    FieldRef (*field)(ConfigValues&);
    Range range{}; // Number keys only
};

// Each of the sections "Window1".."Window3" holds these keys for its record.
constexpr WindowKey kWindowKeys[] = {
    {"Top", Stored::Integer, "10", [](TWindowRecord& w) -> FieldRef { return &w.Top; }},
    {"Left", Stored::Integer, "10", [](TWindowRecord& w) -> FieldRef { return &w.Left; }},
    {"Width", Stored::Integer, "450", [](TWindowRecord& w) -> FieldRef { return &w.Width; }},
    {"Height", Stored::Integer, "150", [](TWindowRecord& w) -> FieldRef { return &w.Height; }},
    {"Visible", Stored::Boolean, "1", [](TWindowRecord& w) -> FieldRef { return &w.Visible; }},
    {"StayOnTop", Stored::Boolean, "0", [](TWindowRecord& w) -> FieldRef { return &w.StayOnTop; }},
};

// The keys after the window sections, in the order both reading and writing use.
constexpr ProgramKey kProgramKeys[] = {
    {"Files", "EventFile", Stored::Text, "eventlog.txt", kFileNameWidth,
     [](ConfigValues& v) -> FieldRef { return &v.settings.EventFile; }},
    {"Files", "StatusFile", Stored::Text, "statuslog.csv", kFileNameWidth,
     [](ConfigValues& v) -> FieldRef { return &v.settings.StatusFile; }},
    {"COMM", "Port", Stored::Text, "COM1", kPortWidth,
     [](ConfigValues& v) -> FieldRef { return &v.settings.Port; }},
    {"COMM", "CharDelay", Stored::Integer, "43", 0,
     [](ConfigValues& v) -> FieldRef { return &v.settings.CharDelay; }},
    {"COMM", "ExtraDelay", Stored::Integer, "100", 0,
     [](ConfigValues& v) -> FieldRef { return &v.settings.ExtraDelay; }},
    {"COMM", "PollDelay", Stored::Integer, "1", 0,
     [](ConfigValues& v) -> FieldRef { return &v.settings.PollDelay; }},
    {"Main", "SystemShutDownDelay", Stored::IntegerText, "150", 0,
     [](ConfigValues& v) -> FieldRef { return &v.shutdownDelayText; }},
    {"Main", "SystemShutDownEnabled", Stored::Boolean, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.shutdownEnabled; }},
    {"Main", "UnlockCode", Stored::UnlockCode, "8193360", 0,
     [](ConfigValues& v) -> FieldRef { return &v.settings.UnlockCode; }},
    {"Main", "PowerOffCommand", Stored::WholeText, "", 0,
     [](ConfigValues& v) -> FieldRef { return &v.powerOffCommand; }},
    {"Main", "EventCommand", Stored::WholeText, "", 0,
     [](ConfigValues& v) -> FieldRef { return &v.eventCommand; }},
    {"Network", "Enabled", Stored::Switch, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.enabled; }},
    {"Network", "Listen", Stored::WholeText, "127.0.0.1", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.listen; }},
    {"Network",
     "Port",
     Stored::Number,
     "3493",
     0,
     [](ConfigValues& v) -> FieldRef { return &v.network.port; },
     {0, 65535}},
    {"Network", "UpsName", Stored::WholeText, "kavrin", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.upsName; }},
    {"Network", "User", Stored::WholeText, "", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.user; }},
    {"Network", "Password", Stored::WholeText, "", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.password; }},
    {"Network",
     "HostSyncSeconds",
     Stored::Number,
     "15",
     0,
     [](ConfigValues& v) -> FieldRef { return &v.network.hostSyncSeconds; },
     {0, 3600}},
    {"Network",
     "MaxClients",
     Stored::Number,
     "64",
     0,
     [](ConfigValues& v) -> FieldRef { return &v.network.maxClients; },
     {1, 4096}},
    {"Network",
     "MaxClientsPerAddress",
     Stored::Number,
     "8",
     0,
     [](ConfigValues& v) -> FieldRef { return &v.network.maxClientsPerAddress; },
     {1, 4096}},
    {"Follow", "Server", Stored::WholeText, "", 0,
     [](ConfigValues& v) -> FieldRef { return &v.follow.server; }},
    {"Follow", "UpsName", Stored::WholeText, "kavrin", 0,
     [](ConfigValues& v) -> FieldRef { return &v.follow.upsName; }},
    {"Follow", "User", Stored::WholeText, "", 0, [](ConfigValues& v) -> FieldRef { return &v.follow.user; }},
    {"Follow", "Password", Stored::WholeText, "", 0,
     [](ConfigValues& v) -> FieldRef { return &v.follow.password; }},
    {"Policy",
     "MinBatteryCharge",
     Stored::Number,
     "0",
     0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.MinBatteryCharge; },
     {0, 100}},
    {"Policy",
     "MinRuntimeMinutes",
     Stored::Number,
     "0",
     0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.MinRuntimeMinutes; },
     {0, 24 * 60}},
    {"Policy", "MaxSecondsOnBattery", Stored::Number, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.MaxSecondsOnBattery; }, kSecondsRange},
    {"Policy", "LostOnBatterySeconds", Stored::Number, "60", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.LostOnBatterySeconds; }, kSecondsRange},
    {"Policy", "IgnoreSelfTest", Stored::Switch, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.IgnoreSelfTest; }},
    {"Policy", "Notifications", Stored::Switch, "1", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.Notifications; }},
};

// One key of the file with its place in ConfigValues.
struct ConfigKey {
    QString section;
    QString key;
    Stored stored;
    QString fallback;
    qsizetype width;
    std::function<FieldRef(ConfigValues&)> field;
    Range range;
};

const std::vector<ConfigKey>& configKeys()
{
    static const std::vector<ConfigKey> keys = [] {
        std::vector<ConfigKey> all;
        for (int n = 1; n <= kWindowRecordCount; ++n)
            for (const WindowKey& k : kWindowKeys)
                all.push_back(
                    {QStringLiteral("Window%1").arg(n), QString::fromLatin1(k.key), k.stored,
                     QString::fromLatin1(k.fallback), 0,
                     [n, field = k.field](ConfigValues& v) { return field(v.settings.Windows[n - 1]); },
                     Range{}});
        for (const ProgramKey& k : kProgramKeys)
            all.push_back({QString::fromLatin1(k.section), QString::fromLatin1(k.key), k.stored,
                           QString::fromLatin1(k.fallback), k.width, k.field, k.range});
        return all;
    }();
    return keys;
}

std::int32_t integerOr(const std::optional<QString>& stored, const QString& fallback)
{
    if (stored)
        if (const std::optional<std::int32_t> value = ParseInt32(*stored)) return *value;
    return *ParseInt32(fallback);
}

bool isUnlockCode(const QString& text)
{
    if (text.size() != 7) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// A value as a problem line shows it: one line, and not a screenful.
QString shownValue(const QString& value)
{
    constexpr qsizetype kShownChars = 40;
    const QString shown = BlankControls(value);
    return shown.size() > kShownChars ? shown.left(kShownChars) + QStringLiteral("...") : shown;
}

std::optional<bool> switchValue(const QString& text)
{
    static const QStringList on{"1", "yes", "true", "on"};
    static const QStringList off{"0", "no", "false", "off"};
    if (on.contains(text, Qt::CaseInsensitive)) return true;
    if (off.contains(text, Qt::CaseInsensitive)) return false;
    return std::nullopt;
}

// What a strict key holds, or why its value is not used.
struct StrictValue {
    std::variant<std::int32_t, bool, QString> value;
    QString problem; // "is not ..." after the key and value; empty when valid
};

StrictValue strictValue(const QString& stored, bool cut, const ConfigKey& k)
{
    switch (k.stored) {
    case Stored::Number: {
        static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
        if (!decimal.match(stored).hasMatch())
            return {*ParseInt32(k.fallback), QStringLiteral("is not a whole number")};
        const std::optional<std::int32_t> number = ParseInt32(stored);
        if (!number || *number < k.range.min || *number > k.range.max)
            return {*ParseInt32(k.fallback),
                    QStringLiteral("is out of range (%1 to %2)").arg(k.range.min).arg(k.range.max)};
        return {*number, {}};
    }
    case Stored::Switch:
        if (const std::optional<bool> on = switchValue(stored)) return {*on, {}};
        return {*switchValue(k.fallback), QStringLiteral("is neither 1 nor 0")};
    default: // Stored::WholeText
        if (cut) return {QString(), {}};
        return {stored, {}};
    }
}

// A strict key's value, or its fallback and the problem line.
std::optional<ConfigProblem> readStrictKey(const std::optional<QString>& stored, bool cut, const ConfigKey& k,
                                           ConfigValues& values)
{
    const FieldRef field = k.field(values);
    const StrictValue read = strictValue(stored.value_or(k.fallback), cut, k);
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::int32_t>) *std::get<std::int32_t*>(field) = value;
            if constexpr (std::is_same_v<T, bool>) *std::get<bool*>(field) = value;
            if constexpr (std::is_same_v<T, QString>) *std::get<QString*>(field) = value;
        },
        read.value);
    const QString where = QStringLiteral("[%1] %2").arg(k.section, k.key);
    if (cut) // never the value itself: it may be a password
        return ConfigProblem{k.section, k.key,
                             QStringLiteral("%1 is longer than %2 characters and is not used")
                                 .arg(where)
                                 .arg(IniDocument::kMaxValueLength)};
    if (read.problem.isEmpty()) return std::nullopt;
    return ConfigProblem{k.section, k.key,
                         QStringLiteral("%1=%2 %3; using %4 instead")
                             .arg(where, shownValue(*stored), read.problem, k.fallback)};
}

// One key's value into its field; a strict key's problem, if any. `cut`:
// the stored value was longer than the reader takes.
std::optional<ConfigProblem> readKey(const std::optional<QString>& stored, bool cut, const ConfigKey& k,
                                     ConfigValues& values)
{
    const FieldRef field = k.field(values);
    switch (k.stored) {
    case Stored::Integer:
        *std::get<std::int32_t*>(field) = integerOr(stored, k.fallback);
        break;
    case Stored::Boolean:
        *std::get<bool*>(field) = integerOr(stored, k.fallback) != 0;
        break;
    case Stored::Text: {
        const QString text = stored.value_or(k.fallback);
        *std::get<QString*>(field) = k.width > 0 ? text.left(k.width) : text;
        break;
    }
    case Stored::IntegerText:
        *std::get<QString*>(field) = QString::number(integerOr(stored, k.fallback));
        break;
    case Stored::UnlockCode:
        *std::get<QString*>(field) = stored && isUnlockCode(*stored) ? *stored : k.fallback;
        break;
    case Stored::Number:
    case Stored::Switch:
    case Stored::WholeText:
        return readStrictKey(stored, cut, k, values);
    }
    return std::nullopt;
}

QString storedText(const ConfigKey& k, ConfigValues& values)
{
    const FieldRef field = k.field(values);
    switch (k.stored) {
    case Stored::Integer:
    case Stored::Number:
        return QString::number(*std::get<std::int32_t*>(field));
    case Stored::Boolean:
    case Stored::Switch:
        return *std::get<bool*>(field) ? QStringLiteral("1") : QStringLiteral("0");
    case Stored::Text:
    case Stored::WholeText:
    case Stored::UnlockCode:
        return *std::get<QString*>(field);
    case Stored::IntegerText:
        return QString::number(StrToInt(*std::get<QString*>(field)));
    }
    return {};
}

// For the look-ups that only advise (what a first start does, whether to warn):
// a file that cannot be read tells nothing, and the settings' own read says why.
IniDocument readIfReadable(const QString& iniPath)
{
    try {
        return IniFile(iniPath).Read();
    } catch (const FileError&) {
        return IniDocument();
    }
}

} // namespace

ConfigValues ConfigRead(const QString& iniPath, std::vector<ConfigProblem>* problems)
{
    const IniDocument ini = IniFile(iniPath).Read();
    ConfigValues values;
    for (const ConfigKey& k : configKeys()) {
        bool cut = false;
        const std::optional<QString> stored = ini.ReadValue(k.section, k.key, &cut);
        std::optional<ConfigProblem> problem = readKey(stored, cut, k, values);
        if (cut && k.stored == Stored::WholeText && k.section == QLatin1String("Network"))
            values.network.unusable = QStringLiteral("[Network] %1 is longer than %2 characters")
                                          .arg(k.key)
                                          .arg(IniDocument::kMaxValueLength);
        if (problem && problems) problems->push_back(std::move(*problem));
    }
    return values;
}

ConfigValues ConfigDefaults()
{
    ConfigValues values;
    for (const ConfigKey& k : configKeys()) readKey(std::nullopt, false, k, values);
    return values;
}

void ConfigWrite(const QString& iniPath, const ConfigValues& given,
                 const std::vector<ConfigProblem>& keepAsStored)
{
    ConfigValues values = given;
    const auto kept = [&](const ConfigKey& k) {
        return std::any_of(keepAsStored.begin(), keepAsStored.end(), [&](const ConfigProblem& p) {
            return p.section.compare(k.section, Qt::CaseInsensitive) == 0 &&
                   p.key.compare(k.key, Qt::CaseInsensitive) == 0;
        });
    };
    // Every value is converted before the file is touched, so a shutdown delay
    // that is not a number refuses the whole save instead of leaving half of it.
    std::vector<IniEntry> entries;
    entries.reserve(configKeys().size());
    for (const ConfigKey& k : configKeys())
        if (!kept(k)) entries.push_back({k.section, k.key, storedText(k, values)});
    IniFile(iniPath).WriteStrings(entries);
}

bool NamesItsSource(const QString& iniPath)
{
    const IniDocument ini = readIfReadable(iniPath);
    return ini.ReadValue(QStringLiteral("COMM"), QStringLiteral("Port")).has_value() ||
           !ini.ReadValue(QStringLiteral("Follow"), QStringLiteral("Server")).value_or(QString()).isEmpty();
}

bool PlacesWindows(const QString& iniPath)
{
    const IniDocument ini = readIfReadable(iniPath);
    for (int n = 1; n <= kWindowRecordCount; ++n)
        for (const char* key : {"Top", "Left"})
            if (ini.ReadValue(QStringLiteral("Window%1").arg(n), QString::fromLatin1(key))) return true;
    return false;
}

std::optional<QString> SecretsWarning(const QString& iniPath)
{
    struct stat info {};
    if (::stat(QFile::encodeName(iniPath).constData(), &info) != 0) return std::nullopt;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
    const IniDocument ini = readIfReadable(iniPath);
    QStringList secrets;
    if (ini.ReadValue(QStringLiteral("Main"), QStringLiteral("UnlockCode")))
        secrets << QStringLiteral("the UPS's unlock code");
    if (!ini.ReadValue(QStringLiteral("Network"), QStringLiteral("Password")).value_or(QString()).isEmpty())
        secrets << QStringLiteral("the followers' password");
    if (!ini.ReadValue(QStringLiteral("Follow"), QStringLiteral("Password")).value_or(QString()).isEmpty())
        secrets << QStringLiteral("the password for the followed server");
    if (secrets.isEmpty()) return std::nullopt;
    return QStringLiteral("%1 holds %2 and other users may read it (mode %3): run chmod 600 %1")
        .arg(iniPath, secrets.join(QStringLiteral(" and ")))
        .arg(info.st_mode & 0777, 4, 8, QLatin1Char('0'));
}
