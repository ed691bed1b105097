#pragma once

#include <QString>

// A symbolic link that follows the simulated port from one pseudo-terminal to the next, as
// /dev/serial/by-id/... follows a USB adapter, so that a program configured with the link finds
// the port again after a replug. Pointed elsewhere only whole (a new link renamed over it), so
// a reader sees the old target or the new one. Removed while the cable is out, as udev removes
// an adapter's link: the pseudo-terminal number it named is free then, and the next one opened
// on the machine (another simulator's, say) would take it. Removed at the end if still ours.
class PortLink {
public:
    explicit PortLink(const QString& path) : m_path(path) {}
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    QString path() const { return m_path; }

    // Anything at the path that is not a symbolic link is left alone and is an error.
    bool pointTo(const QString& target, QString* error);
    // Removes the link if it still leads where we pointed it; a link put there since stays.
    void remove();

private:
    QString m_path;
    QString m_target; // what we last pointed it at
};
