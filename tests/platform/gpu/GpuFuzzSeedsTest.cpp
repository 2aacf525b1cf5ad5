#include "platform/gpu/EffectText.h"
#include "platform/gpu/Image.h"

#include "tests/support/GpuFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// GPU_FUZZ_SEED_DIR names the fuzz/corpus folder; the seeds go into its
// EffectText and ImageDecode folders.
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
