#pragma once

#include <QtGlobal>

// Points both ways to logind at nothing, also when a test runs outside
// ctest (which sets the same): a power-off that falls back to logind (a
// command that cannot start) then fails instead of happening. Make it before
// any power-off service, which reads the address when it is made.
struct NoLoginManager {
    NoLoginManager()
    {
        constexpr auto kNowhere = "unix:path=/nonexistent/kavrin-test-bus";
        qputenv("KAVRIN_TEST_LOGIN1_BUS", kNowhere);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", kNowhere);
    }
};
