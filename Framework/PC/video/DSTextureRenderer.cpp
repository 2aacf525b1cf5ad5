/*
 * Copies decoded frames from the decoding thread into the player's CPU back buffer. setMediaType
 * has to succeed first, because it fixes the row stride used for the size check and makes the
 * player allocate the buffer that doRenderSample writes. Each accepted sample is converted under
 * the process-wide render mutex, which the player's update also takes, so a half-written frame is
 * not uploaded.
 */
#include "Framework/PC/video/DSTextureRenderer.h"

#include "Framework/PC/video/DSVideo.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

int32_t DSTextureRenderer::setMediaType(int width, int height)
{
    width_ = width;
    height_ = height < 0 ? -height : height;
    // Rows of the source are padded to a multiple of four bytes: width 5 needs 15 bytes and takes
    // 16.
    stride_ = (width_ * 3 + 3) & ~3;
    return player_.createSurfaces(width_, height_) ? kOk : kFail;
}

int32_t DSTextureRenderer::doRenderSample(const uint8_t* sample, size_t size, double seconds)
{
    std::timed_mutex& mutex = DSVideo::renderMutex();
    if (!mutex.try_lock_for(std::chrono::milliseconds(1000)))
        return kFail;
    std::lock_guard lock(mutex, std::adopt_lock);
    if (!sample)
        return kPointer;
    if (player_.backPixels_.empty())
        return kUnexpected;
    if (size < static_cast<size_t>(stride_) * static_cast<size_t>(height_))
        return kFail;
    // The stream position as a frame number: 1 for the first frame.
    player_.streamFrame_ = 1 + static_cast<int32_t>(std::lround(seconds * player_.frameRate));
    convertRows(sample, stride_, width_, height_, player_.backPixels_.data(), width_ * 4);
    // Raised last, still under the mutex, so update finds the pixels and the frame number already
    // in place.
    player_.newFrame_ = true;
    return kOk;
}

void DSTextureRenderer::convertRows(const uint8_t* source, int stride, int width, int height, uint8_t* dest,
                                    int pitch)
{
    const int quads = width / 4;
    const int rest = width % 4;
    for (int y = 0; y < height; ++y) {
        // The first output row reads the last source row: with height 4, y = 0 reads row 3 and y =
        // 3 reads row 0.
        const uint8_t* in = source + static_cast<ptrdiff_t>(height - 1 - y) * stride;
        uint8_t* out = dest + static_cast<ptrdiff_t>(y) * pitch;
        for (int q = 0; q < quads; ++q) {
            // Twelve bytes in, four words out (little-endian 0xAARRGGBB).
            uint32_t a, b, c;
            std::memcpy(&a, in, 4);
            std::memcpy(&b, in + 4, 4);
            std::memcpy(&c, in + 8, 4);
            // Pixels straddle the three words: the second takes byte 3 from a and bytes 4 and 5
            // from b, the third bytes 6 and 7 from b and byte 8 from c.
            const uint32_t words[4] = {
                0xFF000000u | (a & 0x00FFFFFFu),
                0xFF000000u | (a >> 24) | ((b & 0xFFFFu) << 8),
                0xFF000000u | (b >> 16) | ((c & 0xFFu) << 16),
                0xFF000000u | (c >> 8),
            };
            std::memcpy(out, words, 16);
            in += 12;
            out += 16;
        }
        for (int i = 0; i < rest; ++i) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;
            in += 3;
            out += 4;
        }
    }
}
