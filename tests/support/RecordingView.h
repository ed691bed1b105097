/*
 * Turns the signals of a Monitor, and of a program that owns one, into plain strings a test can
 * compare. Each connected lambda appends a prefixed entry to one shared list, which keeps the
 * order across different signals; errors go to a list of their own. Watching a program first
 * watches its monitor, then sets a flag that mutes the monitor's own pane, page and error entries,
 * since the program passes those on itself. A further watch call adds connections and replaces
 * none.
 */
#pragma once

#include "monitoring/Monitor.h"
#include "upsstate/ModelClass.h"

#include <QObject>
#include <QStringList>

// Records what the program and its monitor signal, in order, the way a front
// end would see it.
class RecordingView {
public:
    QStringList calls;
    // Kept apart from calls, so an error's place among the other signals is not recorded.
    QStringList errors;
    // The latest status text only; earlier ones remain in calls as "status:" entries.
    QString status;

    RecordingView() = default;
    // Watching the monitor from the start, for fixtures that declare it first.
    explicit RecordingView(const Monitor& monitor) { watch(monitor); }

    void watch(const Monitor& monitor)
    {
        QObject::connect(&monitor, &Monitor::statusText, &m_context, [this](const QString& text) {
            status = text;
            calls << "status:" + text;
        });
        QObject::connect(&monitor, &Monitor::eventText, &m_context,
                         [this](const QString& text) { calls << "event:" + text; });
        QObject::connect(
            &monitor, &Monitor::powerNotice, &m_context,
            [this](PowerNotice, const QString& title, const QString& text) { calls << "notice:" + title + ": " + text; });
        QObject::connect(&monitor, &Monitor::txEcho, &m_context,
                         [this](const QString& text) { calls << "tx:" + text; });
        QObject::connect(&monitor, &Monitor::rxEcho, &m_context,
                         [this](const QString& text) { calls << "rx:" + text; });
        // One signal leaves two entries: the model name, then the nominal power that RatingOf
        // gives for its class.
        QObject::connect(&monitor, &Monitor::identityRead, &m_context, [this](const TUpsIdentity& id) {
            calls << "identity:" + id.Model;
            calls << QStringLiteral("fit:%1").arg(RatingOf(id.ModelClass).NominalPower);
        });
        QObject::connect(&monitor, &Monitor::readingsPolled, &m_context, [this] { calls << "polled"; });
        QObject::connect(&monitor, &Monitor::balloonShown, &m_context,
                         [this](const QString&, const QString& text, int) { calls << "balloon:" + text; });
        QObject::connect(&monitor, &Monitor::balloonHidden, &m_context, [this] { calls << "hideBalloon"; });
        QObject::connect(&monitor, &Monitor::started, &m_context, [this] { calls << "restoreWindows"; });
        QObject::connect(&monitor, &Monitor::countdownProgress, &m_context,
                         [this](int position, int maximum) {
                             calls << QStringLiteral("progress:%1/%2").arg(position).arg(maximum);
                         });
        QObject::connect(&monitor, &Monitor::answeringChanged, &m_context,
                         [this](bool answering) { calls << (answering ? "answering" : "silent"); });
        // The three lambdas below read the flag when a signal arrives, not when they are
        // connected, so the program overload can still change it after this call.
        m_watchingProgram = false;
        QObject::connect(&monitor, &Monitor::paneLine, &m_context, [this](const QString& line) {
            if (!m_watchingProgram) calls << "pane:" + line;
        });
        QObject::connect(&monitor, &Monitor::pageWanted, &m_context, [this](Page page) {
            if (!m_watchingProgram) calls << QStringLiteral("page:%1").arg(int(page));
        });
        QObject::connect(&monitor, &Monitor::errorReported, &m_context, [this](const QString& text) {
            if (!m_watchingProgram) errors << text;
        });
    }

    // The program's own signals carry the monitor's pane lines, pages and
    // errors along with its own. A template, so that the monitor's tests need
    // not link the program.
    template <typename ProgramT>
    void watch(const ProgramT& program)
    {
        // Must come before the flag is set, because the monitor overload clears it. In the other
        // order a pane line passed on by the program would be recorded twice.
        watch(program.monitor());
        m_watchingProgram = true;
        QObject::connect(&program, &ProgramT::paneLine, &m_context,
                         [this](const QString& line) { calls << "pane:" + line; });
        QObject::connect(&program, &ProgramT::pageWanted, &m_context,
                         [this](Page page) { calls << QStringLiteral("page:%1").arg(int(page)); });
        QObject::connect(&program, &ProgramT::errorReported, &m_context,
                         [this](const QString& text) { errors << text; });
        QObject::connect(&program, &ProgramT::settingsRead, &m_context,
                         [this](const auto& config) { calls << "settings:" + config.settings.Port; });
    }

    // Matches whole entries, prefix included: "pane:" alone does not count a pane line that has
    // text.
    int count(const QString& call) const { return calls.count(call); }

private:
    // Receiver of all the connections. Declared after the lists, it is destroyed before them and
    // so ends the connections while the lists still exist.
    QObject m_context;
    bool m_watchingProgram = false;
};
