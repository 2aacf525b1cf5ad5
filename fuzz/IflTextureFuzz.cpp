// Feeds arbitrary bytes to the flip-book image reader and the texture description, and
// advances a frameless book built from what was read.
#include "graphics/IflTexture.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    const std::vector<uint8_t> copy(data, data + size); // exactly the bytes given
    TextureDescription description;
    volatile uint32_t sink = description.read(copy.data(), copy.size()) ? description.width : 0;
    FlipBookImage image;
    if (!image.read(copy.data(), copy.size()))
        return 0;
    for (const FlipBookImage::Frame& f : image.frames)
        sink = sink + f.ticks + f.texture;
    IflTexture book;
    book.loop = image.loop;
    book.paused = image.paused;
    book.speed = image.speed;
    book.framesPerSecond = image.framesPerSecond;
    book.totalDuration = image.totalDuration;
    book.advance(0.5f);
    book.advance(image.totalDuration);
    sink = sink + static_cast<uint32_t>(book.currentFrame());
    return 0;
}
