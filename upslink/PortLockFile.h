#pragma once

#include <QString>

#include <optional>

// The lock file that QSerialPort takes before it opens a device: "LCK.." and
// the device path without "/dev/", slashes made "_", in the first lock folder
// that holds it or can take it (on Debian /var/lock, which is /run/lock).
//
// Qt 6.4 judges a lock by its QLockFile rules, which fit foreign locks badly:
// a plain UUCP lock ("      1234") of a running program is taken from it at
// once, since the lock names no program that matches; a lock of another
// format ("  1234 minicom root") keeps the port closed for 30 s after its
// holder ended, and any lock older than 30 s is taken whether its holder runs
// or not. A stale lock of another user cannot be removed at all. So the line
// reads the lock itself before Qt does: a running holder keeps the port, a
// holder that has ended does not.
class PortLockFile {
public:
    explicit PortLockFile(const QString& devicePath);
    // The lock for the device in the given folder, whether it exists or not.
    PortLockFile(const QString& devicePath, const QString& folder);

    // Empty when no lock folder can be used (Qt then refuses to open).
    QString path() const { return m_path; }

    struct Holder {
        qint64 pid = 0; // 0: the file names no process
        bool running = false;
        QString program; // the running process's name, when the system tells it
    };
    // The process the lock names; nullopt when there is no lock file.
    std::optional<Holder> holder() const;

    // The user owning the lock file, by name where there is one.
    QString ownerName() const;

    // Removes the lock when it still names the ended process pid. On failure
    // *error is the system's errno (EACCES/EPERM: another user's file).
    bool removeStale(qint64 pid, int* error) const;

private:
    QString m_path;
};
