#include "platform/gpu/EffectText.h"
#include "platform/gpu/Image.h"

#include "tests/support/GpuFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// GPU_FUZZ_SEED_DIR names the fuzz/corpus folder; the seeds go into its
// EffectText, ImageDecode and TextureFile folders.
void writeSeed(const char* target, const testsupport::GpuSeed& seed)
{
    const char* folder = std::getenv("GPU_FUZZ_SEED_DIR");
    if (!folder)
        return;
    std::ofstream out(std::string(folder) + "/" + target + "/" + seed.fileName, std::ios::binary);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    EXPECT_TRUE(out.good()) << seed.fileName;
}

} // namespace

TEST(GpuFuzzSeeds, EffectTextsParseAsExpected)
{
    for (const testsupport::GpuSeed& seed : testsupport::effectTextFuzzSeeds()) {
        platform::gpu::FxEffect effect;
        std::string error;
        EXPECT_EQ(platform::gpu::parseEffectText(seed.bytes, effect, error), seed.valid) << seed.fileName << error;
        writeSeed("EffectText", seed);
    }
}

TEST(GpuFuzzSeeds, ImagesDecodeAsExpected)
{
    for (const testsupport::GpuSeed& seed : testsupport::imageDecodeFuzzSeeds()) {
        platform::gpu::FileImage image;
        std::string error;
        EXPECT_EQ(platform::gpu::decodeImageFile(seed.bytes.data(), seed.bytes.size(), image, error), seed.valid)
            << seed.fileName << error;
        writeSeed("ImageDecode", seed);
    }
}

// The texture-file target's seeds: four bytes choosing the request, then an image seed.
// Each image goes with a few requests: the defaults, a small converted size, its own size
// and level count, and a DXT format with point filters and a colour key.
TEST(GpuFuzzSeeds, TextureFileSeedsPrefixTheImages)
{
    const std::string requests[] = {
        std::string("\0\0\0\0", 4),
        std::string("\x2e\x03\x02\x0a", 4),
        std::string("\x12\x01\x12\x05", 4),
        std::string("\x05\x88\x11\x12", 4),
    };
    int n = 0;
    for (const testsupport::GpuSeed& image : testsupport::imageDecodeFuzzSeeds()) {
        const std::string& request = requests[n++ % std::size(requests)];
        ASSERT_EQ(request.size(), 4u);
        writeSeed("TextureFile", {image.fileName, request + image.bytes, image.valid});
    }
}
