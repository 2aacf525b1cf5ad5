/*
 * Writes a shape image as a fixed header of 80 bytes, then 8 bytes for each part and 32 for each
 * light part. The seeds start from one valid two-part shape and change copies of it, so each
 * damaged image differs from a good one in a single respect.
 */
#include "tests/support/ShapeImageWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void putWord(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(Bytes& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putWord(out, v);
}

} // namespace

Bytes shapeImage(const ShapeImageSpec& spec)
{
    Bytes out;
    putWord(out, spec.nodeTreeId);
    putWord(out, spec.flags);
    // One switch covers both counts: a test that overrides one must set the other as well, or it
    // is written as 0.
    putWord(out, spec.overrideCounts ? spec.partCount : static_cast<uint32_t>(spec.parts.size()));
    putWord(out, spec.overrideCounts ? spec.lightPartCount : static_cast<uint32_t>(spec.lightParts.size()));
    for (float f : spec.centre)
        putFloat(out, f);
    // The squared radius is derived here, ahead of the radius itself, so the two agree: 1.5 gives
    // 2.25.
    putFloat(out, spec.radius * spec.radius);
    putFloat(out, spec.radius);
    for (int i = 0; i < 3; ++i)
        putWord(out, 0);
    for (float f : spec.boundsMin)
        putFloat(out, f);
    // A zero fills each bounds corner up to four floats.
    putFloat(out, 0.0f);
    for (float f : spec.boundsMax)
        putFloat(out, f);
    putFloat(out, 0.0f);
    for (const ShapePartSpec& part : spec.parts) {
        putWord(out, static_cast<uint32_t>(part.node));
        putWord(out, part.contentId);
    }
    for (const ShapeLightPartSpec& light : spec.lightParts) {
        for (float f : light.position)
            putFloat(out, f);
        putFloat(out, light.radius);
        putWord(out, light.includeMask);
        putWord(out, light.excludeMask);
        putWord(out, 0);
    }
    return out;
}

std::vector<ShapeImageSeed> shapeImageFuzzSeeds()
{
    std::vector<ShapeImageSeed> seeds;
    ShapeImageSpec two;
    two.nodeTreeId = 0x7001;
    two.parts = {{-1, 0x6001}, {1, 0x6002}};
    two.lightParts = {ShapeLightPartSpec{{0, 1, 0, 4}, 2.0f, 1, 0}};
    seeds.push_back({"two_parts.shape", shapeImage(two), true});
    ShapeImageSpec bare;
    seeds.push_back({"empty.shape", shapeImage(bare), true});
    ShapeImageSpec parts = two;
    parts.overrideCounts = true;
    // At 8 bytes a part the table size is 0x100000000, which is 0 in 32 bits.
    parts.partCount = 0x20000000;
    parts.lightPartCount = 1;
    seeds.push_back({"part_count.shape", shapeImage(parts), false});
    ShapeImageSpec lights = two;
    lights.overrideCounts = true;
    lights.partCount = 2;
    // The same wrap for light parts: 0x08000000 times 32 bytes is 0 in 32 bits.
    lights.lightPartCount = 0x08000000;
    seeds.push_back({"light_part_count.shape", shapeImage(lights), false});
    Bytes cut = shapeImage(two);
    cut.pop_back();
    seeds.push_back({"truncated.shape", cut, false});
    return seeds;
}

} // namespace testsupport
