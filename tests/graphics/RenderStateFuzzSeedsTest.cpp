/*
 * Packs three render states into bytes, reads each one back through GrRenderState::readPacked,
 * which must consume exactly the bytes written, and stores those same bytes as seed files when a
 * folder is given.
 */
#include "graphics/GrRenderState.h"
#include "tests/support/RenderStateWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// The fuzz corpus in fuzz/corpus/RenderState is written by this test when
// RENDER_STATE_FUZZ_SEED_DIR names a folder; every run checks that each seed reads whole.
TEST(RenderStateFuzzSeeds, ReadWholeAndCanBeWritten)
{
    using testsupport::PackedRenderState;
    std::vector<std::pair<std::string, PackedRenderState>> seeds;
    seeds.emplace_back("empty_masks", PackedRenderState{});
    PackedRenderState all;
    all.flags = 0xFFFFF;
    // The mask leaves out bit 0, which the flags have set, so this seed carries a flag outside its
    // mask; in the quad seed below the two are equal.
    all.flagMask = 0xFFFFE;
    for (auto& c : all.colors)
        c = std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f};
    for (auto& v : all.values)
        v = 2.0f;
    seeds.emplace_back("everything", all);
    PackedRenderState quad;
    quad.flags = 0x32002;
    quad.flagMask = 0x32002;
    quad.values[3] = 1.0f / 255.0f;
    seeds.emplace_back("quad_material", quad);

    const char* folder = std::getenv("RENDER_STATE_FUZZ_SEED_DIR");
    for (const auto& [name, seed] : seeds) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = testsupport::writePackedRenderState(seed);
        GrRenderState state;
        EXPECT_EQ(state.readPacked(bytes.data(), bytes.size()), bytes.size());
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Opening the stream creates no directories, so a folder that does not exist shows up
            // as a failure here.
            EXPECT_TRUE(out.good());
        }
    }
}
