#pragma once

#include "platform/PowerOff.h"

// Stands in for the system's power-off: counts the requests and answers as
// told. No test may ever reach the real one.
class RecordingPowerOff : public PowerOff {
public:
    QString RequestPowerOff() override
    {
        ++requests;
        return answer;
    }

    int requests = 0;
    QString answer; // empty: the request was accepted
};
