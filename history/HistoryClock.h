#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// The power history's times. Rows are stamped with the wall clock, as the
// user reads it; but anyone may set the wall clock, by hand or through NTP,
// and a clock a month ahead for a minute must not prune a month of polls.
// So pruning goes by a trusted time that follows the wall clock back at
// once but forward no faster than a steady clock runs; and the length of an
// outage is the steady clock's alone. The steady clock counts the time the
// computer sleeps (CLOCK_BOOTTIME), so a night's sleep is no forward jump and
// an outage slept through lasts as long as it did.
class HistoryClock {
public:
    using Source = std::function<qint64()>; // ms

    struct Time {
        qint64 wall = 0;    // ms since the epoch: the stamp of a row
        qint64 trusted = 0; // ms since the epoch: what is old enough to prune
        qint64 steady = 0;  // ms from an unknown start: only differences count
    };

    // A wall clock given alone stands for the steady one too (a test's
    // clock runs as it is told); given none, the system's clocks.
    explicit HistoryClock(Source wall = {}, Source steady = {});

    Time now();
    const Source& steady() const { return m_steady; }

    static qint64 SystemSteadyMs();

private:
    Source m_wall;
    Source m_steady;
    std::optional<Time> m_last; // the last reading: where the trusted time may run on from
};
