// Writers of texture descriptions and flip-book (".ifl") images, from their byte layouts.
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// u32 format, u16 width, u16 height, u8 flags, u8 mip levels, two reserved zero bytes.
Bytes textureDescription(uint32_t format, uint16_t width, uint16_t height, uint8_t flags, uint8_t mipLevels);

struct FlipBookFrame {
    uint32_t ticks = 0;
    uint32_t texture = 0;  // resource id
};

struct FlipBookSpec {
    uint32_t loop = 1;
    uint32_t paused = 0;
    float speed = 1.0f;
    uint32_t framesPerSecond = 30;
    float totalDuration = 0.0f;
    std::vector<FlipBookFrame> frames;
    // When set, the count word written instead of the number of frames.
    bool overrideCount = false;
    uint32_t count = 0;
};

// A two-part "Texture" or "CubeMap" entry: the description, then the image file.
BundleResource textureEntry(uint32_t id, const std::string& type, const Bytes& description, const std::string& file);

// loop, paused, speed, frames per second, frame count, total duration, then the frames.
Bytes flipBookImage(const FlipBookSpec& spec);

} // namespace testsupport
