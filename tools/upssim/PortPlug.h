#pragma once

#include <QByteArray>
#include <QString>

class PortLink;
class PtyPort;

// The simulated UPS's cable: unplugging closes the pseudo-terminal, so that the program's open
// port hangs up exactly as when a USB serial adapter is pulled out, and removes the --link (when
// there is one); plugging in opens a new pseudo-terminal and points the link at it.
class PortPlug {
public:
    PortPlug(PtyPort& port, int baud, PortLink* link) : m_port(port), m_baud(baud), m_link(link) {}

    bool plugIn(QString* error);
    void unplug();
    bool pluggedIn() const;

    // For the trace: "port pts/5", or what unplugging or a port without a link means.
    QByteArray note() const;
    // For the status line: "pts/5" or "unplugged".
    QByteArray state() const;

private:
    PtyPort& m_port;
    int m_baud;
    PortLink* m_link;
};
