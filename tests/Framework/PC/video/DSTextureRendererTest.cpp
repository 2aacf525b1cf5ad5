// The renderer's conversion of bottom-up RGB24 samples and its checks of the sample.
#include "Framework/PC/video/DSTextureRenderer.h"
#include "Framework/PC/video/DSVideo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// The source byte of pixel (x, y) of a test sample, channel c (0 blue, 1 green, 2 red).
uint8_t sourceByte(int x, int y, int c)
{
    return static_cast<uint8_t>(x * 37 + y * 11 + c * 5 + 1);
}

std::vector<uint8_t> bottomUpSample(int width, int height, int stride)
{
    std::vector<uint8_t> sample(static_cast<size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                sample[static_cast<size_t>(height - 1 - y) * stride + x * 3 + c] = sourceByte(x, y, c);
    return sample;
}

TEST(DSTextureRenderer, ConvertsFourPixelsAStepAndTheRestOneAtATime)
{
    for (int width : {1, 4, 5, 7, 8, 13}) {
        const int height = 3;
        const int stride = (width * 3 + 3) & ~3;
        const std::vector<uint8_t> sample = bottomUpSample(width, height, stride);
        const int pitch = width * 4 + 8;  // the destination keeps its own pitch
        std::vector<uint8_t> out(static_cast<size_t>(pitch) * height, 0);
        DSTextureRenderer::convertRows(sample.data(), stride, width, height, out.data(), pitch);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &out[static_cast<size_t>(y) * pitch + x * 4];
                EXPECT_EQ(p[0], sourceByte(x, y, 0)) << width << " " << x << "," << y;
                EXPECT_EQ(p[1], sourceByte(x, y, 1)) << width << " " << x << "," << y;
                EXPECT_EQ(p[2], sourceByte(x, y, 2)) << width << " " << x << "," << y;
                EXPECT_EQ(p[3], 0xFF) << width << " " << x << "," << y;
            }
            // Nothing past the row's pixels is written.
            for (int i = width * 4; i < pitch; ++i)
                EXPECT_EQ(out[static_cast<size_t>(y) * pitch + i], 0) << width;
        }
    }
}

// The renderer's checks need a player with a back buffer, which only the device's
// connection makes; the stride and the short sample are checked through a connected
// player in DSVideoTest. Here: the stride rule.
TEST(DSTextureRenderer, TheStrideIsTheRowRoundedUpToFourBytes)
{
    struct Case {
        int width, stride;
    };
    for (const Case& c : {Case{1, 4}, Case{4, 12}, Case{5, 16}, Case{6, 20}, Case{32, 96}, Case{1280, 3840}})
        EXPECT_EQ(platform::video::sampleStride(c.width), c.stride) << c.width;
}

TEST(DSTextureRenderer, AFrameWaitsForTheRenderMutexAtMostASecond)
{
    DSVideo player;
    DSTextureRenderer renderer(player);
    std::vector<uint8_t> sample(16 * 2, 0);
    std::timed_mutex& mutex = DSVideo::renderMutex();
    std::thread holder([&] {
        std::lock_guard lock(mutex);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(renderer.doRenderSample(sample.data(), sample.size(), 0), DSTextureRenderer::kFail);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.9);
    holder.join();
    // Free again: no sample and no back buffer are the other refusals.
    EXPECT_EQ(renderer.doRenderSample(nullptr, 0, 0), DSTextureRenderer::kPointer);
    EXPECT_EQ(renderer.doRenderSample(sample.data(), sample.size(), 0), DSTextureRenderer::kUnexpected);
}

} // namespace
