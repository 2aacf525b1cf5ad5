// The frame sink of a DSVideo: takes each decoded frame on the decoding thread, as a
// renderer filter would, and converts its bottom-up RGB24 rows into the player's CPU back
// buffer (A8R8G8B8, top-down), for update to upload on the main thread.
#pragma once

#include "platform/video/Video.h"

#include <cstddef>
#include <cstdint>

class DSVideo;

class DSTextureRenderer final : public platform::video::FrameSink {
public:
    // Results, with the values of the media interfaces' codes.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
    static constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
    static constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

    explicit DSTextureRenderer(DSVideo& player) : player_(player) {}

    // The connection's format: width, height, the row stride, then the player's textures
    // and materials. kFail when a texture cannot be made.
    int32_t setMediaType(int width, int height);
    // One frame: waits at most 1000 ms for the render mutex, converts the sample into the
    // back buffer and raises the new-frame flag. A sample shorter than stride x height is
    // refused (kFail).
    int32_t doRenderSample(const uint8_t* sample, size_t size, double seconds);
    bool renderSample(const uint8_t* data, size_t size, double seconds) override
    {
        return doRenderSample(data, size, seconds) == kOk;
    }

    // Bottom-up 24-bit rows (blue, green, red) of `stride` bytes to top-down 32-bit pixels
    // with alpha 0xFF at `pitch` bytes a row: four pixels a step, the rest one at a time.
    static void convertRows(const uint8_t* source, int stride, int width, int height, uint8_t* dest, int pitch);

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }

private:
    DSVideo& player_;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
};
