/*
 * Runs a D-Bus daemon of its own for a test. start() writes a configuration into a temporary
 * folder, launches dbus-daemon with it and keeps the address the daemon prints; it returns an
 * empty string on success and the reason otherwise. The destructor ends the daemon, so the bus
 * lasts no longer than the object.
 */
#include "support/PrivateBus.h"

#include "support/WaitFor.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// start() replaces @DIR@ with the temporary folder, which gives each bus its own socket.
constexpr auto kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@DIR@/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

bool WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

QString PrivateBus::start()
{
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) return "dbus-daemon not found (Debian package dbus-daemon)";
    if (!m_dir.isValid()) return "no temporary folder";
    const QString config = m_dir.filePath("bus.conf");
    if (!WriteFile(config, QByteArray(kBusConfig).replace("@DIR@", m_dir.path().toUtf8())))
        return "cannot write " + config;
    m_daemon.setStandardInputFile(QProcess::nullDevice());
    // With --nofork the daemon stays the direct child, so m_daemon's state and terminate() apply
    // to the daemon itself.
    m_daemon.start(daemon, {"--config-file=" + config, "--print-address", "--nofork", "--nopidfile"});
    // Also ends when the process exits early; the line read below is then empty and its error
    // output becomes the reason.
    if (!WaitFor([&] { return m_daemon.canReadLine() || m_daemon.state() == QProcess::NotRunning; }))
        return "dbus-daemon printed no address";
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    if (m_address.isEmpty())
        return "dbus-daemon did not start: " + QString::fromLocal8Bit(m_daemon.readAllStandardError());
    return {};
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.terminate();
    if (!WaitFor([&] { return m_daemon.state() == QProcess::NotRunning; })) {
        ADD_FAILURE() << "dbus-daemon ignored SIGTERM";
        m_daemon.kill();
        m_daemon.waitForFinished(1000);
    }
}
