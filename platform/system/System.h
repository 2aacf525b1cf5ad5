// The system stand-in: debugger output, the monotonic counter, sleep, thread
// affinity, processor identity, memory status and debugger detection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Debugger output. Text goes to the installed sink; the default writes it to stderr.
using DebugSink = std::function<void(std::string_view)>;

void debugOutput(std::string_view text);
// Replaces the sink; an empty function restores the default. Returns the previous sink.
DebugSink setDebugSink(DebugSink sink);

// True when a debugger (any tracer) is attached to the process.
bool isDebuggerAttached();
// Stops in the attached debugger; does nothing when none is attached, so it
// never brings the process down.
void breakIntoDebugger();

// The monotonic counter. Each function of a source returns false on failure and
// then leaves its output unchanged. The default source is CLOCK_MONOTONIC in
// nanoseconds (frequency 1e9).
struct CounterSource {
    bool (*read)(int64_t& ticks) = nullptr;
    bool (*frequency)(int64_t& ticksPerSecond) = nullptr;
};

bool readCounter(int64_t& ticks);
bool readCounterFrequency(int64_t& ticksPerSecond);
// Replaces the counter source (tests drive time this way); a null member
// restores the default for that function. Returns the previous source.
// Safe to call while other threads read the counter.
CounterSource setCounterSource(CounterSource source);

// Suspends the calling thread for at least the given time.
void sleepMs(uint32_t milliseconds);

// Affinity masks: bit i stands for processor i (processors 0-63).
// The process mask is the set the process was allowed when first asked, read
// once, so pinning single threads later does not narrow it.
bool getProcessAffinityMask(uint64_t& mask);
bool getThreadAffinityMask(uint64_t& mask);   // of the calling thread
bool setThreadAffinityMask(uint64_t mask);    // of the calling thread; false for an empty or refused mask

// The processor identity: the PROCESSOR_IDENTIFIER environment variable when set,
// else the CPU vendor string ("GenuineIntel", "AuthenticAMD", ...); none when neither exists.
std::optional<std::string> processorIdentity();

// Memory status in bytes; false when the figures cannot be read.
struct MemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalSwap = 0;
    uint64_t availableSwap = 0;
    uint64_t availableAddressSpace = 0;   // the address-space limit, or the user address space when unlimited
};
bool getMemoryStatus(MemoryStatus& status);

} // namespace platform
