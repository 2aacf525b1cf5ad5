// Counts the heap allocations this thread makes while a counter lives: a test of code that
// must not allocate. It counts through the address sanitizer's allocation hooks, so it is
// available only in sanitized builds.
#pragma once

#include <cstddef>

namespace testsupport {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    size_t count() const;
    static bool available();
};

} // namespace testsupport
