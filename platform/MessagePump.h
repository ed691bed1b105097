#pragma once

#include <functional>

// Waits that keep the program responsive: timer ticks, serial events and user
// input are all dispatched while the caller waits, on the one UI thread.
namespace MessagePump {

// Sleeps in the event loop until at least one event arrives, then dispatches
// what is pending. Never spins.
void WaitForNextMessage();

// Dispatches everything already pending without sleeping (so a label changed
// just before gets painted).
void ProcessPendingMessages();

// Keeps waiting for messages until done() holds.
void WaitUntil(const std::function<bool()>& done);

// The same, but gives up after timeoutMs; returns whether done() held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace MessagePump
