#pragma once

#include "upslink/PortFinder.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

struct ProgramFolders;
class Program;

// `kavrinupsd --find`: each serial port with what answers on it, on
// standard output as it is known, then the line for KavrinUPS.ini, with the
// serial delays of the INI file in `folders`. Returns the exit status: 0
// when a UPS answered, 1 when none did.
int PrintUpsSearch(const ProgramFolders& folders);

// The desktop's "Find UPS": the search on a thread of its own, so the
// windows and the monitor go on meanwhile. It never probes the port the
// program has open to the UPS (it says so), and uses the program's serial
// delays.
class UpsSearch : public QObject {
    Q_OBJECT
public:
    explicit UpsSearch(Program& program, QObject* parent = nullptr);
    // Waits for a running search: it ends within 2 s per port.
    ~UpsSearch() override;

    // Where it looks (tests); the system's device folders unless told.
    void setPlaces(const PortPlaces& places) { m_places = places; }

    bool running() const { return m_thread != nullptr; }
    // Does nothing while a search runs.
    void start();

signals:
    // One line per port, then what the program made of them.
    void reported(const QString& line);
    // The Port setting for the UPS that answered; empty when none did.
    void finished(const QString& port);

private:
    Program& m_program;
    PortPlaces m_places;
    std::unique_ptr<QThread> m_thread;
};
