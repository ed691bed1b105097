#pragma once

#include "upsconfig/UpsSettings.h"

#include <QString>

class CommandLink;
class UpsConfigView;

// One run of a UPS self-test: start it, wait while the UPS reports the test
// running, then read the result. The wait has no time limit of its own: it
// ends with the first other reply, which includes the empty reply of a
// silent UPS, or when the user leaves it (Leave) or the program ends (the
// link is released). A test that was left shows its failure text without
// asking for a result the UPS has not decided yet.
class SelfTest {
public:
    struct Kind {
        const char* startCode; // "3" system, "4" battery, after the common "2"
        const char* passedText;
        const char* failedText; // ends with a blank
    };
    static const Kind kSystem;
    static const Kind kBattery;

    // The event code while a test runs (hexadecimal 800000).
    static inline const QString kTestRunningCode = QStringLiteral("8388608");

    SelfTest(CommandLink& link, UpsConfigView& view) : m_link(link), m_view(view) {}

    void Run(const Kind& kind);
    void Leave() { m_left = true; }

private:
    CommandLink& m_link;
    UpsConfigView& m_view;
    bool m_left = false;
};
