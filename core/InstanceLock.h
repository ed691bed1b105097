#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <optional>
#include <sys/types.h>

class QLocalSocket;

// One running program per configuration folder: the desktop program and the
// daemon for one folder would share its files and its serial port. The first
// start holds a lock file in the folder and listens on a local socket named
// after the folder; a later start for the same folder asks it to show its
// window and ends. A lock left by a program that was killed is taken over.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Acquired, HandedOver, Failed };

    explicit InstanceLock(const QString& folder, QObject* parent = nullptr);
    // Stops listening and releases the lock: nothing is left in the folder.
    ~InstanceLock() override;

    // Takes the folder for this program, or hands over to the one that holds
    // it. `message` gets the line for the user (without the program's name):
    // who runs for the folder and what it did, why the folder cannot be had,
    // or, with Acquired, a warning that a later start could not reach this one.
    Outcome Acquire(QString* message);

    static QString LockFilePath(const QString& folder);
    // The local server's name: short, since socket paths have a length limit,
    // and the same for every path that leads to the folder. A path in
    // $XDG_RUNTIME_DIR when that is set, else a name in the temporary folder.
    static QString ServerName(const QString& folder);
    // The user at the other end of a local socket.
    static std::optional<uid_t> PeerUser(qintptr socketDescriptor);

    static constexpr const char* kLockFileName = ".KavrinUPS.lock";
    // A later start waits this long for the running one, so it cannot hang on
    // a program that is stuck or just ending.
    static constexpr int kWaitMs = 2000;

signals:
    // A later start for the same folder asked for the main window.
    void activationRequested();

private:
    void listen(QString* message);
    QString listenFailure(const QString& name) const;
    void serve(QLocalSocket* socket);
    Outcome handOver(QLocalSocket& socket, int remainingMs, QString* message);
    // "for <folder> (process <pid>)", as the lock file names its holder.
    QString holder();

    QString m_folder;
    QLockFile m_lock;
    // After the lock: it is destroyed first, so the socket is gone before the lock.
    QLocalServer m_server;
};
