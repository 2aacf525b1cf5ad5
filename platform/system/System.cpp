/*
 * Answers questions about the process and the machine through Linux system calls and the text
 * files under /proc. Those files are read whole and searched by fieldOf, on which the debugger
 * check, the processor identity and the memory figures rest. The shared state is the debug sink,
 * guarded by a mutex, and two atomic function pointers through which the counter is read. The
 * process affinity mask and the processor identity are worked out on the first request and then
 * kept, so no start-up call is needed.
 */
#include "platform/system/System.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include <sched.h>
#include <sys/resource.h>

namespace platform {

namespace {

// Guards gSink, and stays held while the sink runs.
std::mutex gSinkMutex;
DebugSink gSink;

// Reads a small /proc file whole; false when it cannot be opened.
bool readProcFile(const char* path, std::string& out)
{
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char chunk[4096];
    size_t got;
    out.clear();
    // Files in /proc report no useful size, so read until nothing more comes.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        out.append(chunk, got);
    std::fclose(file);
    return true;
}

// The value after "key:" on the line that starts with key, trimmed; empty when absent.
std::string_view fieldOf(std::string_view text, std::string_view key)
{
    // The result is a view into text, so the caller must keep text alive while using it.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.substr(0, key.size()) != key)
            continue;
        std::string_view rest = line.substr(key.size());
        // Only blanks may stand between key and colon. "vendor_id\t: X" matches vendor_id, while
        // the key "Mem" on "MemTotal: 5 kB" meets 'T' and the search goes on.
        size_t colon = rest.find_first_not_of(" \t");
        if (colon == std::string_view::npos || rest[colon] != ':')
            continue;
        rest.remove_prefix(colon + 1);
        size_t first = rest.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return {};
        rest.remove_prefix(first);
        size_t last = rest.find_last_not_of(" \t\r");
        // If nothing but '\r' is left, last is npos and last + 1 wraps to 0, giving an empty
        // value.
        return rest.substr(0, last + 1);
    }
    return {};
}

// A /proc/meminfo figure ("12345 kB") in bytes.
bool kilobytesOf(std::string_view text, std::string_view key, uint64_t& bytes)
{
    // A copy, because strtoull needs a terminated string and a view has no terminator.
    std::string value(fieldOf(text, key));
    if (value.empty())
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old error would look like a new
    // one.
    errno = 0;
    unsigned long long kb = std::strtoull(value.c_str(), &end, 10);
    if (errno != 0 || end == value.c_str())
        return false;
    // "12345 kB" gives 12641280. On the failure paths above, bytes keeps the value the caller put
    // there.
    bytes = uint64_t(kb) * 1024u;
    return true;
}

bool readMonotonic(int64_t& ticks)
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    // Widened before multiplying so that the product is 64-bit: 3 s and 5 ns give 3000000005.
    ticks = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    return true;
}

bool monotonicFrequency(int64_t& ticksPerSecond)
{
    ticksPerSecond = 1000000000;
    return true;
}

// Atomic, so that setCounterSource can swap them while other threads read; neither is ever null.
std::atomic<bool (*)(int64_t&)> gReadCounter{readMonotonic};
std::atomic<bool (*)(int64_t&)> gCounterFrequency{monotonicFrequency};

uint64_t maskOf(const cpu_set_t& set)
{
    uint64_t mask = 0;
    // Processors from 64 up have no bit and are left out. Processors 0 and 2 give the mask 5.
    for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            mask |= uint64_t(1) << i;
    return mask;
}

} // namespace

void debugOutput(std::string_view text)
{
    // Held during the sink call, so texts from several threads do not mix. The mutex is not
    // recursive: a sink must not call debugOutput or setDebugSink itself.
    std::lock_guard<std::mutex> lock(gSinkMutex);
    if (gSink) {
        gSink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

DebugSink setDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> lock(gSinkMutex);
    // Taking the lock waits for a running sink call to end, so on return the old sink is no longer
    // in use.
    return std::exchange(gSink, std::move(sink));
}

bool isDebuggerAttached()
{
    std::string status;
    if (!readProcFile("/proc/self/status", status))
        return false;
    // The kernel writes 0 here when no one traces the process. An unreadable file or a missing
    // line counts as not attached.
    std::string_view tracer = fieldOf(status, "TracerPid");
    return !tracer.empty() && tracer != "0";
}

void breakIntoDebugger()
{
    if (isDebuggerAttached())
        std::raise(SIGTRAP);
}

bool readCounter(int64_t& ticks)
{
    return gReadCounter.load(std::memory_order_acquire)(ticks);
}

bool readCounterFrequency(int64_t& ticksPerSecond)
{
    return gCounterFrequency.load(std::memory_order_acquire)(ticksPerSecond);
}

CounterSource setCounterSource(CounterSource source)
{
    CounterSource previous;
    // The previous pointers are never null, so passing the returned source back restores exactly
    // what was there.
    previous.read = gReadCounter.exchange(source.read ? source.read : readMonotonic);
    previous.frequency = gCounterFrequency.exchange(source.frequency ? source.frequency : monotonicFrequency);
    return previous;
}

void sleepMs(uint32_t milliseconds)
{
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second.
    timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the time left, so the next round sleeps
    // only the rest. Any other error ends the loop.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool getProcessAffinityMask(uint64_t& mask)
{
    // Read once: threads pinned later must not shrink what the process may use.
    static const std::optional<uint64_t> processMask = []() -> std::optional<uint64_t> {
        cpu_set_t set;
        CPU_ZERO(&set);
        // 0 means the calling thread, so the first call should come before that thread is pinned.
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return std::nullopt;
        return maskOf(set);
    }();
    // A failed first read is kept as well, so later calls also return false.
    if (!processMask)
        return false;
    mask = *processMask;
    return true;
}

bool getThreadAffinityMask(uint64_t& mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return false;
    mask = maskOf(set);
    return true;
}

bool setThreadAffinityMask(uint64_t mask)
{
    if (mask == 0)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < 64; ++i)
        if (mask & (uint64_t(1) << i))
            CPU_SET(i, &set);
    // The kernel drops processors the thread may not use and refuses only when none remain, so
    // true does not mean that every bit took effect.
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

std::optional<std::string> processorIdentity()
{
    // Worked out once, so a later change to the environment variable has no effect.
    static const std::optional<std::string> identity = []() -> std::optional<std::string> {
        // The variable the pinning rule was defined on wins when it is set; the test
        // environment sets it so that parallel test processes are not all pinned to one core.
        if (const char* named = std::getenv("PROCESSOR_IDENTIFIER"); named && *named)
            return std::string(named).substr(0, 260);
        std::string info;
        if (!readProcFile("/proc/cpuinfo", info))
            return std::nullopt;
        std::string_view vendor = fieldOf(info, "vendor_id");
        if (vendor.empty())
            return std::nullopt;
        // Copied, because the view points into info, which ends with this lambda.
        return std::string(vendor);
    }();
    return identity;
}

bool getMemoryStatus(MemoryStatus& status)
{
    std::string info;
    if (!readProcFile("/proc/meminfo", info))
        return false;
    // Filled aside and assigned at the end, so a failure leaves the caller's status untouched.
    MemoryStatus result;
    if (!kilobytesOf(info, "MemTotal", result.totalPhysical))
        return false;
    if (!kilobytesOf(info, "MemAvailable", result.availablePhysical)) {
        // Kernels before 3.14 have no MemAvailable; free plus reclaimable caches comes close.
        uint64_t free = 0, buffers = 0, cached = 0;
        if (!kilobytesOf(info, "MemFree", free))
            return false;
        // Optional: a missing line leaves 0 in the sum. 1000 kB free, 200 of buffers and 300
        // cached give 1536000 bytes.
        kilobytesOf(info, "Buffers", buffers);
        kilobytesOf(info, "Cached", cached);
        result.availablePhysical = free + buffers + cached;
    }
    // Missing swap lines leave the zeros of MemoryStatus and are no failure.
    kilobytesOf(info, "SwapTotal", result.totalSwap);
    kilobytesOf(info, "SwapFree", result.availableSwap);

    // The 47-bit user address space of x86-64 Linux, unless a limit is set.
    result.availableAddressSpace = uint64_t(1) << 47;
    rlimit limit;
    // rlim_cur is the soft limit, the one the kernel enforces.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        result.availableAddressSpace = uint64_t(limit.rlim_cur);
    status = result;
    return true;
}

} // namespace platform
