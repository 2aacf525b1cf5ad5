// Waiting in tests for work another thread does (the asynchronous reader, the read
// queue, child processes): by the clock, never by a count of polls, so a loaded machine
// that runs the other thread late only makes the wait longer.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Long enough for any thread to get its turn on a machine running many builds at once.
inline constexpr std::chrono::seconds kThreadWait{30};

// Calls `done` (which may pump, poll or step whatever it waits for) until it answers
// true or `limit` has passed on the steady clock, pausing `pause` between calls (zero:
// only yield the processor). True when `done` answered true.
bool waitUntil(const std::function<bool()>& done, std::chrono::microseconds pause = std::chrono::microseconds(200),
               std::chrono::milliseconds limit = kThreadWait);

} // namespace testsupport
