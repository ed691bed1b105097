#pragma once

#include <QString>

// A symbolic link that follows the simulated port from one pseudo-terminal to the next, as
// /dev/serial/by-id/... follows a USB adapter, so that a program configured with the link finds
// the port again after a replug. Only ever replaced whole (a new link renamed over it): a reader
// sees the old target or the new one, never no link. Removed at the end if it is still ours.
class PortLink {
public:
    explicit PortLink(const QString& path) : m_path(path) {}
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    QString path() const { return m_path; }

    // Anything at the path that is not a symbolic link is left alone and is an error.
    bool pointTo(const QString& target, QString* error);

private:
    QString m_path;
    QString m_target; // what we last pointed it at
};
