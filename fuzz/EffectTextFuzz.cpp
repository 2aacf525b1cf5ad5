// Feeds arbitrary bytes to the effect text parser.
#include "platform/gpu/EffectText.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzReached();
    platform::gpu::FxEffect effect;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
    if (!platform::gpu::parseEffectText(text, effect, error) && error.empty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
