/*
 * Lays out a camera-track image front to back, padding with zeros up to each fixed offset.
 */
#include "tests/support/CameraDefWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> cameraDefImage(const CameraDefSpec& spec)
{
    std::vector<uint8_t> out(0x2C, 0);  // the header and the reference bytes
    putU32(out, spec.animation);
    putU32(out, spec.node);
    out.resize(0x40, 0);
    // An override changes only the stored field; every sample is still written, starting at 0x50.
    putU32(out, spec.sampleCount.value_or(static_cast<uint32_t>(spec.samples.size())));
    putU32(out, 0);
    putU32(out, spec.sampleOffset.value_or(kCameraSamplesAt));
    // The three words end at 0x4C, so this adds four zero bytes.
    out.resize(kCameraSamplesAt, 0);
    for (float s : spec.samples) {
        uint32_t bits;
        std::memcpy(&bits, &s, 4);
        putU32(out, bits);
    }
    return out;
}

} // namespace testsupport
