/*
 * Runs the sequences of the settings page over the command link: reading, saving, delayed commands
 * and self-tests. The public entry points hand their work to runExclusive, which records the task
 * in m_running, holds the line and turns exceptions into an error box. The work itself reaches the
 * UPS through query, send and unlock, or through SelfTest. Because waiting for replies pumps
 * messages, an entry point can be called while another is still on the stack; m_running and
 * m_readPending decide what becomes of such a call.
 */
#include "upsconfig/UpsConfigurator.h"

#include "platform/NumberFormat.h"
#include "upsconfig/SettingsArithmetic.h"
#include "upsconfig/UpsConfigView.h"
#include "upslink/CStrToInt.h"
#include "upslink/CommandLink.h"
#include "upslink/UpsCommands.h"

#include <QScopedValueRollback>

#include <exception>

namespace {

constexpr qsizetype kModemNumberKept = 50;
constexpr int kVersionQueries = 2;
const QString kOn = QStringLiteral("1");
const QString kOff = QStringLiteral("2");
const QString kOutputMode = QStringLiteral("1");
const QString kSystemMode = QStringLiteral("2");

} // namespace

// The link and the view are kept as references, here and in m_test, so both must outlive this
// object.
UpsConfigurator::UpsConfigurator(CommandLink& link, Hooks hooks, UpsConfigView& view)
    : m_link(link), m_hooks(std::move(hooks)), m_view(view), m_test(link, view)
{
}

void UpsConfigurator::holdLine(bool held)
{
    if (m_hooks.holdLine) m_hooks.holdLine(held);
}

// Call only from work inside runExclusive: the line is taken again whatever the answer, and
// runExclusive is what finally lets it go.
bool UpsConfigurator::confirm(const QString& question)
{
    // The polls go on while the question box is open.
    holdLine(false);
    const bool yes = m_view.Confirm(question);
    holdLine(true);
    return yes;
}

QString UpsConfigurator::query(QLatin1String name) { return m_link.QueryUPS(name, false); }

// The same link call as query but with true as its second argument; the reply is dropped.
void UpsConfigurator::send(const QString& command) { m_link.QueryUPS(command, true); }

// The code is appended straight to the command name; without a hook the bare command goes out.
void UpsConfigurator::unlock()
{
    send(QString(Cmd::Unlock) + (m_hooks.unlockCode ? m_hooks.unlockCode() : QString()));
}

// Runs work to its end before returning, or does nothing when a task is already running.
void UpsConfigurator::runExclusive(UpsTask task, const std::function<void()>& work)
{
    if (m_running != UpsTask::None) return;
    {
        // Set back to None at the end of this block, before the view is told and before a pending
        // read starts, which the check above would otherwise refuse.
        const QScopedValueRollback running(m_running, task);
        m_view.ShowUpsBusy(task);
        holdLine(true);
        // Caught here so that an exception from work still reaches holdLine(false) and the return
        // to the idle state.
        try {
            work();
        } catch (const std::exception& e) {
            m_view.ReportError(QString::fromUtf8(e.what()));
        }
        holdLine(false);
    }
    m_view.ShowUpsBusy(UpsTask::None);
    // The flag is cleared first, so a read requested while this one runs sets it again and is
    // served by the nested call. Once the link is released, nothing more is started.
    if (m_readPending && !m_link.Released()) {
        m_readPending = false;
        runExclusive(UpsTask::Read, [this] { readSettings(); });
    }
}

// --- page read ---------------------------------------------------------------

void UpsConfigurator::readSettingsPage()
{
    if (m_running != UpsTask::None) {
        // The page shows what the UPS reports once the running sequence is over.
        m_readPending = true;
        return;
    }
    runExclusive(UpsTask::Read, [this] { readSettings(); });
}

void UpsConfigurator::readSettings()
{
    // This read also answers any request made up to now, so a save that ends in a read is not
    // followed by a second one.
    m_readPending = false;
    m_view.AppendLogLine(kReadingLine);
    for (int i = 0; i < kVersionQueries; ++i) query(Cmd::ProtocolVersion);
    // The fields are filled one by one while messages are pumped, so Settings() can show a mix of
    // old and new values until the last is stored.
    m_settings.NominalFrequency = cStrToInt(query(Cmd::NominalFrequency));
    m_settings.NominalVoltage = cStrToInt(query(Cmd::NominalVoltage));
    m_settings.BuzzerMode = cStrToInt(query(Cmd::Buzzer));
    m_settings.BatteryCapacity = cStrToInt(query(Cmd::BatteryCapacity));
    m_settings.ModemNumber = query(Cmd::ModemNumber).left(kModemNumberKept);
    unlock();
    m_settings.OptionFlags = cStrToInt(query(Cmd::OptionFlags));
    // After the program's end the replies are empty: nothing left to show.
    if (m_link.Released()) return;
    UpsSettingsShown shown = ShownSettings(m_settings);
    // Shown before the remaining five queries, so the page need not wait for them; rest is still
    // unset here.
    m_view.ShowUpsSettings(shown);

    UpsSettingsShown::Rest rest;
    rest.receptacleCount = query(Cmd::ReceptacleCount);
    // Only "1" counts as on; "2" and an empty reply both show as off.
    rest.receptaclesEnabled = query(Cmd::ReceptaclesEnabled) == kOn;
    rest.autoRestart = query(Cmd::AutoRestart) == kOn;
    rest.shutdownOutput = query(Cmd::ShutdownMode) == kOutputMode;
    rest.shutdownDelay = query(Cmd::ShutdownDelay);
    if (m_link.Released()) return;
    shown.rest = rest;
    m_view.ShowUpsSettings(shown);
}

// --- save --------------------------------------------------------------------

void UpsConfigurator::saveUpsSettings(const UpsSettingsEdits& edits)
{
    // Busy from the question on: a second click while the box is open must
    // not send the settings twice.
    runExclusive(UpsTask::Save, [this, &edits] {
        // A No ends the save with no log line and no error.
        if (!confirm(kSaveQuestion)) return;
        try {
            writeSettings(edits);
        } catch (const std::exception& e) {
            // Logged here, then rethrown so that runExclusive also shows the message in the error
            // box.
            if (m_hooks.logEvent) m_hooks.logEvent(kSaveFailedLine.arg(QString::fromUtf8(e.what())));
            throw;
        }
        // After the program's end nothing was sent.
        if (!m_link.Released() && m_hooks.logEvent) m_hooks.logEvent(kSavedLine);
    });
}

// Sends the edits in a fixed order and reads everything back at the end, so the page shows what
// the UPS took over.
void UpsConfigurator::writeSettings(const UpsSettingsEdits& edits)
{
    unlock();
    // The flags are read afresh rather than taken from m_settings, so bits without a box keep
    // their current state in the UPS.
    if (const std::optional<std::int32_t> flags =
            OptionFlagsToWrite(cStrToInt(query(Cmd::OptionFlags)), edits.noLoad, edits.bypass)) {
        unlock();
        send(QString(Cmd::OptionFlags) + QString::number(*flags));
    }
    // An index of -1, no selection, sends nothing and leaves the UPS value alone; index 1 sends
    // 230.
    if (edits.voltageIndex >= 0 && edits.voltageIndex < int(std::size(kVoltageItems)))
        send(QString(Cmd::NominalVoltage) + QString::number(kVoltageItems[edits.voltageIndex]));
    if (edits.frequencyIndex >= 0 && edits.frequencyIndex < int(std::size(kFrequencyItems)))
        send(QString(Cmd::NominalFrequency) + QString::number(kFrequencyItems[edits.frequencyIndex]));
    // The reverse of BuzzerIndexOf: index 1 sends mode 2.
    if (edits.buzzerIndex >= 0 && edits.buzzerIndex < kBuzzerItemCount)
        send(QString(Cmd::Buzzer) + QString::number(edits.buzzerIndex + 1));
    // Sent as typed, leading zeros and all.
    if (ModemNumberWritten(edits.modem)) send(QString(Cmd::ModemNumber) + edits.modem);
    if (m_link.Released()) return;

    // A text that is not a number ends the save here: what went before has
    // been sent, nothing after it is.
    const CapacityWrite capacity = CapacityToWrite(StrToFloat(edits.capacity, DecimalSeparator()));
    for (const QString& remark : capacity.remarks) m_view.AppendLogLine(remark);
    send(QString(Cmd::BatteryCapacity) + QString::number(capacity.tenths));
    send(QString(Cmd::ReceptaclesEnabled) + (edits.receptaclesEnabled ? kOn : kOff));
    send(QString(Cmd::AutoRestart) + (edits.autoRestart ? kOn : kOff));
    if (m_link.Released()) return;
    // Called directly, because readSettingsPage would find the save still running and only note a
    // pending read.
    readSettings();
}

// --- maintenance -------------------------------------------------------------

bool UpsConfigurator::delayRefused(const QString& text)
{
    if (SendableDelayText(text)) return false;
    m_view.ReportError(kUnsendableDelay);
    return true;
}

void UpsConfigurator::startUpDelayed(const QString& startUpDelay)
{
    // The running task is checked first, so a click in the middle of a sequence is ignored without
    // an error box about its text.
    if (m_running != UpsTask::None || delayRefused(startUpDelay)) return;
    runExclusive(UpsTask::StartUp, [&] { send(QString(Cmd::StartUpDelay) + startUpDelay); });
}

void UpsConfigurator::shutDownDelayed(bool output, const QString& shutDownDelay)
{
    // The text is checked before the question, so the user is not asked to confirm a delay that
    // cannot be sent.
    if (m_running != UpsTask::None || delayRefused(shutDownDelay)) return;
    runExclusive(UpsTask::ShutDown, [&] {
        if (!confirm(kShutDownQuestion)) return;
        send(QString(Cmd::ShutdownMode) + (output ? kOutputMode : kSystemMode));
        send(QString(Cmd::ShutdownDelay) + shutDownDelay);
    });
}

void UpsConfigurator::rebootDelayed(const QString& rebootDelay)
{
    if (m_running != UpsTask::None || delayRefused(rebootDelay)) return;
    runExclusive(UpsTask::Reboot, [&] {
        if (confirm(kRebootQuestion)) send(QString(Cmd::RebootDelay) + rebootDelay);
    });
}

void UpsConfigurator::runSystemTest() { runTest(UpsTask::SystemTest, SelfTest::kSystem); }

void UpsConfigurator::runBatteryTest() { runTest(UpsTask::BatteryTest, SelfTest::kBattery); }

void UpsConfigurator::runTest(UpsTask task, const SelfTest::Kind& kind)
{
    // The second press arrives while Run is still waiting further down the stack; Leave sets the
    // flag its loop checks. During any other task runExclusive ignores the press.
    if (m_running == task) {
        m_test.Leave();
        return;
    }
    runExclusive(task, [&] { m_test.Run(kind); });
}
