#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class DescriptorReserve;

// What became of one power-off request.
struct PowerOffAnswer {
    bool accepted = false;
    // Lines for the event log: why it was refused, or that another way was
    // taken. A request that joined one already under way gets that run's
    // outcome without them: they are told once, with the run's first request.
    QStringList log;
};

// Powers the computer off at the end of a shutdown countdown. The front ends
// choose how (the login manager, or the user's own command); tests put a
// double in its place, so no test can ever reach the real power-off.
class PowerOff {
public:
    virtual ~PowerOff() = default;

    // Asks the system to power off now. The answer may take a while (a user's
    // command has up to half a minute), and the user-interface thread must go
    // on meanwhile, so it comes back through `done`: called exactly once, and
    // always later from the event loop, never inside this call. Each log line
    // names the service and what went wrong. A service destroyed before it
    // answers drops the answer.
    virtual void RequestPowerOff(std::function<void(const PowerOffAnswer&)> done) = 0;

    // Descriptors the service frees for the moment it opens what it needs
    // (a process's pipes, a bus connection); nullptr for none.
    void setDescriptorReserve(DescriptorReserve* reserve) { m_reserve = reserve; }

protected:
    DescriptorReserve* descriptorReserve() const { return m_reserve; }

private:
    DescriptorReserve* m_reserve = nullptr;
};
