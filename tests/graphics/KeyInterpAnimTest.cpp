// Key-frame animations: key decoding, phase quantisation, per-node sampling in both key
// widths, and refusing bad images.
#include "AnimTestFixtures.h"
#include "tests/Framework/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace animtest;
using testsupport::EncodedRotation;
using testsupport::readU32;
using testsupport::writeU32;

namespace {

// NaN and both infinities serve as phases below, to show that a phase no time can stand for still
// picks a defined key.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every float the same, the fourth ones included.
template <class T>
bool sameBits(const T& a, const T& b)
{
    // Comparing bytes is stricter than ==: 0.0 and -0.0 differ here, while two NaNs of the same
    // pattern match.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The value a key written from `q` holds, by the writer's own reading of the format.
Quat stored(const Quat& q)
{
    // Expected keys make the round trip through the fixture's own encoder and decoder, so they
    // already carry the format's rounding. The tests can then use tolerances near 1e-6, and the
    // expected value does not come from the decoder being tested.
    return testsupport::decodeRotationWords(testsupport::encodeRotationKey(q));
}

Quat decode(const EncodedRotation& key)
{
    // The reader under test takes the three words and the sign of w apart; in an image that sign
    // sits in the key's time word.
    return decodeRotationKey(key.words[0], key.words[1], key.words[2], key.negativeW);
}

} // namespace

TEST(RotationKey, DecodesByTheFormatsRule)
{
    // The low three bits are 0, so this word adds nothing to the correction. In the rows below,
    // the third word alone decides whether the correction is 0 or 1 step.
    const int16_t threeQuarters = 3071 * 8;  // 0.74994 in the top 13 bits
    // One step of a 13-bit component, 1 / 4095. In the last row -8, -16 and -32 shift right by 3
    // to -1, -2 and -4 steps, whose squares add up to the 21 in the expected w.
    const float unit = 0.00024420026f;
    const struct {
        const char* what;
        EncodedRotation key;
        Quat expected;
        float tolerance;
    } rows[] = {
        {"zero words", {{0, 0, 0}, false}, Quat(0, 0, 0, 1), 0.0f},
        {"zero words, negative w", {{0, 0, 0}, true}, Quat(0, 0, 0, -1), 0.0f},
        // Hand-checked: z = 2896 / 4095 = 0.7072040; h = 128 + 32 + 6 = 166, negative (bit 2
        // of a); e = -2.75017e-4; s = 0.99986249; z s = 0.7071068, w = s sqrt(1 - z^2 - e).
        {"90 degrees about z", {{6, 4, 23174}, false}, Quat(0, 0, 0.70710677f, 0.70710677f), 2e-6f},
        {"90 degrees about z, negative w", {{6, 4, 23174}, true}, Quat(0, 0, 0.70710677f, -0.70710677f), 2e-6f},
        // x^2 + y^2 = 1.125 is taken as 1; a positive correction pushes g past 1: w = 0 and
        // the vector normalised.
        {"corrected g above 1", {{threeQuarters, threeQuarters, 1}, false}, Quat(0.70710677f, 0.70710677f, 0, 0), 2e-6f},
        // Without the correction g is exactly 1: the components stay as stored, w = 0.
        {"g of exactly 1", {{threeQuarters, threeQuarters, 0}, false},
         Quat(3071 * unit, 3071 * unit, 0, 0), 0.0f},
        {"negative components shift arithmetically", {{-8, -16, -32}, false},
         Quat(-unit, -2 * unit, -4 * unit, std::sqrt(1 - 21 * unit * unit)), 1e-7f},
    };
    for (const auto& row : rows) {
        const Quat q = decode(row.key);
        EXPECT_TRUE(nearQuat(q, row.expected, row.tolerance)) << row.what;
        // The row's tolerance would let a tiny w through. Where g reaches 1, w has to be exactly
        // 0, because the root of a negative remainder would be NaN.
        if (row.expected.w == 0.0f) {
            EXPECT_EQ(q.w, 0.0f) << row.what;
        }
    }
}

// Compares two separate implementations of the format on arbitrary words, including ones that no
// unit quaternion would be encoded to.
TEST(RotationKey, ReaderAndWriterReadEveryWordPatternAlike)
{
    // The fixed seed repeats the same words on each run with the same standard library, so a
    // failing pattern can be reproduced.
    std::mt19937 engine(7);
    // The full 16-bit range matters: -32768 shifts to -4096, slightly past -1 once divided by
    // 4095, and three large words give a squared length well above 1.
    std::uniform_int_distribution<int> word(-32768, 32767);
    for (int i = 0; i < 4000; ++i) {
        // Odd rounds set the sign of w, so both signs are met equally often.
        const EncodedRotation key{{int16_t(word(engine)), int16_t(word(engine)), int16_t(word(engine))}, (i & 1) != 0};
        const Quat reader = decode(key);
        const Quat writer = testsupport::decodeRotationWords(key);
        ASSERT_TRUE(nearQuat(reader, writer, 2e-6f)) << key.words[0] << " " << key.words[1] << " " << key.words[2];
    }
}

TEST(RotationKey, EncodedUnitQuaternionsDecodeCloseToThemselves)
{
    // Away from w = 0 the correction makes w exact to the key's resolution; near it, w is
    // the square root of a correction step.
    MathRandom random;
    for (int i = 0; i < 2000; ++i) {
        const Quat q = random.unitQuat();
        const Quat d = decode(testsupport::encodeRotationKey(q));
        // One correction step is 2.75017e-4 / 166, about 1.66e-6, and its square root is about
        // 1.3e-3. A w near 0 can be off by that much, hence 2e-3 there.
        ASSERT_TRUE(nearQuat(d, q, std::fabs(q.w) > 0.05f ? 3e-4f : 2e-3f)) << i;
        ASSERT_NEAR(d.length2(), 1.0f, 1e-3f) << i;
    }
    // Ties the fixture's encoder to the hand-checked words of the first test. Agreement between
    // encoder and decoder alone would not show a misreading that both share.
    const EncodedRotation handChecked = testsupport::encodeRotationKey(Quat(0, 0, 0.70710677f, 0.70710677f));
    EXPECT_EQ(handChecked.words, (std::array<int16_t, 3>{6, 4, 23174}));
    EXPECT_FALSE(handChecked.negativeW);
}

// The narrow kind computes t x 32767 + 0.5 and truncates; the wide kind scales by 2^31 and
// truncates. For 0.5 that is 16384 and 0x40000000. A result that is negative, too large or NaN
// becomes the end time, so a phase of -0.5 lands on the last key and not on the first.
TEST(KeyInterpAnim, PhaseQuantisation)
{
    const struct {
        float t;
        // Times have 15 bits in the narrow kind and 31 in the wide one, because the top bit of a
        // rotation key's time word holds the sign of w.
        uint32_t narrow;
        uint32_t wide;
    } rows[] = {
        {0.0f, 0, 0},
        {-0.0f, 0, 0},
        {0.5f, 16384, 0x40000000},
        {1.0f / 32767.0f, 1, 65538},
        {1.0f, 0x7FFF, 0x7FFFFFFF},            // t = 1 gives 2^31 in the wide kind: beyond a 32-bit int
        {0.99999f, 0x7FFF, 0x7FFFAC00},        // 32766.67 + 0.5 reaches the end
        {0.9999f, 32764, 0x7FFCB900},
        {-1e-6f, 0, 0x7FFFFFFF},               // 0.467 truncates to 0; -2147 is negative
        {-0.5f, 0x7FFF, 0x7FFFFFFF},
        {-1e30f, 0x7FFF, 0x7FFFFFFF},
        {2.0f, 0x7FFF, 0x7FFFFFFF},
        {1e30f, 0x7FFF, 0x7FFFFFFF},
        {kInf, 0x7FFF, 0x7FFFFFFF},
        {-kInf, 0x7FFF, 0x7FFFFFFF},
        {kNaN, 0x7FFF, 0x7FFFFFFF},
    };
    // Converting a float that does not fit to an integer is undefined in C++, so the infinite, NaN
    // and 1e30 rows need a range check ahead of the conversion.
    for (const auto& row : rows) {
        EXPECT_EQ(KeyInterpAnimTempl<0>::quantizePhase(row.t), row.narrow) << row.t;
        EXPECT_EQ(KeyInterpAnimTempl<1>::quantizePhase(row.t), row.wide) << row.t;
    }
}

// Both key widths over the 5-node chain.
class KeyedAnimSampling : public ::testing::TestWithParam<bool> {
protected:
    // A fatal failure in SetUp keeps the test body from running, which is why the tests use tree
    // and anim without checking them again. The tree comes first because loading the animation
    // needs it.
    void SetUp() override
    {
        writer = keyedAnim(GetParam());
        tree = loadTree(chainTree().build());
        ASSERT_NE(tree, nullptr);
        anim = loadAnim(writer.build(), *tree);
        ASSERT_NE(anim, nullptr);
    }

    Quat rotation(int node, float t) const
    {
        // The nines are marks: a sampler that writes nothing returns them unchanged, which the
        // test for nodes outside the tree relies on.
        Quat q(9, 9, 9, 9);
        anim->sampleRotation(node, q, t);
        return q;
    }
    Point3 position(int node, float t) const
    {
        Point3 p(9, 9, 9);
        // The constructor leaves w at 0, the very value sampling has to write, so w needs a mark
        // of its own.
        p.w = 9;
        anim->samplePosition(node, p, t);
        return p;
    }
    uint32_t quantize(float t) const
    {
        // Expected fractions have to come from the same integer time that the sampler uses, so the
        // tests quantise by the width under test.
        return GetParam() ? KeyInterpAnimTempl<1>::quantizePhase(t) : KeyInterpAnimTempl<0>::quantizePhase(t);
    }
    // Stored value of key k of node 0's position channel.
    Point3 position0(int k) const
    {
        // Valid only for keys written with raw words and a channel with a given scale, as both
        // optionals are read without a check.
        const auto& raw = *writer.positions[0].keys[size_t(k)].raw;
        // For the scales used here, 2, 0.5 and 1, the order of the multiplications cannot change
        // the rounding, so the results can be compared bit for bit with sampled positions.
        const Point3 scale = *writer.positions[0].scale;
        return {float(raw[0]) * scale.x * 3.0518509e-05f, float(raw[1]) * scale.y * 3.0518509e-05f,
                float(raw[2]) * scale.z * 3.0518509e-05f};
    }
    // Takes a channel index, not a node index. The two agree for nodes 0 to 2, the nodes with
    // rotation keys.
    Quat rotationKey(int channel, int k) const { return stored(writer.rotations[size_t(channel)].keys[size_t(k)].value); }

    // Kept after the image is built, since the tests derive their expected keys and the end time
    // from it.
    KeyedAnimWriter writer;
    // Members are destroyed in reverse order, so the animation goes before the tree it was loaded
    // with.
    std::unique_ptr<NodeTree> tree;
    std::unique_ptr<NodeTreeAnim> anim;
};

// Each test below runs once per key width, with Narrow or Wide in its name.
INSTANTIATE_TEST_SUITE_P(Widths, KeyedAnimSampling, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wide" : "Narrow"; });

TEST_P(KeyedAnimSampling, PhaseZeroGivesKeyZeroAndTheEndPhasesTheLastKey)
{
    // Rotations are compared within a tolerance because they pass through decoding and slerp;
    // positions at a key must match to the bit.
    EXPECT_TRUE(nearQuat(rotation(0, 0.0f), rotationKey(0, 0), 1e-6f));
    EXPECT_TRUE(nearQuat(rotation(1, 0.0f), rotationKey(1, 0), 1e-6f));
    EXPECT_TRUE(sameBits(position(0, 0.0f), position0(0)));
    // All five phases quantise to the end time. Channel 0 has its last key at index 2 and channel
    // 1 at index 1.
    for (float t : {1.0f, -0.5f, kNaN, 3.0f, -kInf}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(nearQuat(rotation(0, t), rotationKey(0, 2), 1e-6f));
        EXPECT_TRUE(nearQuat(rotation(1, t), rotationKey(1, 1), 1e-6f));
        EXPECT_TRUE(sameBits(position(0, t), position0(2)));
    }
}

TEST_P(KeyedAnimSampling, PositionsScaleByTheUnitAndHaveAFourthComponentOf0)
{
    // 1000 x 2, -2000 x 0.5 and 32767 x 1, each times 3.0518509e-05.
    const Point3 p = position(0, 0.0f);
    // The products are written out here instead of calling position0, so a mistake in that helper
    // would show up too.
    EXPECT_EQ(p.x, 1000.0f * 2.0f * 3.0518509e-05f);
    EXPECT_EQ(p.y, -2000.0f * 0.5f * 3.0518509e-05f);
    EXPECT_EQ(p.z, 32767.0f * 3.0518509e-05f);
    // The largest raw value times the unit gives 1, which makes a channel's scale the largest
    // magnitude its positions can reach.
    EXPECT_NEAR(p.z, 1.0f, 1e-7f);
    EXPECT_EQ(p.w, 0.0f);
    EXPECT_EQ(position(1, 0.3f).w, 0.0f);  // the bind position too
    // A written value comes back within the scale's resolution.
    EXPECT_TRUE(near3(position(2, 0.0f), Point3(0.5f, 0.0f, 1.0f), 2e-5f));
}

TEST_P(KeyedAnimSampling, BetweenKeysRotationsAreTheExactSlerpAndPositionsLinear)
{
    // Node 0 has three keys in both channels, at 0, mid and end, so each phase falls into one of
    // two segments.
    const uint32_t mid = midTime(GetParam());
    const uint32_t end = writer.endTime();
    for (float t : {0.01f, 0.2f, 0.49f, 0.5f, 0.73f, 0.999f}) {
        SCOPED_TRACE(t);
        // The fraction has to be taken from the quantised time, not from t: in the narrow kind 0.2
        // becomes 6553, slightly less than 0.2 x 32767.
        const uint32_t q = quantize(t);
        // A time equal to mid counts as the end of the first segment. The second segment would
        // give the same key there, with a fraction of 0.
        const bool first = q <= mid;
        // The subtraction is done on integers, which is exact and cannot wrap since q is above mid
        // in that branch. Wide times have more bits than a float holds, so converting them first
        // would lose low bits.
        const float f = first ? float(q) / float(mid) : float(q - mid) / float(end - mid);
        const int k = first ? 0 : 1;
        const Quat expected = slerpBetween(rotationKey(0, k), rotationKey(0, k + 1)).evaluate(f);
        EXPECT_TRUE(nearQuat(rotation(0, t), expected, 1e-6f));
        const Point3 a = position0(k), b = position0(k + 1);
        EXPECT_TRUE(near3(position(0, t), a + (b - a) * f, 1e-6f));
    }
    // Node 1's keys have opposite signs: the slerp is taken between them as stored, the long
    // way round, not towards the nearer of the second key and its negation.
    const float f = float(quantize(0.5f)) / float(end);
    // Channel 1 has only the keys at 0 and at the end, so the fraction runs over the whole time
    // range.
    const Quat expected = slerpBetween(rotationKey(1, 0), rotationKey(1, 1)).evaluate(f);
    EXPECT_TRUE(nearQuat(rotation(1, 0.5f), expected, 1e-6f));
    // A quaternion and its negation are the same rotation, but the paths from key 0 to them
    // differ. Checking that the sample is far from the shorter path proves that the check above
    // can tell the two apart.
    Quat shorter = rotationKey(1, 1);
    shorter.negate();
    EXPECT_FALSE(nearQuat(rotation(1, 0.5f), slerpBetween(rotationKey(1, 0), shorter).evaluate(f), 0.1f));
}

TEST_P(KeyedAnimSampling, ASingleKeyChannelGivesThatKeyAtEveryPhase)
{
    // With one key there is no pair to interpolate between, so phases inside the range, past it
    // and NaN all have to lead to the same value.
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f, -2.0f, kNaN}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(nearQuat(rotation(2, t), rotationKey(2, 0), 1e-6f));
        EXPECT_TRUE(sameBits(position(2, t), position(2, 0.0f)));
    }
}

TEST_P(KeyedAnimSampling, BindAndUndefinedValuesComeFromTheTree)
{
    // Node 1: keyed rotation, bind position; node 3: bind rotation; node 4: nothing defined.
    for (int node : {1, 3, 4}) {
        SCOPED_TRACE(node);
        const NodeTreeNode& n = *tree->getNode(node);
        EXPECT_TRUE(sameBits(position(node, 0.4f), n.bindPosition));
        EXPECT_EQ(anim->getBoneLength(node), n.bindPosition.length());
    }
    for (int node : {3, 4})
        EXPECT_TRUE(sameBits(rotation(node, 0.4f), tree->getNode(node)->bindRotation)) << node;

    // Bit 0 means a defined rotation and bit 1 a defined position; bits 2 and 3 say that the value
    // is the bind one. So 3 is keyed in both, 11 = 1 + 2 + 8 is a keyed rotation with a bind
    // position, and 5 = 1 + 4 is a bind rotation alone.
    uint32_t masks[kNodes];
    anim->getChannelMasks(masks);
    EXPECT_EQ(std::vector<uint32_t>(masks, masks + kNodes), (std::vector<uint32_t>{3, 11, 3, 5, 0}));
    for (int node = 0; node < kNodes; ++node)
        EXPECT_EQ(anim->getChannelMask(node), masks[node]);
}

TEST_P(KeyedAnimSampling, BoneLengthsComeFromTheKeyTheHeaderNames)
{
    EXPECT_EQ(anim->getBoneLength(0), position0(1).length());  // key 1, not key 0
    // Makes sure that keys 0 and 1 differ in length; otherwise the line above would pass whichever
    // key was used.
    EXPECT_NE(anim->getBoneLength(0), position0(0).length());
    EXPECT_EQ(anim->getBoneLength(2), position(2, 0.0f).length());
    // The call fills one float per node, so the array needs room for the tree's whole node count.
    float lengths[kNodes];
    anim->getBoneLengths(lengths);
    for (int node = 0; node < kNodes; ++node)
        EXPECT_EQ(lengths[node], anim->getBoneLength(node)) << node;
}

TEST_P(KeyedAnimSampling, PosesAndMatricesCombineTheRotationAndPosition)
{
    const float t = 0.37f;
    for (int node = 0; node < kNodes; ++node) {
        SCOPED_TRACE(node);
        // The combined samplers must agree to the bit with the separate ones, so a caller can
        // switch between them without a visible jump.
        QuatXForm pose;
        anim->sampleNodePose(node, pose, t);
        EXPECT_TRUE(sameBits(pose.rotation, rotation(node, t)));
        EXPECT_TRUE(sameBits(pose.position, position(node, t)));
        XForm3 m, expected;
        anim->sampleNodeMatrix(node, m, t);
        // The expected matrix is made from the sampled pose, which ties the matrix path to the
        // pose path with no tolerance for the rotation.
        pose.rotation.toXForm3(expected);
        EXPECT_TRUE(nearRotation(m, expected, 0.0f));
        EXPECT_TRUE(sameBits(m.row[3], pose.position));
    }
}

// Zero words are the identity; the sign bit of the time word (bit 15 or bit 31) negates w
// and is no part of the time.
TEST_P(KeyedAnimSampling, TheTimeWordsSignBitNegatesW)
{
    KeyedAnimWriter w;
    w.wide = GetParam();
    // Both nodes have a keyed rotation and no position, so the image needs no position channels.
    w.flags = {1, 1};
    KeyedAnimWriter::RotationChannel plain, negative;
    plain.node = 0;
    // A channel with a single key may have it at time 0; the rule that the last key lies at the
    // end time applies to channels with more keys.
    plain.keys = {{0, Quat(), EncodedRotation{{0, 0, 0}, false}}};
    negative.node = 1;
    // At time 0 the whole time word is the sign bit. A reader that took this bit as time would
    // place the key past every phase.
    negative.keys = {{0, Quat(), EncodedRotation{{0, 0, 0}, true}},
                     {w.endTime(), Quat(), EncodedRotation{{0, 0, 0}, true}}};
    w.rotations = {plain, negative};
    KeyedAnimWriter::Layout layout;
    const Bytes image = w.build(&layout);
    // The key data starts with the time word, after a channel header of two fields: one byte each
    // in the narrow kind, two bytes each in the wide kind.
    const size_t key = layout.rotationChannels[1] + (GetParam() ? 4 : 2);
    // Confirms that the image really holds the bit, with the low byte first, before sampling is
    // judged by it.
    ASSERT_EQ(GetParam() ? readU32(image, key) : uint32_t(image[key] | image[key + 1] << 8),
              GetParam() ? 0x80000000u : 0x8000u);
    auto two = loadTree(chainTree(2).build());
    auto a = loadAnim(image, *two);
    ASSERT_NE(a, nullptr);
    Quat q;
    a->sampleRotation(0, q, 0.5f);
    EXPECT_TRUE(sameBits(q, Quat(0, 0, 0, 1)));
    for (float t : {0.0f, 0.5f, 1.0f}) {
        a->sampleRotation(1, q, t);
        EXPECT_TRUE(nearQuat(q, Quat(0, 0, 0, -1), 1e-6f)) << t;
    }
}

TEST_P(KeyedAnimSampling, KeysWithEqualTimesGiveTheEarlierKey)
{
    KeyedAnimWriter w;
    w.wide = GetParam();
    w.flags = {3};
    KeyedAnimWriter::PositionChannel p;
    // The first argument is the time and the second is raw x, so keys 0 and 1 share time 100 but
    // differ in x, 100 against 200.
    p.keys = {rawPosition(100, 100, 0, 0), rawPosition(100, 200, 0, 0), rawPosition(w.endTime(), 300, 0, 0)};
    p.scale = Point3(1, 1, 1);
    KeyedAnimWriter::RotationChannel r;
    r.keys = {{100, about(Point3(0, 0, 1), 0.1f), std::nullopt},
              {100, about(Point3(0, 0, 1), 0.2f), std::nullopt},
              {w.endTime(), about(Point3(0, 0, 1), 0.3f), std::nullopt}};
    w.positions = {p};
    w.rotations = {r};
    auto single = loadTree(chainTree(1).build());
    auto a = loadAnim(w.build(), *single);
    ASSERT_NE(a, nullptr);
    // Quantised to 50: keys 0 and 1 bracket it, both at 100.
    const float t = GetParam() ? 50.0f / 2147483648.0f : 50.0f / 32767.0f;
    // Narrow: 50 / 32767 x 32767 + 0.5 truncates to 50. Wide: a division by 2^31 is exact, so
    // scaling back gives 50 again.
    ASSERT_EQ(quantize(t), 50u);
    Quat q;
    Point3 pos;
    a->sampleRotation(0, q, t);
    a->samplePosition(0, pos, t);
    // The span between the two keys is 0, so a fraction computed from it would be infinite or NaN.
    // Key 0 is expected instead, here and for the position.
    EXPECT_TRUE(nearQuat(q, stored(about(Point3(0, 0, 1), 0.1f)), 1e-6f));
    EXPECT_EQ(pos.x, 100.0f * 3.0518509e-05f);
}

TEST_P(KeyedAnimSampling, NodesOutsideTheTreeLeaveEveryOutputUntouched)
{
    // Covers the values next to both ends of the valid range and the smallest int.
    for (int node : {-1, kNodes, 1000, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(node);
        EXPECT_TRUE(sameBits(rotation(node, 0.5f), Quat(9, 9, 9, 9)));
        const Point3 p = position(node, 0.5f);
        EXPECT_EQ(p.x, 9.0f);
        EXPECT_EQ(p.w, 9.0f);
        // The pose and the matrix are each passed to two samplers before they are checked, so a
        // write by either one shows.
        QuatXForm pose{Quat(9, 9, 9, 9), Point3(9, 9, 9)};
        anim->sampleNodePose(node, pose, 0.5f);
        anim->sampleModelPose(node, pose, 0.5f);
        EXPECT_TRUE(sameBits(pose.rotation, Quat(9, 9, 9, 9)));
        XForm3 m;
        // Only rows 0 and 3 are marked; they stand for the rotation part and the translation.
        m.row[0] = m.row[3] = Point3(9, 9, 9);
        anim->sampleNodeMatrix(node, m, 0.5f);
        anim->sampleModelMatrix(node, m, 0.5f);
        EXPECT_EQ(m.row[0].x, 9.0f);
        EXPECT_EQ(m.row[3].z, 9.0f);
        // These two return a value instead of filling an output, so an invalid node gives 0.
        EXPECT_EQ(anim->getChannelMask(node), 0u);
        EXPECT_EQ(anim->getBoneLength(node), 0.0f);
    }
}

TEST_P(KeyedAnimSampling, ASecondBindChangesNothingAndATreeOfAnotherSizeIsRefused)
{
    EXPECT_EQ(anim->getNodeTree(), tree.get());
    EXPECT_EQ(anim->getNodeCount(), kNodes);
    // Node 0 is keyed in both channels, so its rotation must stay the same to the bit whichever
    // tree is bound.
    const Quat before = rotation(0, 0.3f);
    ASSERT_TRUE(anim->bindNodeTree(*tree));
    EXPECT_TRUE(sameBits(rotation(0, 0.3f), before));
    EXPECT_EQ(anim->getNodeTree(), tree.get());

    auto smaller = loadTree(chainTree(4).build());
    // A refused bind has to leave the earlier one in place, so that the animation can still be
    // sampled afterwards.
    EXPECT_FALSE(anim->bindNodeTree(*smaller));
    EXPECT_EQ(anim->getNodeTree(), tree.get());
    EXPECT_TRUE(sameBits(rotation(0, 0.3f), before));

    // A tree of the same size is taken: bind values now come from it, keys are unchanged.
    auto other = loadTree(chainTree(kNodes, 3.0f).build());
    // The new tree has other bind positions, which makes it visible where node 1's position is
    // read from.
    ASSERT_TRUE(anim->bindNodeTree(*other));
    EXPECT_EQ(anim->getNodeTree(), other.get());
    EXPECT_TRUE(sameBits(rotation(0, 0.3f), before));
    EXPECT_TRUE(sameBits(position(1, 0.3f), other->getNode(1)->bindPosition));
    // The reference moves with the binding: the new tree is held and the old one is released.
    EXPECT_TRUE(other->isReferenced());
    EXPECT_FALSE(tree->isReferenced());
}

// sampleModelMatrix of node 2 on the chain: M2 x M1, times M0 only when node 0's mask has
// bits 0 and 1.
TEST_P(KeyedAnimSampling, ModelTransformsIncludeNode0OnlyWhenItsRotationAndPositionAreDefined)
{
    // Bits 2 and 3 only choose the source of a value, so 15, with both taken from the bind pose,
    // counts as defined, while 1 | 4 has no position and leaves node 0 out.
    const struct {
        uint8_t node0Flags;
        bool withNode0;
    } rows[] = {{0, false}, {1, false}, {2, false}, {1 | 4, false}, {3, true}, {15, true}, {3 | 8, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.node0Flags));
        KeyedAnimWriter w = keyedAnim(GetParam());
        w.flags[0] = row.node0Flags;
        // A position channel belongs to a node only if bit 1 is set and bit 3 is not. For flags
        // 11, 11 & 10 is 10, so node 0's channel, the first one, has to go, or the image would be
        // refused for a channel too many.
        if ((row.node0Flags & 10) != 2)
            w.positions.erase(w.positions.begin());
        // The same rule for rotations with bits 0 and 2: 11 & 5 is 1, so the channel stays, while
        // 15 & 5 is 5, so it goes.
        if ((row.node0Flags & 5) != 1)
            w.rotations.erase(w.rotations.begin());
        auto a = loadAnim(w.build(), *tree);
        ASSERT_NE(a, nullptr);
        const float t = 0.37f;
        XForm3 m[3], expected, model;
        for (int i = 0; i < 3; ++i)
            a->sampleNodeMatrix(i, m[i], t);
        mulXForm3(m[2], m[1], expected);
        // The result is written over the left operand, so this relies on mulXForm3 accepting the
        // same object as input and output.
        if (row.withNode0)
            mulXForm3(expected, m[0], expected);
        a->sampleModelMatrix(2, model, t);
        EXPECT_TRUE(nearRotation(model, expected, 1e-6f));
        EXPECT_TRUE(near3(model.row[3], expected.row[3], 1e-5f));

        QuatXForm pose;
        a->sampleModelPose(2, pose, t);
        // The pose is compared as a matrix because q and -q are the same rotation, and the sign is
        // of no interest here.
        XForm3 fromPose;
        pose.rotation.toXForm3(fromPose);
        EXPECT_TRUE(nearRotation(fromPose, expected, 2e-5f));
        EXPECT_TRUE(near3(pose.position, expected.row[3], 2e-5f));

        // Node 0 itself always gives its own transform.
        a->sampleModelMatrix(0, model, t);
        EXPECT_TRUE(nearRotation(model, m[0], 0.0f));
        EXPECT_TRUE(sameBits(model.row[3], m[0].row[3]));
    }
}

// One flag group per node past 255 is refused in the narrow kind, whose cache lists hold a
// byte per node; the wide kind takes it.
TEST(KeyInterpAnim, TheNarrowKindRefusesFlagsFromNode256On)
{
    // 257 nodes have the indices 0 to 256, one more than a byte can number.
    auto tree = loadTree(chainTree(257).build());
    ASSERT_NE(tree, nullptr);
    for (bool wide : {false, true}) {
        KeyedAnimWriter w;
        w.wide = wide;
        w.flags.assign(257, 0);
        w.flags[255] = 1;
        KeyedAnimWriter::RotationChannel r;
        r.node = 255;
        r.keys = {{0, Quat(), std::nullopt}};
        w.rotations = {r};
        EXPECT_NE(loadAnim(w.build(), *tree), nullptr) << wide;
        // A bind rotation needs no channel, so the image differs from the accepted one only in the
        // flags of node 256.
        w.flags[256] = 1 | 4;
        EXPECT_EQ(loadAnim(w.build(), *tree) != nullptr, wide);
    }
}

TEST(KeyInterpAnim, MalformedImagesAreRefused)
{
    using Patch = std::function<void(Bytes&, const KeyedAnimWriter::Layout&, bool wide)>;
    // The patches capture their arguments by value because they are stored in the table and run
    // long after the helper has returned.
    auto u32 = [](size_t at, uint32_t v) { return Patch([=](Bytes& b, const KeyedAnimWriter::Layout&, bool) { writeU32(b, at, v); }); };
    // Adding uint32_t(-1) wraps around and lowers the count by one, so one helper covers a channel
    // too many and one too few.
    auto add = [](size_t at, uint32_t delta) {
        return Patch([=](Bytes& b, const KeyedAnimWriter::Layout&, bool) { writeU32(b, at, readU32(b, at) + delta); });
    };
    // Each 32-bit word holds the flags of eight nodes, four bits each. Node 3 is at shift 12, so
    // its old bits are cleared with the mask 0xF000 before the new ones go in.
    auto flag = [](int node, uint8_t f) {
        return Patch([=](Bytes& b, const KeyedAnimWriter::Layout& l, bool) {
            const size_t at = l.flags + 4 * size_t(node / 8);
            const int shift = 4 * (node % 8);
            writeU32(b, at, (readU32(b, at) & ~(15u << shift)) | uint32_t(f) << shift);
        });
    };
    // A field of a channel header: 0 node, 1 key count, 2 bone-length key.
    auto positionHeader = [](int channel, int field, uint16_t v) {
        // The header fields start 12 bytes into a position channel. The narrow kind stores only
        // the low byte of v, so values for it must stay below 256.
        return Patch([=](Bytes& b, const KeyedAnimWriter::Layout& l, bool wide) {
            const size_t at = l.positionChannels[size_t(channel)] + 12;
            if (wide) {
                b[at + 2 * field] = uint8_t(v);
                b[at + 2 * field + 1] = uint8_t(v >> 8);
            } else {
                b[at + field] = uint8_t(v);
            }
        });
    };
    // A rotation channel starts with its header and has only fields 0 and 1, as there is no
    // bone-length key.
    auto rotationHeader = [](int channel, int field, uint16_t v) {
        return Patch([=](Bytes& b, const KeyedAnimWriter::Layout& l, bool wide) {
            const size_t at = l.rotationChannels[size_t(channel)];
            if (wide) {
                b[at + 2 * field] = uint8_t(v);
                b[at + 2 * field + 1] = uint8_t(v >> 8);
            } else {
                b[at + field] = uint8_t(v);
            }
        });
    };
    // Key k's time word of a channel (rotation: sign bit kept), per key width.
    auto positionTime = [](int channel, int k, uint32_t narrow, uint32_t wideTime) {
        return Patch([=](Bytes& b, const KeyedAnimWriter::Layout& l, bool wide) {
            // The keys start after the header, rounded up to four bytes: 12 + 3 gives 16 in the
            // narrow kind and 12 + 6 gives 20 in the wide one. A key takes 8 or 12 bytes.
            const size_t at = l.positionChannels[size_t(channel)] + (wide ? 20 : 16) + size_t(k) * (wide ? 12 : 8);
            if (wide) {
                writeU32(b, at, wideTime);
            } else {
                b[at] = uint8_t(narrow);
                b[at + 1] = uint8_t(narrow >> 8);
            }
        });
    };
    auto rotationTime = [](int channel, int k, uint32_t narrow, uint32_t wideTime) {
        return Patch([=](Bytes& b, const KeyedAnimWriter::Layout& l, bool wide) {
            const size_t at = l.rotationChannels[size_t(channel)] + (wide ? 4 : 2) + size_t(k) * (wide ? 12 : 8);
            if (wide) {
                // Keeping the sign of w means that only the time changes, so a refusal can be put
                // down to the time.
                writeU32(b, at, (readU32(b, at) & 0x80000000u) | wideTime);
            } else {
                b[at] = uint8_t(narrow);
                b[at + 1] = uint8_t((b[at + 1] & 0x80) | (narrow >> 8));
            }
        });
    };
    // Key 1 lies at mid, so moving key 0 one tick later is the smallest change that puts the times
    // out of order.
    const uint32_t afterMid = midTime(false) + 1, afterMidWide = midTime(true) + 1;
    // Each row breaks one rule of a valid image, mostly by the smallest step: a last key one tick
    // early at 0x7FFE, or a bone-length key of 3 where the keys are 0 to 2.
    const struct {
        const char* what;
        Patch patch;
    } rows[] = {
        {"flag array past the end", u32(testsupport::nodeanim::kFlags, 0x10000)},
        {"flag array offset wraps", u32(testsupport::nodeanim::kFlags, 0xFFFFFFFE)},
        {"bind rotation without a rotation", flag(4, 4)},
        {"bind position without a position", flag(4, 8)},
        {"bind position on a rotation-only node", flag(3, 1 | 4 | 8)},
        {"one position channel too many", add(testsupport::nodeanim::kPositionCount, 1)},
        {"one rotation channel too few", add(testsupport::nodeanim::kRotationCount, uint32_t(-1))},
        {"a flagged node more than the channels", flag(4, 1)},
        {"position channel of another node", positionHeader(0, 0, 1)},
        {"position channel of a later node", positionHeader(1, 0, 3)},
        {"rotation channel of another node", rotationHeader(1, 0, 0)},
        {"position channel without keys", positionHeader(1, 1, 0)},
        {"rotation channel without keys", rotationHeader(2, 1, 0)},
        {"position keys past the following channel", positionHeader(0, 1, 200)},
        {"rotation keys past the end", rotationHeader(2, 1, 250)},
        {"bone-length key beyond the keys", positionHeader(0, 2, 3)},
        {"position key times decreasing", positionTime(0, 0, afterMid, afterMidWide)},
        {"rotation key times decreasing", rotationTime(0, 0, afterMid, afterMidWide)},
        {"position channel ending before the end time", positionTime(0, 2, 0x7FFE, 0x7FFFFFFE)},
        {"rotation channel ending before the end time", rotationTime(1, 1, 0x7FFE, 0x7FFFFFFE)},
        {"position channels past the end", u32(testsupport::nodeanim::kPositionChannels, 0x7FFFFFF0)},
        {"rotation channels past the end", u32(testsupport::nodeanim::kRotationChannels, 0xFFFFFFFF)},
        {"kind part cut short", Patch([](Bytes& b, const KeyedAnimWriter::Layout&, bool) { b.resize(0x50); })},
        {"kind 0", u32(testsupport::nodeanim::kKind, 0)},
        {"kind 4", u32(testsupport::nodeanim::kKind, 4)},
    };
    auto tree = loadTree(chainTree().build());
    ASSERT_NE(tree, nullptr);
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        KeyedAnimWriter::Layout layout;
        const Bytes good = keyedAnim(wide).build(&layout);
        // The unpatched image has to load, or the refusals below would prove nothing.
        ASSERT_NE(loadAnim(good, *tree), nullptr);
        for (const auto& row : rows) {
            // Every row starts from a fresh copy, so defects never add up.
            Bytes bad = good;
            row.patch(bad, layout, wide);
            EXPECT_EQ(loadAnim(bad, *tree), nullptr) << row.what;
        }
        // Cut anywhere before the last key's end.
        const size_t end = layout.rotationChannels.back() + (wide ? 4 : 2) + (wide ? 12 : 8);
        // The end is computed for a last rotation channel with exactly one key; giving that
        // channel more keys in the fixture would leave the later cuts untested. Size 0 is
        // included.
        for (size_t size = 0; size < end; ++size)
            EXPECT_EQ(loadAnim(Bytes(good.begin(), good.begin() + long(size)), *tree), nullptr) << size;
        // The other kind's reading of the same bytes does not fit either.
        Bytes swapped = good;
        // Kind 2 is narrow and kind 3 is wide, so this writes the opposite kind into an otherwise
        // unchanged image.
        writeU32(swapped, testsupport::nodeanim::kKind, wide ? 2 : 3);
        EXPECT_EQ(loadAnim(swapped, *tree), nullptr);
    }
    // Against a tree with fewer nodes the flagged nodes do not match the channels.
    auto smaller = loadTree(chainTree(2).build());
    EXPECT_EQ(loadAnim(keyedAnim(false).build(), *smaller), nullptr);
}
