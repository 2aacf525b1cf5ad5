#include "platform/system/System.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex gSinkMutex;
DebugSink gSink;

} // namespace

void debugOutput(std::string_view text)
{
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
    return std::exchange(gSink, std::move(sink));
}

} // namespace platform
