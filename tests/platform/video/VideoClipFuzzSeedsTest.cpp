// The fuzz corpus in fuzz/corpus/VideoClip is written by this test when
// VIDEO_FUZZ_SEED_DIR names a folder; every run checks that each seed opens as it should.
#include "platform/video/Video.h"
#include "tests/support/TempTree.h"
#include "tests/support/VideoClipWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

// Both clips share one spec, changed between the writes, so the AVI differs from the WMV only in
// its container and its sound.
TEST(VideoClipFuzzSeeds, OpenAsExpectedAndCanBeWritten)
{
    testsupport::TempTree tree;
    testsupport::ClipSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.colours = {0xFF0000, 0x0000FF};
    spec.framesPerColour = 2;
    spec.sound = false;
    ASSERT_TRUE(testsupport::writeClip(tree.path("tiny.wmv"), spec));
    spec.kind = testsupport::ClipSpec::Kind::Avi;
    spec.sound = true;
    ASSERT_TRUE(testsupport::writeClip(tree.path("tiny.avi"), spec));
    const std::string whole = tree.read("tiny.wmv");
    // Keeps the first half of the bytes; the table below still expects this clip to open.
    tree.write("truncated.wmv", whole.substr(0, whole.size() / 2));

    struct Seed {
        const char* name;
        bool opens;
    };
    // Null when the variable is unset, and then the seeds are only opened, not copied out.
    const char* folder = std::getenv("VIDEO_FUZZ_SEED_DIR");
    for (const Seed& seed : {Seed{"tiny.wmv", true}, Seed{"tiny.avi", true}, Seed{"truncated.wmv", true}}) {
        std::string error;
        EXPECT_EQ(platform::video::Clip::open(tree.path(seed.name), 256, error) != nullptr, seed.opens) << seed.name;
        if (folder) {
            // The folder must already exist, because ofstream creates files but not directories; a
            // seed of the same name is overwritten.
            std::ofstream out(std::string(folder) + "/" + seed.name, std::ios::binary);
            out << tree.read(seed.name);
            EXPECT_TRUE(out.good()) << seed.name;
        }
    }
}
