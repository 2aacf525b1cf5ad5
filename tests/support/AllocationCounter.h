// Counts the heap allocations this thread makes while a counter lives: a test of code that
// must not allocate. It counts through the address sanitizer's allocation hooks, so it is
// available only in sanitized builds. A counter made ExceptTheGraphicsDriver leaves out what
// the loaded GL driver allocates for itself below a draw call (its own buffers, not the
// engine's): frames drawn on the real device are then checked for the engine's part.
#pragma once

#include <cstddef>

namespace testsupport {

class AllocationCounter {
public:
    struct ExceptTheGraphicsDriver {};

    AllocationCounter();
    explicit AllocationCounter(ExceptTheGraphicsDriver);
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    size_t count() const;
    static bool available();
};

} // namespace testsupport
