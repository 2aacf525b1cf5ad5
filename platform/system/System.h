// The system stand-in: debugger output, and (as the core layer needs them)
// the monotonic counter, sleep, thread affinity, processor identity and memory status.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Debugger output. Text goes to the installed sink; the default writes it to stderr.
using DebugSink = std::function<void(std::string_view)>;

void debugOutput(std::string_view text);
// Replaces the sink; an empty function restores the default. Returns the previous sink.
DebugSink setDebugSink(DebugSink sink);

} // namespace platform
