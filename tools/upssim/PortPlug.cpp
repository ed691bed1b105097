/*
 * Keeps the pseudo-terminal and its optional link in step: plugIn() opens the port before linking
 * to it, and unplug() works in the opposite order.
 */
#include "PortPlug.h"

#include "PortLink.h"
#include "PtyPort.h"

bool PortPlug::plugIn(QString* error)
{
    if (m_port.isOpen()) return true;
    if (!m_port.open(m_baud, error)) return false;
    if (m_link && !m_link->pointTo(m_port.devicePath(), error)) {
        // A failed link undoes the open, so a false return leaves the cable unplugged and plugIn()
        // can be tried again.
        m_port.close();
        return false;
    }
    return true;
}

void PortPlug::unplug()
{
    if (m_link) m_link->remove();
    m_port.close();
}

bool PortPlug::pluggedIn() const { return m_port.isOpen(); }

QByteArray PortPlug::state() const
{
    return m_port.isOpen() ? m_port.portName().toLocal8Bit() : QByteArray("unplugged");
}

QByteArray PortPlug::note() const
{
    if (!m_port.isOpen()) return "port unplugged";
    const QByteArray note = "port " + m_port.portName().toLocal8Bit();
    // The program must be pointed at the new name by hand: nothing follows the port.
    return m_link ? note : note + " (a new port; no --link follows it)";
}
