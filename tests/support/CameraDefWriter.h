// Writes camera-track images from their byte layout: the 32-byte resource header, 12
// reference bytes at 0x20, the animation id at 0x2C, the node index at 0x30, 12 reserved
// bytes, the sample count at 0x40, a reserved word, the sample offset at 0x48, then (at
// 0x50) the samples.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

struct CameraDefSpec {
    uint32_t animation = 0;  // resource id
    uint32_t node = 0;
    std::vector<float> samples;
    // When set, written instead of the samples' count and 0x50.
    std::optional<uint32_t> sampleCount;
    std::optional<uint32_t> sampleOffset;
};

constexpr uint32_t kCameraSamplesAt = 0x50;

std::vector<uint8_t> cameraDefImage(const CameraDefSpec& spec);

} // namespace testsupport
