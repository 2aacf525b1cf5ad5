/*
 * Counts allocations through hooks that the address sanitizer calls for them. The state is per
 * thread: a constructor resets the count and turns counting on, onMalloc adds to it, and the
 * destructor turns it off. Counters on one thread share that state, so they must not overlap.
 * Without the sanitizer no hook exists and the count stays 0, so a test should ask available
 * first.
 */
#include "tests/support/AllocationCounter.h"

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef ENGINE_ALLOCATION_HOOKS
// The sanitizer runtime's hook registration (declared here: not every compiler ships the header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#include <link.h>
#include <unwind.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#endif

namespace testsupport {

namespace {

thread_local bool tCounting = false;
thread_local bool tSkippingDriver = false;
thread_local size_t tCount = 0;

#ifdef ENGINE_ALLOCATION_HOOKS
// The loaded GL driver's address range ("*_dri.so"), empty when none is loaded.
struct Range {
    uintptr_t low = 0, high = 0;
};
Range tDriver;

int findDriver(dl_phdr_info* info, size_t, void* out)
{
    // Returning 0 moves on to the next loaded object, and 1 ends the search at the first driver.
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "_dri.so"))
        return 0;
    Range& range = *static_cast<Range*>(out);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const uintptr_t low = info->dlpi_addr + segment.p_vaddr, high = low + segment.p_memsz;
        // A low of 0 means that no segment has been seen yet. The range grows to span them all:
        // 0x1000-0x3000 and 0x5000-0x6000 give 0x1000-0x6000.
        range.low = range.low ? std::min(range.low, low) : low;
        range.high = std::max(range.high, high);
    }
    return 1;
}

struct Walk {
    Range driver;
    int frames = 0;
    bool inDriver = false;
};

_Unwind_Reason_Code visitFrame(_Unwind_Context* context, void* out)
{
    Walk& walk = *static_cast<Walk*>(out);
    const uintptr_t pc = _Unwind_GetIP(context);
    if (pc >= walk.driver.low && pc < walk.driver.high) {
        walk.inDriver = true;
        return _URC_END_OF_STACK;
    }
    // Stops after 64 frames, which bounds the cost of a walk; a driver frame further out is not
    // noticed.
    return ++walk.frames < 64 ? _URC_NO_REASON : _URC_END_OF_STACK;
}

bool madeByDriver()
{
    Walk walk{tDriver};
    if (walk.driver.low == walk.driver.high)
        return false;
    _Unwind_Backtrace(visitFrame, &walk);
    return walk.inDriver;
}

void onMalloc(const volatile void*, size_t)
{
    if (!tCounting)
        return;
    if (tSkippingDriver) {
        // An allocation made by the walk would enter this hook again and start another walk.
        tCounting = false;  // the walk itself is not counted
        const bool driver = madeByDriver();
        tCounting = true;
        if (driver)
            return;
    }
    ++tCount;
}

void onFree(const volatile void*) {}

bool installHooks()
{
    // The static makes registration happen once per process, however many counters are made; later
    // calls return the first result.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}
#endif

} // namespace

AllocationCounter::AllocationCounter()
{
#ifdef ENGINE_ALLOCATION_HOOKS
    installHooks();
#endif
    tCount = 0;
    tSkippingDriver = false;
    tCounting = true;
}

AllocationCounter::AllocationCounter(ExceptTheGraphicsDriver)
    : AllocationCounter()
{
#ifdef ENGINE_ALLOCATION_HOOKS
    // The delegated constructor has already turned counting on. It is paused while the driver is
    // looked up and resumed once the range is complete.
    tCounting = false;
    tDriver = Range{};
    dl_iterate_phdr(findDriver, &tDriver);
    tSkippingDriver = true;
    tCounting = true;
#endif
}

AllocationCounter::~AllocationCounter()
{
    tCounting = false;
    tSkippingDriver = false;
}

size_t AllocationCounter::count() const
{
    return tCount;
}

bool AllocationCounter::available()
{
#ifdef ENGINE_ALLOCATION_HOOKS
    return installHooks();
#else
    return false;
#endif
}

} // namespace testsupport
