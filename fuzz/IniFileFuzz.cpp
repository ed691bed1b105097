// The INI file as a hand editor or another program may leave it: reading keys,
// writing one key back, and the program's configuration read on top, with
// the strict keys' problems, a save that keeps refused values, the warning
// about secrets others may read, and the network server's Listen addresses.
//
// Input: a first line "section|key|value" (Windows-1252; "\n" inside stands for
// a line feed) names the key that is read and then written; every byte after
// that line is the file on disk.
#include "FuzzSupport.h"

#include "netserver/ServerSettings.h"
#include "platform/AnsiText.h"
#include "platform/CommandLine.h"
#include "platform/FileError.h"
#include "platform/IniFile.h"
#include "platform/ParseInt32.h"
#include "records/ConfigFile.h"
#include "records/SettingsEdits.h"
#include "records/StrToInt.h"
#include "upslink/SerialLine.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using fuzzsupport::ByteReader;

// One folder and one file name for the whole process: the fuzzer runs
// millions of inputs, and the folder goes when the process ends.
const QString& iniPath()
{
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kavrin-fuzz-ini-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("KavrinUPS.ini"));
    return path;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly), "cannot read back %s", qPrintable(path));
    return file.readAll();
}

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write %s", qPrintable(path));
    FUZZ_CHECK(file.write(bytes) == bytes.size(), "short write to %s", qPrintable(path));
}

QString field(const QByteArray& bytes)
{
    QByteArray unescaped = bytes;
    unescaped.replace("\\n", "\n");
    return FromWindows1252(unescaped);
}

QString shown(const QString& text) { return QString::fromLatin1(text.toUtf8().toPercentEncoding(" =[];|")); }

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The storable names and values as the header states them, worked out apart
// from the writer so the two can be compared.
bool storable(const QString& section, const QString& key, const QString& value)
{
    auto lineBreak = [](const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); };
    auto outerBlank = [](const QString& s) {
        return !s.isEmpty() && (s.front().isSpace() || s.back().isSpace());
    };
    const bool sectionOk =
        !section.isEmpty() && !lineBreak(section) && !section.contains(u']') && !outerBlank(section);
    const bool keyOk = !key.isEmpty() && !lineBreak(key) && !key.contains(u'=') && !outerBlank(key) &&
                       !key.startsWith(u'[') && !key.startsWith(u';');
    return sectionOk && keyOk && !lineBreak(value);
}

// Section and key names as a quick look at the file finds them. They only
// choose what to compare before and after a write; the reader under test
// decides what each one holds.
std::vector<std::pair<QString, QString>> namesIn(const QByteArray& file)
{
    constexpr std::size_t kMaxNames = 12;
    std::vector<std::pair<QString, QString>> names;
    QString section;
    for (const QByteArray& rawLine : QByteArray(file).replace('\r', '\n').split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            section = FromWindows1252(line.mid(1, line.indexOf(']') - 1).trimmed());
        } else if (const qsizetype eq = line.indexOf('='); eq > 0 && names.size() < kMaxNames) {
            names.emplace_back(section, FromWindows1252(line.left(eq).trimmed()));
        }
    }
    return names;
}

void checkConfig(const ConfigValues& config)
{
    const TProgramSettings& s = config.settings;
    FUZZ_CHECK(s.Port.size() <= kPortWidth, "Port holds %lld characters", qlonglong(s.Port.size()));
    FUZZ_CHECK(s.EventFile.size() <= kFileNameWidth && s.StatusFile.size() <= kFileNameWidth,
               "file names hold %lld and %lld characters", qlonglong(s.EventFile.size()),
               qlonglong(s.StatusFile.size()));
    FUZZ_CHECK(s.UnlockCode.size() == 7 && std::all_of(s.UnlockCode.begin(), s.UnlockCode.end(),
                                                       [](QChar c) { return c >= u'0' && c <= u'9'; }),
               "UnlockCode '%s'", qPrintable(shown(s.UnlockCode)));
    const std::optional<std::int32_t> delay = ParseInt32(config.shutdownDelayText);
    FUZZ_CHECK(delay && QString::number(*delay) == config.shutdownDelayText, "shutdown delay '%s'",
               qPrintable(shown(config.shutdownDelayText)));

    // Applying the values as the program does stays within every range.
    TProgramSettings applied = s;
    const std::int32_t extra = TrackBarChange(kExtraDelayBar, s.ExtraDelay, applied);
    const std::int32_t perChar = TrackBarChange(kCharDelayBar, s.CharDelay, applied);
    FUZZ_CHECK(extra >= 0 && extra <= 500 && perChar >= 0 && perChar <= 100, "delays %d, %d", extra, perChar);
    const std::int32_t interval = DelayTimerIntervalMs(s.PollDelay);
    const std::int64_t wanted = std::min<std::int64_t>(std::int64_t{std::max(s.PollDelay, 0)} * 1000,
                                                       std::numeric_limits<std::int32_t>::max());
    FUZZ_CHECK(interval == wanted, "poll delay %d gives %d ms", s.PollDelay, interval);
    FUZZ_CHECK(StrToInt(config.shutdownDelayText) == *delay, "shutdown delay does not convert");
    const QString device = SerialLine::DevicePathFor(s.Port);
    FUZZ_CHECK(device.startsWith(u'/'), "port '%s' gives '%s'", qPrintable(shown(s.Port)),
               qPrintable(shown(device)));
}

// Reading is pure: the same file gives the same answers, and a fallback is
// given exactly when there is no value.
std::optional<QString> readChecked(const IniFile& ini, const QString& section, const QString& key)
{
    const std::optional<QString> value = ini.ReadValue(section, key);
    FUZZ_CHECK(ini.ReadValue(section, key) == value, "two reads of [%s] %s differ",
               qPrintable(shown(section)), qPrintable(shown(key)));
    const QString fallback = QStringLiteral("\x01 fallback");
    FUZZ_CHECK(ini.ReadString(section, key, fallback) == value.value_or(fallback), "ReadString of [%s] %s",
               qPrintable(shown(section)), qPrintable(shown(key)));
    if (value)
        FUZZ_CHECK(value->size() <= IniFile::kMaxValueLength, "value of %lld characters",
                   qlonglong(value->size()));
    return value;
}

// A write replaces at most the inside of one line or adds lines; every other
// byte of the file, line ends included, stays where it was.
void checkOnlyOneLineChanged(const QByteArray& before, const QByteArray& after)
{
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const QByteArray removed = before.mid(prefix, before.size() - prefix - suffix);
    FUZZ_CHECK(!removed.contains('\n') && !removed.contains('\r'), "the write took away '%s'",
               removed.toPercentEncoding().constData());
}

void checkWrite(const QString& section, const QString& key, const QString& value, const QByteArray& file)
{
    IniFile ini(iniPath());
    const std::vector<std::pair<QString, QString>> others = namesIn(file);
    std::vector<std::optional<QString>> othersBefore;
    for (const auto& [s, k] : others) othersBefore.push_back(ini.ReadValue(s, k));

    bool rejected = false;
    try {
        ini.WriteString(section, key, value);
    } catch (const std::invalid_argument&) {
        rejected = true;
    }
    FUZZ_CHECK(rejected == !storable(section, key, value), "[%s] %s=%s was %s", qPrintable(shown(section)),
               qPrintable(shown(key)), qPrintable(shown(value)), rejected ? "rejected" : "stored");
    const QByteArray after = fileBytes(iniPath());
    if (rejected) {
        FUZZ_CHECK(after == file, "a rejected write changed the file");
        return;
    }

    const std::optional<QString> readBack = readChecked(ini, section, key);
    FUZZ_CHECK(readBack == value.left(IniFile::kMaxValueLength), "[%s] %s reads '%s' after writing '%s'",
               qPrintable(shown(section)), qPrintable(shown(key)),
               readBack ? qPrintable(shown(*readBack)) : "nothing", qPrintable(shown(value)));
    checkOnlyOneLineChanged(file, after);
    for (std::size_t i = 0; i < others.size(); ++i) {
        const auto& [s, k] = others[i];
        if (sameName(s, section) && sameName(k, key)) continue;
        FUZZ_CHECK(ini.ReadValue(s, k) == othersBefore[i], "writing [%s] %s changed [%s] %s",
                   qPrintable(shown(section)), qPrintable(shown(key)), qPrintable(shown(s)),
                   qPrintable(shown(k)));
    }
}

// The keys this program added: within their ranges whatever the file says,
// each problem one line that names its key, and a text never quoted.
void checkStrictKeys(const ConfigValues& config, const std::vector<ConfigProblem>& problems)
{
    const NetworkSettings& n = config.network;
    FUZZ_CHECK(n.port >= 0 && n.port <= 65535, "Port %d", n.port);
    FUZZ_CHECK(n.hostSyncSeconds >= 0 && n.hostSyncSeconds <= 3600, "HostSyncSeconds %d", n.hostSyncSeconds);
    FUZZ_CHECK(n.maxClients >= 1 && n.maxClients <= 4096 && n.maxClientsPerAddress >= 1 &&
                   n.maxClientsPerAddress <= 4096,
               "MaxClients %d, per address %d", n.maxClients, n.maxClientsPerAddress);
    const ShutdownPolicySettings& p = config.policy;
    FUZZ_CHECK(p.MinBatteryCharge >= 0 && p.MinBatteryCharge <= 100 && p.MinRuntimeMinutes >= 0 &&
                   p.MinRuntimeMinutes <= 1440 && p.MaxSecondsOnBattery >= 0 &&
                   p.MaxSecondsOnBattery <= 86400 && p.LostOnBatterySeconds >= 0 &&
                   p.LostOnBatterySeconds <= 86400,
               "policy %d %d %d %d", p.MinBatteryCharge, p.MinRuntimeMinutes, p.MaxSecondsOnBattery,
               p.LostOnBatterySeconds);
    for (const QString* text :
         {&n.listen, &n.upsName, &n.user, &n.password, &config.powerOffCommand, &config.eventCommand})
        FUZZ_CHECK(text->size() <= IniFile::kMaxValueLength, "a text of %lld characters is used",
                   qlonglong(text->size()));
    static const QStringList texts{"Listen", "UpsName", "User", "Password", "PowerOffCommand", "EventCommand"};
    for (const ConfigProblem& problem : problems) {
        const QString& line = problem.line;
        FUZZ_CHECK(std::none_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x20; }),
                   "problem line '%s' holds a control character", qPrintable(shown(line)));
        FUZZ_CHECK(line.startsWith(QStringLiteral("[%1] %2").arg(problem.section, problem.key)),
                   "problem line '%s' does not name its key", qPrintable(shown(line)));
        FUZZ_CHECK(!texts.contains(problem.key) || !line.contains(u'='), "problem line '%s' quotes a text",
                   qPrintable(shown(line)));
    }
}

// PowerOffCommand and EventCommand become words as a shell would quote them,
// and nothing else: each word, put back in single quotes, reads as itself.
void checkCommandLines(const ConfigValues& config)
{
    for (const QString* line : {&config.powerOffCommand, &config.eventCommand}) {
        const CommandWords split = SplitCommandLine(*line);
        if (!split.error.isEmpty()) {
            FUZZ_CHECK(split.words.isEmpty(), "a line that cannot be read still gives words");
            continue;
        }
        QStringList quoted;
        for (QString word : split.words)
            quoted << QLatin1Char('\'') + word.replace(QLatin1String("'"), QLatin1String("'\\''")) +
                          QLatin1Char('\'');
        const CommandWords again = SplitCommandLine(quoted.join(QLatin1Char(' ')));
        FUZZ_CHECK(again.error.isEmpty() && again.words == split.words, "the words of '%s' do not read back",
                   qPrintable(shown(*line)));
    }
}

// The warning about secrets is one line, or none for a file others cannot read.
void checkSecretsWarning()
{
    const std::optional<QString> warning = SecretsWarning(iniPath());
    if (warning)
        FUZZ_CHECK(!warning->contains(u'\n') && warning->contains(QStringLiteral("chmod 600")),
                   "warning '%s'", qPrintable(shown(*warning)));
}

// Listen takes full addresses and host names only: a word of digits and dots
// serves only when it is the address exactly as it is written back.
void checkListen(const NetworkSettings& network)
{
    const HostResolver resolve = [](const QString&) -> std::variant<QList<QHostAddress>, QString> {
        return QList<QHostAddress>{QHostAddress::LocalHost};
    };
    const std::variant<ServerSettings, QString> checked = CheckedServerSettings(network, resolve);
    if (const QString* problem = std::get_if<QString>(&checked)) {
        FUZZ_CHECK(!problem->contains(u'\n') && !problem->contains(u'\r'), "problem '%s' spans lines",
                   qPrintable(shown(*problem)));
        return;
    }
    const ServerSettings& settings = std::get<ServerSettings>(checked);
    FUZZ_CHECK(!settings.addresses.isEmpty(), "serves on no address");
    for (const QHostAddress& address : settings.addresses) FUZZ_CHECK(!address.isNull(), "a null address");
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    for (const QString& word : network.listen.split(separators, Qt::SkipEmptyParts)) {
        if (!numeric.match(word).hasMatch()) continue;
        FUZZ_CHECK(QHostAddress(word).toString() == word, "shorthand '%s' was served",
                   qPrintable(shown(word)));
    }
}

// Saving what was read and reading again gives the same settings. Only a
// text with a line break inside could not be saved: the writer refuses
// values that span lines.
void checkConfigRoundTrip(const ConfigValues& config, const std::vector<ConfigProblem>& problems)
{
    bool refused = false;
    try {
        ConfigWrite(iniPath(), config, problems);
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    const TProgramSettings& s = config.settings;
    auto lineBreak = [](const QString& text) { return text.contains(u'\r') || text.contains(u'\n'); };
    const bool spansLines = lineBreak(s.Port) || lineBreak(s.EventFile) || lineBreak(s.StatusFile);
    FUZZ_CHECK(refused == spansLines, "ConfigWrite %s", refused ? "refused" : "did not refuse");
    if (refused) return;
    // The refused values stay as written, so they are refused again.
    std::vector<ConfigProblem> again;
    FUZZ_CHECK(ConfigRead(iniPath(), &again) == config, "settings change on a save and a read");
    const auto keys = [](const std::vector<ConfigProblem>& list) {
        QStringList out;
        for (const ConfigProblem& p : list) out << p.section + '/' + p.key;
        return out;
    };
    FUZZ_CHECK(keys(again) == keys(problems), "problems before a save '%s', after '%s'",
               qPrintable(shown(keys(problems).join(' '))), qPrintable(shown(keys(again).join(' '))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool defaultsChecked = [] {
        FUZZ_CHECK(ConfigRead(iniPath() + QStringLiteral(".missing")) == ConfigDefaults(),
                   "a missing file does not read as the defaults");
        return true;
    }();
    (void)defaultsChecked;

    ByteReader input(data, size);
    ByteReader request(input.until('\n'));
    const QString section = field(request.until('|'));
    const QString key = field(request.until('|'));
    const QString value = field(request.rest());
    const QByteArray file = input.rest();
    putFile(iniPath(), file);

    std::vector<ConfigProblem> problems;
    const ConfigValues config = ConfigRead(iniPath(), &problems);
    checkCommandLines(config);
    FUZZ_CHECK(ConfigRead(iniPath()) == config, "the problems change what is read");
    checkConfig(config);
    checkStrictKeys(config, problems);
    checkSecretsWarning();
    checkListen(config.network);

    const IniFile ini(iniPath());
    readChecked(ini, section, key);
    checkWrite(section, key, value, file);

    putFile(iniPath(), file);
    checkConfigRoundTrip(config, problems);
    return 0;
}
