#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A dbus-daemon of the test's own, with no service files: nothing on it can
// be started on demand, so only what a test registers answers. Ended with
// SIGTERM when the test ends.
class PrivateBus {
public:
    // Empty when it runs, else why not.
    QString start();
    ~PrivateBus();

    QString address() const { return m_address; }
    QString unusedAddress() const { return "unix:path=" + m_dir.filePath("nobody-listens"); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
