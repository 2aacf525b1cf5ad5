// The hand-checked image against the writer, and the fuzz corpus in
// fuzz/corpus/ShaderParmBlock, written by this test when SHADER_PARM_BLOCK_FUZZ_SEED_DIR
// names a folder.
#include "tests/graphics/dx9/ShaderBlockTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace shaderblocktest;

TEST(ShaderParmBlockFixture, TheWriterMakesTheHandCheckedImage)
{
    // The name is one character longer than longParmName() and the record has no terminator. The
    // reader drops the extra "Q": TheHandCheckedImageReadsEveryKind finds this record under the
    // handle of longParmName() alone.
    ParmRecord longRecord = ParmRecord::floatValue(longParmName() + "Q", 0.5f);
    longRecord.terminated = false;
    ParmBlockImage image;
    image.shaderId = kShaderA;
    image.records = {ParmRecord::texture("TexMain", kTexture1), ParmRecord::floatValue("fScale", 2.5f),
                     ParmRecord::intValue("iMode", -7), ParmRecord::vector("vTint", 1, 2, 3, 4),
                     ParmRecord::matrix("mXf", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), longRecord};
    const std::vector<uint8_t> fixture = testsupport::parmBlockFixture();
    // Six header bytes, then one term for each record in order. A terminated record takes its
    // name, two more bytes and its value: "TexMain" is 7 + 2 + 4 = 13, "vTint" is 5 + 2 + 16 = 23
    // and "mXf" is 3 + 2 + 64 = 69.
    EXPECT_EQ(fixture.size(), 6u + 13 + 12 + 11 + 23 + 69 + 133);
    EXPECT_EQ(testsupport::writeParmBlock(image), fixture);
}

TEST_F(BlockTest, EachSeedReadsAsItMeansTo)
{
    const char* folder = std::getenv("SHADER_PARM_BLOCK_FUZZ_SEED_DIR");
    for (const auto& [name, bytes] : testsupport::parmBlockSeeds()) {
        SCOPED_TRACE(name);
        // A seed with one of these names must be refused with -1, and any other must be consumed
        // to its last byte. A new malformed seed has to be added here as well.
        const bool malformed = name == "missing_name" || name == "cut_in_a_value" || name == "four_bytes";
        DX9ShaderParmBlock block;
        EXPECT_EQ(readInto(block, bytes), malformed ? -1 : static_cast<int32_t>(bytes.size()));
        // Without the variable the seeds are only read. The folder must already exist, because
        // std::ofstream creates no directories and the check on the stream would then fail.
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

TEST_F(BlockTest, TheHandCheckedImageReadsEveryKind)
{
    const std::vector<uint8_t> bytes = testsupport::parmBlockFixture();
    DX9ShaderParmBlock block;
    // These two are assertions because the lookups of key 5 below need all six records.
    ASSERT_EQ(readInto(block, bytes), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(block.getCount(), 6u);
    EXPECT_EQ(block.getTexture(handleA("TexMain")), texture1.get());
    EXPECT_EQ(block.getMatrix(handleA("mXf")).m[2][2], 1.0f);
    EXPECT_EQ(block.getKey(5), handleA(longParmName().c_str()));
    EXPECT_EQ(block.getFloat(block.getKey(5)), 0.5f);
}

} // namespace
