/*
 * Lists the serial devices in a device folder, probes them one after another, and turns the
 * results into report lines and advice for the INI file. ports() gathers the names of a device
 * under its resolved path. probe() first makes the checks that need no open, and ask() opens the
 * line and queries it when none of them objects. The result travels as a PortReport, whose outcome
 * selects a text and whose details fill that text's place holders.
 */
#include "upslink/PortFinder.h"

#include "platform/ControlTrim.h"
#include "upslink/CommandLink.h"
#include "upslink/Identification.h"
#include "upslink/PortLockFile.h"
#include "upslink/PortProblem.h"
#include "upslink/QtSerialLine.h"
#include "upslink/UpsCommands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>

namespace {

using Outcome = PortReport::Outcome;

struct OutcomeText {
    Outcome outcome;
    const char* text;
};
// ReportText uses the row it finds without a further test, so a new Outcome needs a row here too.
// The place holders have to agree with the details given to Report: two for KavrinUps, one for
// InUse, none for NoAnswer.
constexpr std::array kOutcomeTexts{
    OutcomeText{Outcome::KavrinUps, "Kavrin UPS, protocol %1, model %2"},
    OutcomeText{Outcome::OtherAnswer, "answers, but not as a Kavrin UPS (version reply \"%1\")"},
    OutcomeText{Outcome::NoAnswer, "no answer"},
    OutcomeText{Outcome::InUse, "in use by process %1"},
    OutcomeText{Outcome::PermissionDenied, "permission denied (%1)"},
    OutcomeText{Outcome::OwnPort, "the port this program watches the UPS on, not probed (disconnect first)"},
    OutcomeText{Outcome::Console, "the system console, not probed"},
    OutcomeText{Outcome::OpenFailed, "cannot be opened: %1"},
};

// The kinds of kernel entry, in the order they are listed.
const QStringList kKernelKinds{QStringLiteral("ttyUSB"), QStringLiteral("ttyACM"), QStringLiteral("ttyS")};
// Ends in a slash because it is also put straight in front of a link's name to form a stable name.
constexpr QLatin1String kById{"serial/by-id/"};
// What a Port setting holds at most.
constexpr int kPortSettingLength = 10;
// The longest part of a stranger's version reply worth showing.
constexpr int kShownReplyLength = 40;
// A query goes out only while its whole reply wait fits in the port's budget.
constexpr int kReplyWaitMs = CommandLink::kRxTimeoutIntervalMs * CommandLink::kReplyTicks;

const QRegularExpression& KernelEntry()
{
    // Built on first use and then shared. The anchors make the whole name count: "ttyS0" gives
    // kind "ttyS" and number "0", while "ttySAC0" does not match.
    static const QRegularExpression entry(QStringLiteral("^(ttyUSB|ttyACM|ttyS)([0-9]+)$"));
    return entry;
}

// "ttyUSB10" after "ttyUSB9", and every ttyUSB before the first ttyACM.
bool KernelOrder(const QString& a, const QString& b)
{
    // The key is the kind's place in kKernelKinds, then the number: "ttyUSB10" gives (0, 10),
    // "ttyACM2" gives (1, 2). Both names must match KernelEntry, which the filter in ports() sees
    // to. A number too large for 64 bits converts to 0 and sorts first in its kind.
    const auto key = [](const QString& name) {
        const auto match = KernelEntry().match(name);
        return std::make_pair(kKernelKinds.indexOf(match.captured(1)), match.captured(2).toLongLong());
    };
    return key(a) < key(b);
}

bool IsCharacterDevice(const QString& path)
{
    // stat follows links, so a link to a character device counts as well. A path that cannot be
    // examined counts as no device.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

QString ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Kernel files of this sort end in a newline; untrimmed, the type could not equal "0" in
    // HasUartBehind.
    return QString::fromLocal8Bit(file.read(256)).trimmed();
}

// The 8250 driver makes ttyS0 to ttyS31 whether a UART is there or not; an
// empty place says port type 0.
bool HasUartBehind(const QString& terminals, const QString& name)
{
    const QString folder = terminals + QLatin1Char('/') + name;
    if (!QFileInfo::exists(folder + QLatin1String("/device"))) return false;
    const QString type = ReadSmallFile(folder + QLatin1String("/type"));
    // A missing or unreadable type file reads as empty text, which is not "0", so the port stays
    // in the list.
    return type != QLatin1String("0");
}

// The device path that a lock file for this name belongs to.
QString LockDeviceFor(const QString& name)
{
    // A name is a full path already when ports() found no kernel entry for a device outside /dev.
    return name.startsWith(QLatin1Char('/')) ? name : QLatin1String("/dev/") + name;
}

QString ShortAccessReason(const QString& device)
{
    using Block = PortProblem::Access::Block;
    const std::optional<PortProblem::Access> access = PortProblem::accessOf(device);
    if (!access) return QStringLiteral("the device cannot be looked at");
    // Mode leaves the switch for the general text below. Without a default label, compilers can
    // warn when Block gains a value that is not handled here.
    switch (access->block) {
    case Block::NotInGroup:
        return QStringLiteral("join group %1").arg(access->group);
    case Block::LoggedInBeforeJoining:
        return QStringLiteral("log in again to use group %1").arg(access->group);
    case Block::OwnerOnly:
        return QStringLiteral("only its owner %1 may open it").arg(access->owner);
    case Block::Mode:
        break;
    }
    return QStringLiteral("mode %1, owner %2, group %3").arg(access->mode, access->owner, access->group);
}

PortReport Report(const FoundPort& port, Outcome outcome, QStringList details = {})
{
    return PortReport{port, outcome, std::move(details)};
}

} // namespace

QString ReportText(const PortReport& report)
{
    const auto* row = std::find_if(kOutcomeTexts.begin(), kOutcomeTexts.end(),
                                   [&](const OutcomeText& t) { return t.outcome == report.outcome; });
    const QString text = QString::fromLatin1(row->text);
    // In one pass: a "%1" in what the device said is no place holder.
    const QStringList& d = report.details;
    // Two details need the two-argument arg. Chained calls would go wrong on a version reply of
    // "%2": the first gives "protocol %2, model %2", and the second would then put the model in
    // both places.
    switch (d.size()) {
    case 0:
        return text;
    case 1:
        return text.arg(d[0]);
    default:
        return text.arg(d[0], d[1]);
    }
}

QString ReportLine(const PortReport& report, const QString& deviceFolder)
{
    const FoundPort& port = report.port;
    const auto inFolder = [&](const QString& name) {
        return name.startsWith(QLatin1Char('/')) ? name : deviceFolder + QLatin1Char('/') + name;
    };
    const auto byId = std::find_if(port.stableNames.begin(), port.stableNames.end(),
                                   [](const QString& name) { return name.startsWith(kById); });
    // With a by-id link the line starts like "/dev/serial/by-id/usb-x (ttyUSB0)", otherwise like
    // "/dev/ttyUSB0".
    const QString shown = byId == port.stableNames.end()
                              ? inFolder(port.kernelName)
                              : QStringLiteral("%1 (%2)").arg(inFolder(*byId), port.kernelName);
    return shown + QLatin1String(": ") + ReportText(report);
}

QString PortSettingFor(const FoundPort& port)
{
    // A stable name that fits wins even over a shorter kernel name, and the first of equally short
    // ones is kept. The by-id prefix alone has 13 characters, so those links never fit and the
    // choice falls to a name such as "ups" or to the kernel name.
    QString best;
    for (const QString& name : port.stableNames)
        if (name.size() <= kPortSettingLength && (best.isEmpty() || name.size() < best.size())) best = name;
    if (best.isEmpty() && port.kernelName.size() <= kPortSettingLength) best = port.kernelName;
    return best;
}

std::optional<PortChoice> ChoosePort(const QList<PortReport>& reports)
{
    const auto first = std::find_if(reports.begin(), reports.end(),
                                    [](const PortReport& r) { return r.outcome == Outcome::KavrinUps; });
    if (first == reports.end()) return std::nullopt;
    const FoundPort& port = first->port;
    // The note stays empty when the name is a stable one or a ttyS port.
    PortChoice choice{PortSettingFor(port), {}};
    if (choice.port.isEmpty())
        choice.note = QStringLiteral("No name of %1 fits the 10 characters of Port: give it a short one "
                                     "with a udev rule (README, \"Finding the UPS\").")
                          .arg(port.devicePath);
    else if (!port.stableNames.contains(choice.port) && !choice.port.startsWith(QLatin1String("ttyS")))
        // Built-in ports keep their names; adapters are numbered as they come.
        choice.note = QStringLiteral("%1 is the kernel's name for the adapter: it may change with the order "
                                     "in which adapters are plugged in. A udev rule giving it a short name "
                                     "of its own keeps it (README, \"Finding the UPS\").")
                          .arg(choice.port);
    return choice;
}

QStringList IniAdvice(const QList<PortReport>& reports)
{
    const std::optional<PortChoice> choice = ChoosePort(reports);
    if (!choice) return {QStringLiteral("No Kavrin UPS answered.")};
    QStringList lines;
    if (!choice->port.isEmpty())
        lines << QStringLiteral("Put this in KavrinUPS.ini:") << QStringLiteral("[COMM]")
              << QStringLiteral("Port=") + choice->port;
    if (!choice->note.isEmpty()) lines << choice->note;
    const auto answered = std::count_if(reports.begin(), reports.end(),
                                        [](const PortReport& r) { return r.outcome == Outcome::KavrinUps; });
    if (answered > 1) lines << QStringLiteral("%1 Kavrin UPSes answered; this is the first.").arg(answered);
    return lines;
}

PortFinder::PortFinder(std::uint16_t charDelayUs, std::uint16_t extraDelayMs, PortPlaces places)
    : m_places(std::move(places)), m_charDelay(charDelayUs), m_extraDelay(extraDelayMs)
{
}

QList<FoundPort> PortFinder::ports() const
{
    const QDir devices(m_places.devices);
    // System is needed because device files are neither regular files nor folders, and QDir leaves
    // them out without it.
    const QDir::Filters entries = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    std::map<QString, FoundPort> byDevice; // by the resolved device path
    QStringList order;                     // resolved paths, in listing order
    const auto found = [&](const QString& path) -> FoundPort* {
        // A dangling link resolves to an empty path and drops out here. For the rest the resolved
        // path is the one key, so a device reached by a second name gets no second entry in the
        // order.
        const QString device = QFileInfo(path).canonicalFilePath();
        if (device.isEmpty() || !IsCharacterDevice(device)) return nullptr;
        auto [at, fresh] = byDevice.try_emplace(device);
        if (fresh) {
            at->second.devicePath = device;
            order << device;
        }
        return &at->second;
    };

    // The by-id links first: they name the adapter, whatever its number.
    const QDir byId(devices.filePath(kById));
    for (const QString& name : byId.entryList(entries, QDir::Name))
        if (FoundPort* port = found(byId.filePath(name))) port->stableNames << kById + name;

    QStringList kernel = devices.entryList(entries).filter(KernelEntry());
    std::sort(kernel.begin(), kernel.end(), KernelOrder);
    for (const QString& name : kernel) {
        if (name.startsWith(QLatin1String("ttyS")) && !HasUartBehind(m_places.terminals, name)) continue;
        FoundPort* port = found(devices.filePath(name));
        // The first kernel name is kept. If ttyS5 is a link to ttyUSB0, both lead to one device,
        // and ttyUSB0 sorts earlier and stays its name.
        if (port && port->kernelName.isEmpty()) port->kernelName = name;
    }

    // Names the user's udev rules gave ("ups"), for the setting. Links into
    // /proc (stdin, fd) name whatever the finder itself has open.
    for (const QString& name : devices.entryList(entries, QDir::Name)) {
        const QFileInfo link(devices.filePath(name));
        if (!link.isSymLink() || KernelEntry().match(name).hasMatch() ||
            link.symLinkTarget().startsWith(QLatin1String("/proc/")))
            continue;
        // Looks up without inserting: a link to a disk or another unlisted device must not add a
        // port.
        const auto port = byDevice.find(link.canonicalFilePath());
        if (port != byDevice.end()) port->second.stableNames << name;
    }

    QList<FoundPort> ports;
    for (const QString& device : order) {
        FoundPort port = byDevice.at(device);
        // Happens when a device was reached through by-id links alone. "/dev/ttyXR0" becomes
        // "ttyXR0"; a path outside /dev stays whole, and its leading slash tells LockDeviceFor and
        // ReportLine not to put a folder in front.
        if (port.kernelName.isEmpty())
            port.kernelName = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
        ports << port;
    }
    return ports;
}

std::optional<PortReport> PortFinder::reasonNotToProbe(const FoundPort& port) const
{
    // Both sides are resolved paths, so the own port may be set by any of its links. If that
    // device is gone, its path resolves to empty and matches no listed port.
    if (!m_ownPort.isEmpty() && QFileInfo(m_ownPort).canonicalFilePath() == port.devicePath)
        return Report(port, Outcome::OwnPort);

    // The file holds names separated by spaces. When it cannot be read, the split leaves one empty
    // entry, which equals no device name.
    const QStringList consoles =
        ReadSmallFile(m_places.terminals + QLatin1String("/console/active")).split(QLatin1Char(' '));
    const QString kernelFile = QFileInfo(port.kernelName).fileName();
    if (consoles.contains(kernelFile) || consoles.contains(QFileInfo(port.devicePath).fileName()))
        return Report(port, Outcome::Console);

    // Another program may have locked the port under any of its names.
    QStringList names = QStringList{port.kernelName} + port.stableNames;
    // Often repeats the kernel name, at the cost of a second look at the same lock. It matters
    // when the kernel entry is itself a link to a device of another name.
    names << (port.devicePath.startsWith(QLatin1String("/dev/")) ? port.devicePath.mid(5) : port.devicePath);
    for (const QString& name : names) {
        const QString device = LockDeviceFor(name);
        const PortLockFile lock =
            m_places.locks.isEmpty() ? PortLockFile(device) : PortLockFile(device, m_places.locks);
        const auto holder = lock.holder();
        // A lock left by a process that has ended does not count, and the remaining names are
        // still checked.
        if (!holder || !holder->running) continue;
        const QString process = holder->program.isEmpty()
                                    ? QString::number(holder->pid)
                                    : QStringLiteral("%1 (%2)").arg(holder->pid).arg(holder->program);
        return Report(port, Outcome::InUse, {process});
    }

    const QByteArray path = QFile::encodeName(port.devicePath);
    // eaccess tests with the effective user and group, as an open does, where access would take
    // the real ones. Other errors, such as a device just unplugged, are left for the open in ask()
    // to meet.
    if (::eaccess(path.constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
        return Report(port, Outcome::PermissionDenied, {ShortAccessReason(port.devicePath)});
    return std::nullopt;
}

PortReport PortFinder::probe(const FoundPort& port) const
{
    if (std::optional<PortReport> reason = reasonNotToProbe(port)) return *reason;
    return ask(port);
}

PortReport PortFinder::ask(const FoundPort& port) const
{
    // Started before the open, so that the time the open takes counts against the port's budget.
    QElapsedTimer clock;
    clock.start();
    QtSerialLine line;
    line.setDelays(m_charDelay, m_extraDelay);
    line.setCommPort(port.devicePath);
    line.setActive(true);
    if (!line.Active()) return Report(port, Outcome::OpenFailed, {line.OpenProblem()});

    // Declared after the line it refers to, so it is destroyed before it.
    CommandLink link(line);
    // The reply wait is 200 x 6 = 1200 ms, so a query may start up to 800 ms into the 2000 ms
    // budget. A silent port spends at least 1000 ms on its first query and gets no second one.
    const auto timeForAQuery = [&clock] { return clock.elapsed() + kReplyWaitMs <= kPortBudgetMs; };
    // As in the handshake: what the line held before the open may come first.
    QString version;
    // Stops at the first acceptable reply, where ReadProtocolVersion goes through all its queries
    // and keeps the last.
    for (int i = 0; i < kVersionQueries && timeForAQuery() && !ProtocolAccepted(version); ++i)
        version = BlankControls(link.QueryUPS(Cmd::ProtocolVersion, false));
    QString model;
    const bool accepted = ProtocolAccepted(version);
    // With too little time left the model stays empty, and the report says "not told".
    if (accepted && timeForAQuery()) model = ReadIdentityText(link, Cmd::ModelName);
    link.Release();
    line.setActive(false);

    return AnsweredReport(port, version, model);
}

PortReport AnsweredReport(const FoundPort& port, const QString& version, const QString& model)
{
    // The version alone decides; a missing model does not turn a UPS into another device.
    if (ProtocolAccepted(version))
        return Report(port, Outcome::KavrinUps, {version, model.isEmpty() ? QStringLiteral("not told") : model});
    if (!version.isEmpty()) return Report(port, Outcome::OtherAnswer, {version.left(kShownReplyLength)});
    return Report(port, Outcome::NoAnswer);
}

QList<PortReport> PortFinder::findAll(const std::function<void(const PortReport&)>& reported) const
{
    QList<PortReport> reports;
    // The list is made once, before the first probe, so an adapter plugged in during the search is
    // not seen.
    for (const FoundPort& port : ports()) {
        reports << probe(port);
        // The callback runs before the next port is probed, so a slow one holds up the search. The
        // test is needed because calling an empty std::function throws.
        if (reported) reported(reports.last());
    }
    return reports;
}
