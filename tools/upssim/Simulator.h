#pragma once

#include "DeviceModel.h"
#include "ReplyShaping.h"
#include "Transmitter.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <chrono>

// The simulated UPS: frames the bytes the program sends into command lines, lets the device
// model answer them, shapes the replies by the faults in force and hands them to the paced
// transmitter. Knows nothing of pseudo-terminals or of stdin/stdout: bytes and text lines go
// in and out through signals.
class Simulator : public QObject {
    Q_OBJECT
public:
    struct Options {
        int baud = 1200;
        bool trace = false;
        quint64 seed = 0;
    };
    static constexpr std::chrono::milliseconds kDefaultTestTime{3000};
    // Sent on its own when the event code changes, and at a self-test's start and end.
    static constexpr char kEventCharacter = '!';

    explicit Simulator(const Options& options, QObject* parent = nullptr);

    void receive(const QByteArray& bytes);

    DeviceModel& model() { return m_model; }
    ReplyShaping& shaping() { return m_shaping; }

    void setTrace(bool on) { m_trace = on; }
    void beSilentFor(std::chrono::milliseconds duration);
    void setTestTime(std::chrono::milliseconds duration) { m_testTime = duration; }
    void setTestResult(const QByteArray& result) { m_testResult = result; }

    void sendUnsolicited(const QByteArray& bytes) { m_transmitter.sendUnsolicited(bytes); }
    // N random bytes: any byte value, or printable characters without CR and without the event
    // character, which would turn a garbage burst into events.
    QByteArray randomBytes(qsizetype count, bool printableOnly);

    QByteArray statusLine() const;

    // A "NOTE ..." line in the trace.
    void note(const QByteArray& text) { traceLine("NOTE " + text); }
    // The cable was pulled: a command cut off on its way in never completes.
    void dropPartialCommand() { m_input.clear(); }

signals:
    void bytesOut(const QByteArray& bytes);
    void lineOut(const QByteArray& line);

private:
    void onCommandLine(const QByteArray& line);
    void onTestOver();
    // Delayed shutdown ("vCb") and reboot ("vCd"): the unit goes silent while it is off.
    void scheduleOutput(const WireCommand& command);
    void switchOff(std::chrono::seconds offFor);
    void traceLine(const QByteArray& line);

    DeviceModel m_model;
    ReplyShaping m_shaping;
    Transmitter m_transmitter;
    QRandomGenerator m_random;
    bool m_trace;
    QByteArray m_input;
    QDeadlineTimer m_silence{0};
    std::chrono::milliseconds m_testTime = kDefaultTestTime;
    QByteArray m_testResult = "1";
    QTimer m_testTimer;
    QTimer m_shutdownTimer;
    QTimer m_secondTimer;
};
