// Feeds arbitrary bytes to the icon-file reader as the window's icon loading hands a
// file over.
#include "platform/window/Window.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzReached();
    // A copy of exactly the input's size, so reads past it are caught.
    const std::vector<uint8_t> bytes(data, data + size);
    platform::IconImage image;
    if (platform::decodeIconFile(bytes.data(), bytes.size(), image) &&
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        __builtin_trap();
    return 0;
}
