#include "platform/MessagePump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace MessagePump {

void WaitForNextMessage()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void ProcessPendingMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitUntil(const std::function<bool()>& done)
{
    while (!done())
        WaitForNextMessage();
}

} // namespace MessagePump
