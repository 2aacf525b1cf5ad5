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
#endif

namespace testsupport {

namespace {

thread_local bool tCounting = false;
thread_local size_t tCount = 0;

#ifdef ENGINE_ALLOCATION_HOOKS
void onMalloc(const volatile void*, size_t)
{
    if (tCounting)
        ++tCount;
}

void onFree(const volatile void*) {}

bool installHooks()
{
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
    tCounting = true;
}

AllocationCounter::~AllocationCounter()
{
    tCounting = false;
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
