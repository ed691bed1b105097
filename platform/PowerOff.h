#pragma once

#include <QString>

#include <functional>

// Powers the computer off at the end of a shutdown countdown. The front ends
// choose how (the login manager, or the user's own command); tests put a
// double in its place, so no test can ever reach the real power-off.
class PowerOff {
public:
    virtual ~PowerOff() = default;

    // Asks the system to power off now. The answer may take a while (a user's
    // command has up to half a minute), and the user-interface thread must go
    // on meanwhile, so it comes back through `done`: called exactly once, and
    // always later from the event loop, never inside this call. Its text is
    // empty when the request was accepted, else one line for the event log
    // that names the service and what went wrong. A service destroyed before
    // it answers drops the answer.
    virtual void RequestPowerOff(std::function<void(const QString& error)> done) = 0;
};
