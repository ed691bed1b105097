#include "records/ConfigFile.h"

#include "platform/IniFile.h"
#include "platform/ParseInt32.h"
#include "records/StrToInt.h"

#include <functional>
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
};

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
    {"Main", "PowerOffCommand", Stored::Text, "", 0,
     [](ConfigValues& v) -> FieldRef { return &v.powerOffCommand; }},
    {"Network", "Enabled", Stored::Boolean, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.enabled; }},
    {"Network", "Listen", Stored::Text, "127.0.0.1", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.listen; }},
    {"Network", "Port", Stored::Integer, "3493", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.port; }},
    {"Network", "UpsName", Stored::Text, "kavrin", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.upsName; }},
    {"Network", "User", Stored::Text, "", 0, [](ConfigValues& v) -> FieldRef { return &v.network.user; }},
    {"Network", "Password", Stored::Text, "", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.password; }},
    {"Network", "HostSyncSeconds", Stored::Integer, "15", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.hostSyncSeconds; }},
    {"Network", "MaxClients", Stored::Integer, "64", 0,
     [](ConfigValues& v) -> FieldRef { return &v.network.maxClients; }},
    {"Policy", "MinBatteryCharge", Stored::Integer, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.MinBatteryCharge; }},
    {"Policy", "MinRuntimeMinutes", Stored::Integer, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.MinRuntimeMinutes; }},
    {"Policy", "MaxSecondsOnBattery", Stored::Integer, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.MaxSecondsOnBattery; }},
    {"Policy", "LostOnBatterySeconds", Stored::Integer, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.LostOnBatterySeconds; }},
    {"Policy", "IgnoreSelfTest", Stored::Boolean, "0", 0,
     [](ConfigValues& v) -> FieldRef { return &v.policy.IgnoreSelfTest; }},
    {"Policy", "Notifications", Stored::Boolean, "1", 0,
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
};

const std::vector<ConfigKey>& configKeys()
{
    static const std::vector<ConfigKey> keys = [] {
        std::vector<ConfigKey> all;
        for (int n = 1; n <= kWindowRecordCount; ++n)
            for (const WindowKey& k : kWindowKeys)
                all.push_back({QStringLiteral("Window%1").arg(n), QString::fromLatin1(k.key), k.stored,
                               QString::fromLatin1(k.fallback), 0, [n, field = k.field](ConfigValues& v) {
                                   return field(v.settings.Windows[n - 1]);
                               }});
        for (const ProgramKey& k : kProgramKeys)
            all.push_back({QString::fromLatin1(k.section), QString::fromLatin1(k.key), k.stored,
                           QString::fromLatin1(k.fallback), k.width, k.field});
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

void readKey(const std::optional<QString>& stored, const ConfigKey& k, ConfigValues& values)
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
    }
}

QString storedText(const ConfigKey& k, ConfigValues& values)
{
    const FieldRef field = k.field(values);
    switch (k.stored) {
    case Stored::Integer:
        return QString::number(*std::get<std::int32_t*>(field));
    case Stored::Boolean:
        return *std::get<bool*>(field) ? QStringLiteral("1") : QStringLiteral("0");
    case Stored::Text:
    case Stored::UnlockCode:
        return *std::get<QString*>(field);
    case Stored::IntegerText:
        return QString::number(StrToInt(*std::get<QString*>(field)));
    }
    return {};
}

} // namespace

ConfigValues ConfigRead(const QString& iniPath)
{
    const IniDocument ini = IniFile(iniPath).Read();
    ConfigValues values;
    for (const ConfigKey& k : configKeys()) readKey(ini.ReadValue(k.section, k.key), k, values);
    return values;
}

ConfigValues ConfigDefaults()
{
    ConfigValues values;
    for (const ConfigKey& k : configKeys()) readKey(std::nullopt, k, values);
    return values;
}

void ConfigWrite(const QString& iniPath, const ConfigValues& given)
{
    ConfigValues values = given;
    // Every value is converted before the file is touched, so a shutdown delay
    // that is not a number refuses the whole save instead of leaving half of it.
    std::vector<IniEntry> entries;
    entries.reserve(configKeys().size());
    for (const ConfigKey& k : configKeys()) entries.push_back({k.section, k.key, storedText(k, values)});
    IniFile(iniPath).WriteStrings(entries);
}
