#include "tests/support/WaitUntil.h"

#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, std::chrono::microseconds pause, std::chrono::milliseconds limit)
{
    // The steady clock, not the platform counter: tests replace the counter's source.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        else
            std::this_thread::yield();
    }
}

} // namespace testsupport
