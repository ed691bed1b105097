#pragma once

#include "platform/PowerOff.h"

#include <QObject>
#include <QString>

class QDBusConnection;

// Powers the computer off through systemd-logind: Manager.PowerOff on the
// system bus, asked not to prompt for a password (interactive = false),
// because nobody may be at the screen when the battery runs down. logind
// checks the caller's right to do so and ends the session's programs
// itself. The call is asynchronous; logind answers at once, a failure to
// answer ends with D-Bus's own reply time-out.
//
// Tests only: the environment variable KAVRIN_TEST_LOGIN1_BUS, read when
// the object is made, holds the D-Bus address of a private bus with a
// stand-in logind, and the service then talks to that bus instead of the
// system bus.
class LogindPowerOff : public QObject, public PowerOff {
    Q_OBJECT
public:
    static constexpr const char* kTestBusVariable = "KAVRIN_TEST_LOGIN1_BUS";

    explicit LogindPowerOff(QObject* parent = nullptr);
    ~LogindPowerOff() override;

    void RequestPowerOff(std::function<void(const PowerOffAnswer&)> done) override;

private:
    // A bus that was not there at the last request is dialled again, so a
    // countdown that repeats its request tries again.
    QDBusConnection connection();

    QString m_testBusAddress;
    QString m_connectionName;
};
