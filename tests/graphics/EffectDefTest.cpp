// Reading "WispenFile" images into effect definition records: the padded strings, the
// defaults, every item's place, and images that end early or carry impossible counts.
#include "graphics/EffectDef.h"
#include "tests/support/EffectImageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using testsupport::Bytes;
using testsupport::EffectImageSpec;

// Checks EffectDefData::read on images from two sources: a fixture spelled out byte by byte with
// hex and append, and effectImage, which writes an EffectImageSpec. One test requires both to give
// the same bytes, which ties the writer to the hand-written layout; the others then vary a spec,
// override a count or cut the bytes. The hex helper skips spaces and takes digits in pairs, so
// each group in its text needs an even number of digits.
Bytes hex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return out;
}

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// The all-default image with textureName "fire", written out by hand from the format.
Bytes defaultFixture()
{
    // All values are little-endian, so 01000000 is 1 and 0000803F is 1.0f. The blocks must follow
    // each other without gaps, because the reader finds each item by where the one before it
    // ended.
    Bytes out;
    append(out, hex("00000000 00000000 01000000 00000000"));  // the four flag words
    append(out, hex("FFFFFFFF 00000000"));                    // startColour, its jitter
    append(out, Bytes(84, 0));                                // spawnOffset .. velocityJitter
    // CDCCCC3D is 0.1f, the default width and height.
    append(out, hex("0000803F CDCCCC3D CDCCCC3D 00000000 00000000 00000000 00000000"));  // rate .. reserved
    // 6400 is 100. These twelve bytes run from 0x88 to 0x94.
    append(out, hex("6400 0000 6400 0000 6400 0000"));         // duration .. startDelay
    // 6E00 is the particle limit of 110, 1400 the 20 in reserved8C and the last 0100 the burst
    // count of 1.
    append(out, hex("00 00 6E00 0000 00 00 14 00 01 00"));     // damping .. stripLength
    // 00000200 is the flag word 0x00020000, and 8180803B is 1/255 as a float.
    append(out, hex("00000200 8180803B 00000000 01000000"));  // 0x0A0: render state .. strip span
    append(out, hex("66697265 00000000"));                    // 0x0B0: "fire", NUL and 3 pad bytes
    // An empty string still takes four bytes: its NUL and three of padding.
    append(out, hex("00000000 00000000"));                    // second name, meshName
    append(out, Bytes(132, 0));                               // spread .. child limits
    append(out, hex("00000000"));                             // childEffectName
    append(out, Bytes(24, 0));                                // emission block
    append(out, hex("00000000"));                             // soundEvent
    append(out, Bytes(56, 0));                                // spin and the reserved points
    // The emitter matrix, an identity of sixteen floats.
    append(out, hex("0000803F 00000000 00000000 00000000 00000000 0000803F 00000000 00000000"
                    "00000000 00000000 0000803F 00000000 00000000 00000000 00000000 0000803F"));
    // An empty set is nine words: the mode, two thresholds and six list counts of zero.
    append(out, Bytes(6 * 36, 0));                            // six empty sets
    // An empty curve is only its count.
    append(out, Bytes(27 * 4, 0));                            // 27 empty curves
    // The nine words of the shape block bring the image from 0x320 to its end at 0x344.
    append(out, hex("0000803F 00000000 0000803F 0000803F 0000803F 00000000 00000000 00000000 00000000"));
    return out;
}

bool readImage(const Bytes& image, EffectDefData& data)
{
    // A copy of exactly the image's size, so that ASan catches a read past it.
    std::vector<uint8_t> exact(image);
    // The copy is gone once this returns, so whatever the tests look at afterwards has to be held
    // by the record itself.
    return data.read(exact.data(), exact.size());
}

// The fixed blocks are compared as raw bytes, which is stricter than comparing values: 0.0f and
// -0.0f would differ. Of lists and curves only the sizes are compared, which is enough for records
// where they are empty; a test with entries or keys has to check those itself. The cached ids are
// not compared.
void expectSameRecord(const EffectDefData& a, const EffectDefData& b)
{
    EXPECT_EQ(a.emitterFlags, b.emitterFlags);
    EXPECT_EQ(a.motionFlags, b.motionFlags);
    EXPECT_EQ(a.emissionFlags, b.emissionFlags);
    EXPECT_EQ(a.spaceFlags, b.spaceFlags);
    EXPECT_EQ(std::memcmp(&a.params, &b.params, sizeof a.params), 0);
    EXPECT_EQ(a.renderStateFlags, b.renderStateFlags);
    EXPECT_EQ(a.alphaTestValue, b.alphaTestValue);
    EXPECT_EQ(a.zBias, b.zBias);
    EXPECT_EQ(a.stripTextureSpan, b.stripTextureSpan);
    EXPECT_STREQ(a.textureName.c_str(), b.textureName.c_str());
    EXPECT_STREQ(a.secondName.c_str(), b.secondName.c_str());
    EXPECT_STREQ(a.meshName.c_str(), b.meshName.c_str());
    EXPECT_EQ(std::memcmp(&a.motion, &b.motion, sizeof a.motion), 0);
    EXPECT_STREQ(a.childEffectName.c_str(), b.childEffectName.c_str());
    EXPECT_EQ(std::memcmp(&a.emission, &b.emission, sizeof a.emission), 0);
    EXPECT_STREQ(a.soundEvent.c_str(), b.soundEvent.c_str());
    EXPECT_EQ(std::memcmp(&a.spin, &b.spin, sizeof a.spin), 0);
    for (int s = 0; s < EffectDefData::kSetCount; ++s) {
        EXPECT_EQ(a.subEffectSets[s].mode, b.subEffectSets[s].mode);
        for (int l = 0; l < SubEffectSet::kListCount; ++l)
            EXPECT_EQ(a.subEffectSets[s].lists[l].size(), b.subEffectSets[s].lists[l].size());
    }
    for (int c = 0; c < EffectDefData::kCurveCount; ++c)
        EXPECT_EQ(a.curves[c].keys.size(), b.curves[c].keys.size());
    EXPECT_EQ(std::memcmp(&a.shape, &b.shape, sizeof a.shape), 0);
}

// The text and its NUL are rounded up to a multiple of four. "abc" needs 3 + 1 = 4 bytes and fits,
// "abcd" needs 5 and takes 8, and "abcdefgh" needs 9 and takes 12.
TEST(EffectImage, StringsArePaddedToTheNextItemByTheRule)
{
    const struct {
        const char* text;
        size_t bytes;
    } cases[] = {{"", 4}, {"a", 4}, {"abc", 4}, {"abcd", 8}, {"abcdefg", 8}, {"abcdefgh", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes out;
        testsupport::putEffectString(out, c.text);
        EXPECT_EQ(out.size(), c.bytes);
        EXPECT_EQ(out[std::strlen(c.text)], 0);
    }
}

TEST(EffectImage, TheAllDefaultImageMatchesTheHandWrittenFixtureAndReadsAsTheDefaults)
{
    EffectImageSpec spec;
    spec.textureName = "fire";
    const Bytes image = testsupport::effectImage(spec);
    // Fatal, because reading the image proves little about the format once the writer and the
    // fixture disagree.
    ASSERT_EQ(image, defaultFixture());
    ASSERT_EQ(image.size(), 0x344u);

    EffectDefData read;
    // The record starts with leftovers, so the read must replace the old name and empty curve 4,
    // not append to it or skip it because the image has no keys there.
    read.textureName = "stale";
    read.curves[4].keys.push_back({1, 1});
    ASSERT_TRUE(readImage(image, read));
    EffectDefData defaults;
    defaults.textureName = "fire";
    expectSameRecord(read, defaults);

    // White particles of size 0.1, one per time unit for 100, each living 100, at most
    // 110, camera-facing quads, alpha-blended, looping.
    const EmitterParams& p = read.params;
    EXPECT_EQ(p.startColour, 0xFFFFFFFFu);
    EXPECT_EQ(p.width, 0.1f);
    EXPECT_EQ(p.height, 0.1f);
    EXPECT_EQ(p.rate, 1.0f);
    EXPECT_EQ(p.duration, 100);
    EXPECT_EQ(p.lifetime, 100);
    EXPECT_EQ(p.timeScale, 100);
    EXPECT_EQ(p.maxParticles, 110);
    EXPECT_EQ(p.reserved8C, 20);
    EXPECT_EQ(p.burstCount, 1);
    EXPECT_EQ(p.drawKind, 0);
    EXPECT_EQ(read.renderStateFlags, 0x00020000u);
    // 1/255, the value spelled 8180803B in the fixture.
    EXPECT_FLOAT_EQ(read.alphaTestValue, 0.003921569f);
    EXPECT_EQ(read.emissionFlags, 1u);
    EXPECT_EQ(read.stripTextureSpan, 1u);
    EXPECT_EQ(read.spin.emitterMatrix[0], 1.0f);
    EXPECT_EQ(read.spin.emitterMatrix[5], 1.0f);
    EXPECT_EQ(read.spin.emitterMatrix[15], 1.0f);
    EXPECT_EQ(read.spin.emitterMatrix[1], 0.0f);
    EXPECT_EQ(read.shape.shapeRadius, 1.0f);
    EXPECT_EQ(read.shape.shapeExtent[2], 1.0f);
    // The id is looked up later by name and is not part of the image, so a fresh read must leave
    // it unresolved.
    EXPECT_EQ(read.cachedChildId, kInvalidResourceId);
}

// Distinct values in every block land in the named fields; colour words keep their byte
// order, a set's entries are found only by walking their padded names, and the curves
// and the shape block after them are where that walk ends.
TEST(EffectImage, EveryItemIsReadIntoItsField)
{
    EffectImageSpec spec;
    spec.emitterFlags = 0x11;
    spec.motionFlags = 0x22;
    spec.emissionFlags = 0x33;
    spec.spaceFlags = 0x44;
    // Four different bytes, so any swap of the colour's byte order would show.
    testsupport::storeU32(spec.params, 0, 0x80402010);
    spec.textureName = "abcd";
    spec.secondName = "second";
    spec.meshName = "mesh";
    // The offsets count bytes from the start of the block, not of the image.
    testsupport::storeF32(spec.motion, 0, 30.0f);             // azimuthSpread
    testsupport::storeU16(spec.motion, 12, 7);                 // sizeFadeIn
    testsupport::storeU32(spec.motion, 20, 0xAABBCCDD);        // end colour
    testsupport::storeU8(spec.motion, 24, 5);                  // end-colour jitter blue
    // Stored as 0xFFFD; the field has to be read as signed to give -3 and not 65533.
    testsupport::storeU16(spec.motion, 28, uint16_t(-3));      // colour window 0
    testsupport::storeF32(spec.motion, 56, 0.5f);              // flickerAmplitude
    testsupport::storeF32(spec.motion, 68 + 44, 9.0f);         // wiggle speed jitter z
    testsupport::storeF32(spec.motion, 116, 2.5f);             // childRate
    testsupport::storeU16(spec.motion, 126, 4);                // childCount
    spec.childEffectName = "child";
    testsupport::storeF32(spec.emission, 12, -1.5f);           // offsetJitterY
    testsupport::storeU16(spec.emission, 20, 6);               // emissionFadeOut
    spec.soundEvent = "a|b|Fire";
    testsupport::storeU16(spec.spin, 12, 16384);               // initial angle 0
    spec.emitterMatrix[3] = 4.0f;
    spec.sets[2].mode = 2;
    // The thresholds are kept as raw words. This one carries the bits of 4.0f, and the record must
    // hold the same 0x40800000 without converting it.
    spec.sets[2].threshold1 = 0x40800000;                      // 4.0f
    spec.sets[2].lists[0] = {{{1, 2, 3}, "ab"}};
    // The entries differ in length: 12 bytes of offset plus 8 for "abcd" make 20, and 12 plus 4
    // for the empty name make 16. An entry without a name still counts as one.
    spec.sets[2].lists[1] = {{{0, 0, 0}, "abcd"}, {{0, 0, 0}, ""}};
    // The last list of the last set, directly in front of the curves. A wrong step over any name
    // before it would spoil this entry or the curves that follow.
    spec.sets[5].lists[5] = {{{0, 0, 0}, "last"}};
    spec.curves[0].keys = {{0, 255.0f}, {10, 0.0f}};
    spec.curves[26].keys = {{5, 2.0f}};
    testsupport::storeF32(spec.shape, 24, 45.0f);              // rowAngle
    testsupport::storeU8(spec.shape, 32, 1);                   // rowSpin

    EffectDefData d;
    ASSERT_TRUE(readImage(testsupport::effectImage(spec), d));
    EXPECT_EQ(d.emitterFlags, 0x11u);
    EXPECT_EQ(d.motionFlags, 0x22u);
    EXPECT_EQ(d.emissionFlags, 0x33u);
    EXPECT_EQ(d.spaceFlags, 0x44u);
    EXPECT_EQ(d.params.startColour, 0x80402010u);
    EXPECT_STREQ(d.textureName.c_str(), "abcd");
    EXPECT_STREQ(d.secondName.c_str(), "second");
    EXPECT_STREQ(d.meshName.c_str(), "mesh");
    EXPECT_EQ(d.motion.azimuthSpread, 30.0f);
    EXPECT_EQ(d.motion.sizeFadeIn, 7);
    EXPECT_EQ(d.motion.colour.endColour, 0xAABBCCDDu);
    EXPECT_EQ(d.motion.colour.endColourJitter[0], 5);
    EXPECT_EQ(d.motion.colour.colourWindow[0], -3);
    EXPECT_EQ(d.motion.flickerAmplitude, 0.5f);
    EXPECT_EQ(d.motion.wiggleSpeedJitter[2], 9.0f);
    EXPECT_EQ(d.motion.childRate, 2.5f);
    EXPECT_EQ(d.motion.childCount, 4);
    EXPECT_STREQ(d.childEffectName.c_str(), "child");
    EXPECT_EQ(d.emission.offsetJitterY, -1.5f);
    EXPECT_EQ(d.emission.emissionFadeOut, 6);
    EXPECT_STREQ(d.soundEventName(), "Fire");
    EXPECT_EQ(d.spin.initialAngle[0], 16384);
    EXPECT_EQ(d.spin.emitterMatrix[3], 4.0f);
    // The used set is set 2, the one filled through spec.sets[2] above.
    const SubEffectSet& set = d.usedSubEffects();
    EXPECT_EQ(set.mode, 2);
    EXPECT_EQ(set.threshold1, 0x40800000u);
    ASSERT_EQ(set.lists[0].size(), 1u);
    EXPECT_STREQ(set.lists[0][0].name.c_str(), "ab");
    EXPECT_EQ(set.lists[0][0].offset.y, 2.0f);
    // Not in the image: each entry starts with no id until its name is resolved.
    EXPECT_EQ(set.lists[0][0].cachedId, kInvalidResourceId);
    ASSERT_EQ(set.lists[1].size(), 2u);
    EXPECT_STREQ(set.lists[1][0].name.c_str(), "abcd");
    EXPECT_GE(set.lists[1].capacity(), 4u);
    ASSERT_EQ(d.subEffectSets[5].lists[5].size(), 1u);
    EXPECT_STREQ(d.subEffectSets[5].lists[5][0].name.c_str(), "last");
    ASSERT_EQ(d.curves[0].keys.size(), 2u);
    EXPECT_EQ(d.curves[0].keys[1].time, 10);
    ASSERT_EQ(d.curves[26].keys.size(), 1u);
    EXPECT_EQ(d.curves[26].keys[0].value, 2.0f);
    EXPECT_EQ(d.shape.rowAngle, 45.0f);
    EXPECT_EQ(d.shape.rowSpin, 1);
}

// The one entry adds 12 bytes for the offset and 4 for "ab" with its NUL and padding, so the 36
// bytes of an empty set become 52.
TEST(EffectImage, ASetWithOneEntryNamedAbTakes52Bytes)
{
    EffectImageSpec empty;
    EffectImageSpec one;
    one.sets[2].lists[0] = {{{0, 0, 0}, "ab"}};
    EXPECT_EQ(testsupport::effectImage(one).size() - testsupport::effectImage(empty).size(), 52u - 36u);
}

// Without a bar the whole text is the name, and a bar at the very end leaves an empty one.
TEST(EffectImage, TheSoundEventNameIsTheTextAfterTheLastBar)
{
    const struct {
        const char* stored;
        const char* name;
    } cases[] = {{"a|b|Fire", "Fire"}, {"Fire", "Fire"}, {"", ""}, {"Fire|", ""}};
    for (const auto& c : cases) {
        EffectDefData d;
        d.soundEvent = c.stored;
        EXPECT_STREQ(d.soundEventName(), c.name) << c.stored;
    }
}

// What the reader leaves to the runtime is loaded as it stands.
TEST(EffectImage, OutOfRangeValuesLoadAsTheyStand)
{
    EffectImageSpec spec;
    testsupport::storeU8(spec.params, testsupport::emitterParams::kDrawKind, 9);
    testsupport::storeU8(spec.params, testsupport::emitterParams::kShape, 200);
    testsupport::storeU8(spec.params, testsupport::emitterParams::kWiggleWave, 7);
    testsupport::storeF32(spec.params, testsupport::emitterParams::kRate, -1.0f);
    spec.curves[26].keys = {{0, 0.0f}};
    // Key times that run backwards and repeat are neither sorted nor refused: the first key still
    // has time 10 after the read.
    spec.curves[1].keys = {{10, 1.0f}, {5, 2.0f}, {5, 3.0f}};
    // Two entries in list 0 against one in list 1: the lists of a set need not have equal lengths
    // to load.
    spec.sets[2].lists[0] = {{{0, 0, 0}, "a"}, {{0, 0, 0}, "b"}};
    spec.sets[2].lists[1] = {{{0, 0, 0}, "c"}};
    EffectDefData d;
    ASSERT_TRUE(readImage(testsupport::effectImage(spec), d));
    EXPECT_EQ(d.params.drawKind, 9);
    EXPECT_EQ(d.params.shape, 200);
    EXPECT_EQ(d.params.wiggleWave, 7);
    EXPECT_EQ(d.params.rate, -1.0f);
    EXPECT_EQ(d.curves[26].keys[0].value, 0.0f);
    EXPECT_EQ(d.curves[1].keys[0].time, 10);
    EXPECT_EQ(d.usedSubEffects().lists[0].size(), 2u);
    EXPECT_EQ(d.usedSubEffects().lists[1].size(), 1u);
}

TEST(EffectImage, BytesAfterTheLastItemAreIgnored)
{
    Bytes image = defaultFixture();
    // Five bytes, so the tail is not even a whole number of words. The size passed to read is an
    // upper limit and not a length that must be used up.
    image.insert(image.end(), {1, 2, 3, 4, 5});
    EffectDefData d;
    EXPECT_TRUE(readImage(image, d));
    EXPECT_STREQ(d.textureName.c_str(), "fire");
}

TEST(EffectImage, AnImageCutAtAnyLengthFails)
{
    // The spec has a name, a sound event, an entry and keys, so the cuts also fall inside strings,
    // between an entry's offset and its name, and within a curve.
    EffectImageSpec spec;
    spec.textureName = "fire";
    spec.soundEvent = "x|y";
    spec.sets[2].lists[0] = {{{1, 2, 3}, "ab"}};
    spec.curves[5].keys = {{0, 1.0f}, {3, 2.0f}};
    const Bytes image = testsupport::effectImage(spec);
    // Stops one short of the full size, the only length that may succeed. Length 0 is tried too,
    // where data() of the empty vector may be null.
    for (size_t length = 0; length < image.size(); ++length) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + std::ptrdiff_t(length));
        EffectDefData d;
        // EXPECT with the length printed, so one run lists every length that wrongly reads.
        EXPECT_FALSE(d.read(cut.data(), cut.size())) << length;
    }
}

TEST(EffectImage, MalformedImagesFail)
{
    struct Case {
        const char* what;
        Bytes image;
    };
    std::vector<Case> cases;
    {
        EffectImageSpec s;
        // An override changes only the count written; the list itself stays empty, so the count is
        // the one thing wrong with the image.
        s.sets[2].countOverride[1] = -1;
        cases.push_back({"a negative list count", testsupport::effectImage(s)});
    }
    {
        EffectImageSpec s;
        s.curves[0].countOverride = -5;
        cases.push_back({"a negative curve count", testsupport::effectImage(s)});
    }
    {
        // 20 entries of 16 bytes would need 320 bytes; fewer are left.
        EffectImageSpec s;
        // The last count of the last set. After it come only 27 empty curves and the shape block,
        // 27 x 4 + 36 = 144 bytes.
        s.sets[5].countOverride[5] = 20;
        cases.push_back({"a list count too large for the bytes left", testsupport::effectImage(s)});
    }
    {
        EffectImageSpec s;
        // At 8 bytes a key this asks for about 16 GB, and the product does not fit in 32 bits: cut
        // to them it would be 0xFFFFFFF8, or -8 when signed. The check has to hold for such counts
        // as well.
        s.curves[26].countOverride = 0x7FFFFFFF;
        cases.push_back({"a curve count of 2^31 - 1", testsupport::effectImage(s)});
    }
    {
        EffectImageSpec s;
        // 17 keys would take 136 bytes and fit into the 140 that are left, so 18 is the smallest
        // count that the size alone rules out.
        s.curves[0].countOverride = 18;  // 144 bytes: just past the 26 x 4 + 36 left
        cases.push_back({"a curve count one key too large", testsupport::effectImage(s)});
    }
    {
        Bytes image = testsupport::effectImage(EffectImageSpec{});
        // 0xB0 is where the texture name starts, so the image ends inside that string, with no NUL
        // to stop at.
        image.resize(0xB0);
        image.insert(image.end(), {'a', 'b', 'c', 'd', 'e'});
        cases.push_back({"an unterminated string", image});
    }
    {
        Bytes image = testsupport::effectImage(EffectImageSpec{});
        image.resize(0xB0);
        // "abcde" and its NUL take 6 bytes and are padded to 8, but only 7 are there. Finding the
        // NUL is not enough; the padding must lie inside the image too.
        image.insert(image.end(), {'a', 'b', 'c', 'd', 'e', 0, 0});
        cases.push_back({"padding past the end", image});
    }
    for (const Case& c : cases) {
        EffectDefData d;
        // Goes through readImage, so each image is also read from a buffer of exactly its own
        // size.
        EXPECT_FALSE(readImage(c.image, d)) << c.what;
    }
}

// The corpus in fuzz/corpus/EffectDef is written by this test when EFFECT_DEF_FUZZ_SEED_DIR
// names that folder; every run checks that each seed reads, or fails, as it says.
TEST(EffectDefFuzzSeeds, ReadAsExpected)
{
    // Null when the variable is not set; the seeds are then only checked and nothing is written.
    const char* folder = std::getenv("EFFECT_DEF_FUZZ_SEED_DIR");
    for (const testsupport::EffectImageSeed& seed : testsupport::effectImageFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        EffectDefData d;
        // Not fatal, so one seed that reads differently does not keep the rest from being checked
        // or written.
        EXPECT_EQ(readImage(seed.bytes, d), seed.reads);
        if (folder) {
            // Opened as binary so that no byte is translated as a line ending. The folder must
            // already exist: ofstream does not create it, and the check after the write then
            // fails.
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
