// Checks arbitrary bytes as a shape image and reads every part and light part an accepted
// image points at.
#include "graphics/ShapeImage.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    // A copy of exactly the input's size, so a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    ShapeImage shape;
    if (!readShapeImage(bytes.data(), static_cast<uint32_t>(size), shape))
        return 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < shape.partCount; ++i)
        sum += static_cast<uint32_t>(shape.partNode(i)) + shape.partContent(i);
    for (uint64_t i = 0; i < uint64_t{shape.lightPartCount} * ShapeImage::kLightPartSize; ++i)
        sum += shape.lightParts[i];
    sum += shapePartsFitTree(shape, 4) ? 1 : 0;
    volatile uint32_t keep = sum;
    (void)keep;
    return 0;
}
