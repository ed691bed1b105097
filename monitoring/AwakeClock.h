#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// The monitor's clock, in milliseconds: the time on battery, the silence of
// the UPS and the countdown's resume window are read from it. It stands
// still from pause() (the computer goes to sleep) to resume(), whatever the
// clock beneath does meanwhile: Qt's monotonic clock (CLOCK_MONOTONIC) does
// not advance while Linux is suspended, but a clock that counts the sleep
// (CLOCK_BOOTTIME, another system, or a test's jump) must not make an hour
// with the lid shut an hour on battery either.
class AwakeClock {
public:
    using Source = std::function<qint64()>;

    AwakeClock();
    // The clock beneath; tests move it.
    void setSource(Source source);

    qint64 now() const;
    void pause();
    void resume();
    bool Paused() const { return m_pausedAt.has_value(); }

private:
    Source m_source;
    qint64 m_slept = 0; // beneath, between each pause and its resume
    std::optional<qint64> m_pausedAt;
};
