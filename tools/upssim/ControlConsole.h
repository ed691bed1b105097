#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class PortPlug;
class Simulator;

// Interprets the test-control commands ("set vI0U 230", "mute *", "event 512", ...) that come
// on stdin or from a scenario file, and applies them to the simulator.
class ControlConsole {
public:
    struct Result {
        bool ok = true;
        QString error;
        QList<QByteArray> output;                      // printed before the acknowledgement
        std::optional<std::chrono::milliseconds> wait; // the source pauses this long
        std::function<Result()> afterWait;             // then finishes the command
        bool quit = false;
    };

    ControlConsole(Simulator& simulator, PortPlug& plug) : m_simulator(simulator), m_plug(plug) {}

    Result execute(const QByteArray& line);

private:
    Simulator& m_simulator;
    PortPlug& m_plug;
};
