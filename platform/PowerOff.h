#pragma once

#include <QString>

// Powers the computer off at the end of a shutdown countdown. The front ends
// choose how (the login manager, or the user's own command); tests put a
// double in its place, so no test can ever reach the real power-off.
class PowerOff {
public:
    virtual ~PowerOff() = default;

    // Asks the system to power off now. Returns an empty text when the
    // request was accepted, else what went wrong, for the event log.
    virtual QString RequestPowerOff() = 0;
};
