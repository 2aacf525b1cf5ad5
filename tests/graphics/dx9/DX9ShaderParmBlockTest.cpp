// Shader parameter blocks on the device: the binary form read against a real effect,
// the setters and getters, copies, and the recording each commit makes.
#include "graphics/Texture.h"
#include "tests/graphics/dx9/ShaderBlockTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace shaderblocktest;
using K = ShaderParmBlockBase;

TEST_F(BlockTest, AHandleComesOnlyForTheKindsABlockHolds)
{
    DX9Shader& shader = *shaderA.as<DX9Shader>();
    // iPair, TexTyped and sMain are in the effect but of a type that a block does not hold, and
    // "missing" is not in it. The four give the same handle, 0, so a caller cannot tell an
    // unsupported parameter from an absent one.
    const struct {
        const char* name;
        bool supported;
    } cases[] = {
        {"fScale", true},   {"iMode", true},    {"bOn", true},       {"vTint", true},  {"vThree", true},
        {"mXf", true},      {"TexMain", true},  {"iPair", false},    {"TexTyped", false},
        {"sMain", false},   {"missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t handle = shader.getParameterHandle(c.name);
        EXPECT_EQ(handle != 0, c.supported);
        if (c.supported) {
            // The handle is the effect's own, so the block's keys can go straight into calls on
            // the effect.
            EXPECT_EQ(handle, effectA()->getParameterByName(0, c.name));
        }
    }
}

TEST_F(BlockTest, ReadsOneRecordOfEachKindKeyedByItsHandle)
{
    ParmBlockImage image;
    image.shaderId = kShaderA;
    image.records = {ParmRecord::texture("TexMain", kTexture1), ParmRecord::floatValue("fScale", 2.5f),
                     ParmRecord::intValue("iMode", -7), ParmRecord::vector("vTint", 1, 2, 3, 4),
                     ParmRecord::matrix("mXf", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})};
    std::vector<uint8_t> bytes = testsupport::writeParmBlock(image);
    const size_t blockSize = bytes.size();
    // These bytes belong to whatever comes next; read must stop before them and return the size of
    // the block alone, which is how a caller finds where to go on.
    bytes.insert(bytes.end(), {0xAA, 0xBB}); // what follows in a material image

    DX9ShaderParmBlock block;
    EXPECT_EQ(readInto(block, bytes), static_cast<int32_t>(blockSize));
    EXPECT_EQ(block.getShader(), shaderA.get());
    ASSERT_EQ(block.getCount(), 5u);
    // The records were written in the order of their kind numbers, so the index is also the kind
    // expected: 0 texture, 1 float, 2 int, 3 vector, 4 matrix.
    const char* names[] = {"TexMain", "fScale", "iMode", "vTint", "mXf"};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(block.getKey(i), handleA(names[i])) << names[i];
        EXPECT_EQ(block.getKind(block.getKey(i)), static_cast<int>(i)) << names[i];
    }
    EXPECT_EQ(block.getTexture(handleA("TexMain")), texture1.get());
    EXPECT_EQ(block.getFloat(handleA("fScale")), 2.5f);
    EXPECT_EQ(block.getInt(handleA("iMode")), -7);
    const float* v = block.getVector(handleA("vTint"));
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 2, 3, 4}));
    // Row 3, column 2 is element 3 x 4 + 2 = 14 counting from 0, the fifteenth of the sixteen
    // values, so the matrix is stored row by row.
    EXPECT_EQ(block.getMatrix(handleA("mXf")).m[3][2], 15.0f);

    // The commit recorded every value into the effect.
    EXPECT_EQ(effectFloat(effectA(), "fScale"), 2.5f);
    EXPECT_EQ(effectTexture(effectA(), "TexMain"), deviceTexture(texture1));
}

TEST_F(BlockTest, ACountOfZeroReadsSixBytes)
{
    ParmBlockImage image;
    image.shaderId = kShaderA;
    std::vector<uint8_t> bytes = testsupport::writeParmBlock(image);
    // The header is four bytes of shader id and two of record count. The padding added after it
    // must not be read as a record.
    ASSERT_EQ(bytes.size(), 6u);
    bytes.resize(10, 0xEE);
    DX9ShaderParmBlock block;
    EXPECT_EQ(readInto(block, bytes), 6);
    EXPECT_EQ(block.getCount(), 0u);
    EXPECT_EQ(block.getShader(), shaderA.get());
}

TEST_F(BlockTest, MalformedBlocksFailCleanly)
{
    const auto withRecord = [](uint32_t shader, const ParmRecord& r) {
        ParmBlockImage image;
        image.shaderId = shader;
        image.records = {r};
        return testsupport::writeParmBlock(image);
    };
    // The whole block is 29 bytes: a header of 6, the kind byte, 16 bytes of vector and "vTint"
    // with its zero. The cuts below fall inside these fields: 12 bytes leave five of the vector's
    // sixteen, and dropping the last byte takes the zero that ends the name.
    const std::vector<uint8_t> good = withRecord(kShaderA, ParmRecord::vector("vTint", 1, 2, 3, 4));
    ParmRecord unterminated = ParmRecord::floatValue("fScale", 1.0f);
    unterminated.terminated = false;
    ParmBlockImage countTooHigh;
    countTooHigh.shaderId = kShaderA;
    countTooHigh.records = {ParmRecord::floatValue("fScale", 1.0f)};
    // The header promises two records while the bytes hold one, so reading has to fail on the
    // second.
    countTooHigh.count = 2;

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool shaderLoaded; // the shader was loaded before the failure
    } cases[] = {
        {"empty", {}, false},
        {"three bytes", {good.begin(), good.begin() + 3}, false},
        {"four bytes", {good.begin(), good.begin() + 4}, true},
        {"five bytes", {good.begin(), good.begin() + 5}, true},
        {"no shader of the id", withRecord(0x7999, ParmRecord::floatValue("fScale", 1)), false},
        {"the shader id names a texture", withRecord(kTexture1, ParmRecord::floatValue("fScale", 1)), false},
        {"the invalid id", withRecord(0xFFFFFFFF, ParmRecord::floatValue("fScale", 1)), false},
        {"no record after the count", {good.begin(), good.begin() + 6}, true},
        {"the value cut short", {good.begin(), good.begin() + 12}, true},
        {"the name cut short", {good.begin(), good.end() - 1}, true},
        {"a name without its zero at the end", withRecord(kShaderA, unterminated), true},
        {"fewer records than the count", testsupport::writeParmBlock(countTooHigh), true},
        {"no texture of the id", withRecord(kShaderA, ParmRecord::texture("TexMain", 0x7999)), true},
        {"the texture id names a shader", withRecord(kShaderA, ParmRecord::texture("TexMain", kShaderB)), true},
        {"texture id 0", withRecord(kShaderA, ParmRecord::texture("TexMain", 0)), true},
        {"a name the effect lacks", withRecord(kShaderA, ParmRecord::floatValue("fMissing", 1)), true},
        {"an int vector", withRecord(kShaderA, ParmRecord::intValue("iPair", 1)), true},
        {"a typed texture", withRecord(kShaderA, ParmRecord::texture("TexTyped", kTexture1)), true},
        {"a sampler", withRecord(kShaderA, ParmRecord::texture("sMain", kTexture1)), true},
        {"an empty name", withRecord(kShaderA, ParmRecord::floatValue("", 1)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact copy, so a read past the end is caught.
        const std::vector<uint8_t> bytes = c.bytes;
        DX9ShaderParmBlock block;
        block.beginChanges();
        EXPECT_EQ(block.read(bytes.empty() ? nullptr : bytes.data(), bytes.size()), -1);
        // A failed read does not put the block back as it was: once the four bytes of the id are
        // there and name a shader, the shader stays set although read returns -1. Callers must go
        // by the return value.
        EXPECT_EQ(block.getShader() != nullptr, c.shaderLoaded);
    }
    // A count the bytes cannot hold (each record takes two at the least) is refused before
    // the block is sized to it.
    ParmBlockImage countBeyondTheBytes = countTooHigh;
    // 65535 records would need at least 131070 bytes, and the image has 18. The count of 0
    // afterwards shows that the entries were not allocated first.
    countBeyondTheBytes.count = 0xFFFF;
    const std::vector<uint8_t> beyond = testsupport::writeParmBlock(countBeyondTheBytes);
    DX9ShaderParmBlock unsized;
    unsized.beginChanges();
    EXPECT_EQ(unsized.read(beyond.data(), beyond.size()), -1);
    EXPECT_EQ(unsized.getCount(), 0u);

    EXPECT_EQ(good.size() > 12, true);
    // The uncut image reads in full, so the failures of its shortened copies come from the missing
    // bytes.
    DX9ShaderParmBlock block;
    EXPECT_EQ(block.read(good.data(), good.size()), static_cast<int32_t>(good.size()));
}

TEST_F(BlockTest, AnUnterminatedNameOf128BytesKeeps127AndTheNextRecordFollows)
{
    // 127 characters and the Q make 128 bytes with no zero after them. The reader stops at 128
    // bytes, drops the last and takes the next byte as the start of the next record; finding the
    // handle under the 127-character name shows that the Q is gone.
    ParmRecord longRecord = ParmRecord::floatValue(longParmName() + "Q", 3.0f);
    longRecord.terminated = false;
    ASSERT_EQ(longRecord.name.size(), 128u);
    ParmBlockImage image;
    image.shaderId = kShaderA;
    image.records = {longRecord, ParmRecord::intValue("iMode", 9)};
    const std::vector<uint8_t> bytes = testsupport::writeParmBlock(image);

    DX9ShaderParmBlock block;
    EXPECT_EQ(readInto(block, bytes), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(block.getCount(), 2u);
    EXPECT_EQ(block.getKey(0), handleA(longParmName().c_str()));
    EXPECT_EQ(block.getFloat(block.getKey(0)), 3.0f);
    EXPECT_EQ(block.getKey(1), handleA("iMode"));
    EXPECT_EQ(block.getInt(block.getKey(1)), 9);
}

TEST_F(BlockTest, AKindByteIsNotComparedWithTheParametersType)
{
    effectA()->setFloat(handleA("fScale"), 7.0f);
    ParmBlockImage image;
    image.shaderId = kShaderA;
    // A float record under the name of a texture. The kind in the block is what the byte says, so
    // the entry reads back as a float, and the mismatch matters when the value is given to the
    // effect.
    image.records = {ParmRecord::floatValue("TexMain", 5.0f)};
    const std::vector<uint8_t> bytes = testsupport::writeParmBlock(image);

    DX9ShaderParmBlock block;
    EXPECT_EQ(readInto(block, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(block.getKey(0), handleA("TexMain"));
    EXPECT_EQ(block.getKind(handleA("TexMain")), K::kFloat);
    // The effect refuses a float for the texture; nothing else changed.
    EXPECT_EQ(effectTexture(effectA(), "TexMain"), nullptr);
    EXPECT_EQ(effectFloat(effectA(), "fScale"), 7.0f);
}

TEST_F(BlockTest, TwoRecordsOfOneParameterStayAndTheLastReachesTheEffect)
{
    ParmBlockImage image;
    image.shaderId = kShaderA;
    // Reading appends without looking for an earlier record of the same key. A lookup takes the
    // first match, 1.5, while the commit sets both in order and so leaves 4.0 in the effect.
    image.records = {ParmRecord::floatValue("fScale", 1.5f), ParmRecord::floatValue("fScale", 4.0f)};
    const std::vector<uint8_t> bytes = testsupport::writeParmBlock(image);
    DX9ShaderParmBlock block;
    EXPECT_EQ(readInto(block, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(block.getCount(), 2u);
    EXPECT_EQ(block.getFloat(handleA("fScale")), 1.5f);
    EXPECT_EQ(effectFloat(effectA(), "fScale"), 4.0f);
}

TEST_F(BlockTest, AKindAboveFourIsKeptButNeverSet)
{
    effectA()->setFloat(handleA("fScale"), 7.0f);
    // An image with a count of 2 and no records is just the six header bytes. The first record is
    // then put together by hand, byte by byte, because its kind has no value.
    std::vector<uint8_t> bytes = testsupport::writeParmBlock({kShaderA, {}, 2});
    bytes.push_back(9); // kind 9: no value, then the name
    for (char c : std::string("fScale"))
        bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
    const std::vector<uint8_t> second = testsupport::writeParmBlock({0, {ParmRecord::intValue("iMode", 3)}, {}});
    // Skips the second image's own six-byte header and takes the record alone. If the reader had
    // assumed a value for kind 9, this record would be out of step and iMode would not become 3.
    bytes.insert(bytes.end(), second.begin() + 6, second.end());

    DX9ShaderParmBlock block;
    EXPECT_EQ(readInto(block, bytes), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(block.getCount(), 2u);
    EXPECT_EQ(block.getKind(handleA("fScale")), 9);
    EXPECT_EQ(effectFloat(effectA(), "fScale"), 7.0f);
    int32_t mode = 0;
    effectA()->getInt(handleA("iMode"), mode);
    EXPECT_EQ(mode, 3);

    DX9ShaderParmBlock copy;
    copy.copyFrom(block);
    ASSERT_EQ(copy.getCount(), 2u);
    EXPECT_EQ(copy.getKey(0), handleA("fScale"));
    // A copy keeps the unknown kind and its key, and its value reads as zero.
    EXPECT_EQ(copy.getKind(copy.getKey(0)), 9);
    EXPECT_EQ(copy.getFloat(copy.getKey(0)), 0.0f);
}

TEST_F(BlockTest, SettersOverwriteInPlaceKeepingTheKindOrAppend)
{
    SimpleParmBlock block;
    const uint32_t tint = handleA("vTint");
    const float v[4] = {1, 2, 3, 4};
    block.setVector(tint, v);
    // The entry stays a vector and the float lands in its first component, so {1, 2, 3, 4} becomes
    // {9, 2, 3, 4}. The kind is fixed by the setter that creates the entry.
    block.setFloat(tint, 9.0f);
    EXPECT_EQ(block.getKind(tint), K::kVector);
    const float* got = block.getVector(tint);
    EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{9, 2, 3, 4}));

    block.setTexture(handleA("TexMain"), texture1.get());
    block.setInt(handleA("iMode"), 5);
    Matrix44 m{};
    m.m[1][2] = 6.0f;
    block.setMatrix(handleA("mXf"), m);
    ASSERT_EQ(block.getCount(), 4u);
    EXPECT_EQ(block.getKind(handleA("iMode")), K::kInt);
    EXPECT_EQ(block.getKind(handleA("mXf")), K::kMatrix);
    EXPECT_EQ(block.getMatrix(handleA("mXf")).m[1][2], 6.0f);

    // remove releases the texture and closes the gap.
    block.remove(handleA("TexMain"));
    // The test drops its own reference, so if the resource were still referenced, the block must
    // have kept one.
    texture1.release();
    ASSERT_EQ(block.getCount(), 3u);
    EXPECT_EQ(block.getKey(0), tint);
    EXPECT_EQ(block.getKey(1), handleA("iMode"));
    EXPECT_EQ(block.getKey(2), handleA("mXf"));
    EXPECT_EQ(gResourceManager.findResource(kTexture1)->isReferenced(), false);
    block.remove(handleA("TexMain")); // absent: nothing
    EXPECT_EQ(block.getCount(), 3u);
}

TEST_F(BlockTest, AKeyTheBlockLacksGivesZeroValues)
{
    SimpleParmBlock block;
    block.setFloat(handleA("fScale"), 2.0f);
    const uint32_t missing = handleA("vTint");
    // -1 stands for no entry because 0 is already the texture kind.
    EXPECT_EQ(block.getKind(missing), -1);
    EXPECT_EQ(block.getTexture(missing), nullptr);
    EXPECT_EQ(block.getFloat(missing), 0.0f);
    EXPECT_EQ(block.getInt(missing), 0);
    // The pointer is valid for a missing key too: it leads to four zeros, so a caller may read it
    // without a check.
    const float* v = block.getVector(missing);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(block.getMatrix(missing).m[0][0], 0.0f);
    // An index past the end gives 0, the value that also means no handle.
    EXPECT_EQ(block.getKey(5), 0u);
}

TEST_F(BlockTest, ACopyOfThreeParametersIsRecordedWhole)
{
    SimpleParmBlock source;
    source.setShader(shaderA.get());
    source.setTexture(handleA("TexMain"), texture1.get());
    source.setFloat(handleA("fScale"), 3.0f);
    const float v[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    source.setVector(handleA("vTint"), v);

    // copyFrom takes the shader, keys and values of a plain block and leaves this one with a
    // recording of its own on the shader's effect.
    DX9ShaderParmBlock copy;
    copy.copyFrom(source);
    EXPECT_EQ(copy.getShader(), shaderA.get());
    ASSERT_EQ(copy.getCount(), 3u);
    EXPECT_EQ(copy.getTexture(handleA("TexMain")), texture1.get());
    ASSERT_NE(copy.recording(), 0u);

    // Cleared, the effect gets all three back from the recording.
    Effect* e = effectA();
    e->setTexture(handleA("TexMain"), nullptr);
    e->setFloat(handleA("fScale"), 0.0f);
    const float zero[4] = {};
    e->setVector(handleA("vTint"), zero);
    ASSERT_EQ(e->applyParameterBlock(copy.recording()), Result::Ok);
    EXPECT_EQ(effectTexture(e, "TexMain"), deviceTexture(texture1));
    EXPECT_EQ(effectFloat(e, "fScale"), 3.0f);
    float back[4] = {};
    e->getVector(handleA("vTint"), back);
    EXPECT_EQ(std::vector<float>(back, back + 4), std::vector<float>(v, v + 4));
}

TEST_F(BlockTest, ARecordingIsDeletedOnTheEffectThatMadeIt)
{
    // Each effect's first recording has the same handle number.
    DX9ShaderParmBlock onB;
    onB.setShader(shaderB.get());
    DX9ShaderParmBlock moving;
    moving.setFloat(handleA("fScale"), 2.0f);
    moving.setShader(shaderA.get());
    const uint32_t recordedOnA = moving.recording();
    // The equal numbers are what give the test its force: a handle deleted on the wrong effect
    // would hit onB's recording, and applying that one below would fail.
    ASSERT_EQ(recordedOnA, onB.recording());

    moving.setShader(shaderB.get());
    // Moving to another shader deletes the recording on effect A and makes a new one on effect B.
    EXPECT_EQ(effectA()->applyParameterBlock(recordedOnA), Result::InvalidCall);
    EXPECT_EQ(effectB()->applyParameterBlock(onB.recording()), Result::Ok);
    EXPECT_NE(moving.recording(), onB.recording());

    // Reading a block of another shader deletes the recording too.
    const uint32_t recordedOnB = moving.recording();
    const std::vector<uint8_t> bytes = testsupport::writeParmBlock({kShaderA, {}, {}});
    EXPECT_EQ(readInto(moving, bytes), 6);
    EXPECT_EQ(effectB()->applyParameterBlock(recordedOnB), Result::InvalidCall);
    EXPECT_EQ(effectB()->applyParameterBlock(onB.recording()), Result::Ok);

    // And so does destruction.
    const uint32_t last = moving.recording();
    // The copy has a recording of its own on the same effect, so destroying it must leave the one
    // of its source usable.
    auto gone = std::make_unique<DX9ShaderParmBlock>();
    gone->copyFrom(moving);
    const uint32_t goneRecording = gone->recording();
    ASSERT_NE(goneRecording, last);
    ASSERT_EQ(effectA()->applyParameterBlock(goneRecording), Result::Ok);
    gone.reset();
    EXPECT_EQ(effectA()->applyParameterBlock(goneRecording), Result::InvalidCall);
    EXPECT_EQ(effectA()->applyParameterBlock(last), Result::Ok);
}

TEST_F(BlockTest, ATextureLeavingTheBlockLeavesTheEffectsValue)
{
    DX9ShaderParmBlock block;
    block.setTexture(handleA("TexMain"), texture1.get());
    block.setTexture(handleA("TexOther"), texture1.get());
    block.setShader(shaderA.get());
    ASSERT_EQ(effectTexture(effectA(), "TexMain"), deviceTexture(texture1));
    // The effect still holds the value that the block set, so remove sets the parameter to null.
    // Otherwise the effect would go on using a texture that the block no longer holds.
    block.remove(handleA("TexMain"));
    EXPECT_EQ(effectTexture(effectA(), "TexMain"), nullptr);

    // A value someone else set since stays.
    effectA()->setTexture(handleA("TexOther"), deviceTexture(texture2));
    block.remove(handleA("TexOther"));
    EXPECT_EQ(effectTexture(effectA(), "TexOther"), deviceTexture(texture2));

    // Destruction lets go of what the block set.
    {
        DX9ShaderParmBlock gone;
        gone.setTexture(handleA("TexMain"), texture2.get());
        gone.setShader(shaderA.get());
        ASSERT_EQ(effectTexture(effectA(), "TexMain"), deviceTexture(texture2));
    }
    EXPECT_EQ(effectTexture(effectA(), "TexMain"), nullptr);
}

TEST_F(BlockTest, ABlockWithoutAShaderRecordsNothing)
{
    DX9ShaderParmBlock block;
    block.setFloat(handleA("fScale"), 2.0f);
    // Recordings are made on the shader's effect. Without a shader there is none, so commit leaves
    // the recording at 0.
    block.commit();
    EXPECT_EQ(block.recording(), 0u);
    EXPECT_EQ(block.effect(), nullptr);
}

} // namespace
