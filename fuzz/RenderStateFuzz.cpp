// Feeds arbitrary bytes to the packed render-state reader, as material images carry it,
// and pushes the block it read on a render-state record copy.
#include "graphics/GrRenderState.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzReached();
    // A copy of exactly the input's size, so reads past it are caught.
    std::vector<uint8_t> bytes(data, data + size);
    GrRenderState state;
    state.setDefaults();
    const size_t used = state.readPacked(bytes.data(), bytes.size());
    if (used > size)
        __builtin_trap();
    // Reading on from where the block ended, as a material image does.
    GrRenderState next;
    next.readPacked(bytes.data() + used, bytes.size() - used);
    return 0;
}
