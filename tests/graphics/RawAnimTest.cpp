// Sampled animations: values before, inside and beyond each channel's range, nodes without
// channels, masks and bone lengths, and refusing bad images.
#include "AnimTestFixtures.h"
#include "tests/Framework/MathExpect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace animtest;
using testsupport::readU32;
using testsupport::writeU32;

namespace {

// Used as a phase: every ordered comparison with it is false, so the sampler's range tests decide
// where it lands.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every float the same, the fourth ones included.
template <class T>
bool sameBits(const T& a, const T& b)
{
    // Stricter than ==: 0 and -0 differ here, while a NaN equals the same NaN. It suits only types
    // without padding bytes.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Gives each test a freshly loaded animation on a chain of kNodes nodes. The writer is kept so
// that expected values can be computed from the same samples and segments that went into the
// image.
class RawAnimSampling : public ::testing::Test {
protected:
    void SetUp() override
    {
        writer = rawAnim();
        // The tree comes first because loading the animation needs it.
        tree = loadTree(chainTree().build());
        ASSERT_NE(tree, nullptr);
        anim = loadAnim(writer.build(), *tree);
        ASSERT_NE(anim, nullptr);
    }
    Quat rotation(int node, float t) const
    {
        // The 9s mark an untouched output: a node index outside the tree must leave them in place.
        Quat q(9, 9, 9, 9);
        anim->sampleRotation(node, q, t);
        return q;
    }
    Point3 position(int node, float t) const
    {
        Point3 p(9, 9, 9);
        anim->samplePosition(node, p, t);
        return p;
    }
    // Takes a channel index, not a node: channels 0, 1 and 2 belong to nodes 0, 2 and 3.
    const RawAnimWriter::Channel& channel(int i) const { return writer.channels[size_t(i)]; }

    RawAnimWriter writer;
    // Declared before anim so that it is destroyed after it; the animation refers to this tree for
    // as long as it is bound.
    std::unique_ptr<NodeTree> tree;
    std::unique_ptr<NodeTreeAnim> anim;
};

} // namespace

TEST_F(RawAnimSampling, BeyondTheEndGivesTheLastSamplePlusItsDeltaAndTheLastSegmentsEnd)
{
    const auto& c = channel(0);
    const Point3 last = c.positions[2].value + c.positions[2].delta;  // (1, 2, 4)
    const Quat segmentEnd = c.rotations[1].evaluate(1.0f);
    // Channel 0 runs from 0.1 to 0.9. The end time itself already takes the end value, and so does
    // NaN. The zero tolerance asks for the exact end value, not one interpolated up to it.
    for (float t : {0.9f, 1.0f, 7.0f, kNaN}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(near3(position(0, t), last, 0.0f));
        EXPECT_TRUE(nearQuat(rotation(0, t), segmentEnd, 0.0f));
        EXPECT_TRUE(nearQuat(rotation(0, t), about(Point3(1, 0, 0), 0.5f), 1e-6f));
    }
    // The start time and everything before it give the first sample without any of its delta.
    for (float t : {0.1f, 0.0f, -3.0f}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(near3(position(0, t), Point3(0, 0, 0), 0.0f));
        EXPECT_TRUE(sameBits(rotation(0, t), c.rotations[0].start));
    }
}

TEST_F(RawAnimSampling, InsideTheRangeSamplesAndSegmentsAreSteppedByTheirCounts)
{
    // Phase 0.4: u = 0.3 x 3 / 0.8 = 1.125 (sample 1, an eighth of its delta), v = 0.75.
    EXPECT_TRUE(near3(position(0, 0.4f), Point3(1.0f, 0.25f, 0.0f), 1e-5f));
    EXPECT_TRUE(nearQuat(rotation(0, 0.4f), channel(0).rotations[0].evaluate(0.75f), 1e-5f));
    // Phase 0.7: u = 2.25, v = 1.5: the second segment, read 36 bytes after the first.
    EXPECT_TRUE(near3(position(0, 0.7f), Point3(1.0f, 2.0f, 1.0f), 1e-5f));
    // Three position samples and two rotation segments share one time range, so each kind scales
    // the phase by its own count. Position sample 2 is (1, 2, 0) with delta (0, 0, 4); a quarter
    // of that delta gives the z of 1 above.
    EXPECT_TRUE(nearQuat(rotation(0, 0.7f), channel(0).rotations[1].evaluate(0.5f), 1e-5f));
    EXPECT_EQ(position(0, 0.7f).w, 0.0f);
}

TEST_F(RawAnimSampling, NodesAndChannelsWithoutDataTakeTheBindPose)
{
    // Nodes 1 and 4 have no channel; node 2's channel has no position samples and node 3's
    // no rotation segments.
    for (int node : {1, 4, 2}) {
        // The fallback is decided separately for positions and rotations: node 2 takes its bind
        // position here but is sampled for rotation below, and node 3 the other way round.
        SCOPED_TRACE(node);
        EXPECT_TRUE(near3(position(node, 0.5f), tree->getNode(node)->bindPosition, 0.0f));
    }
    for (int node : {1, 4, 3})
        EXPECT_TRUE(sameBits(rotation(node, 0.5f), tree->getNode(node)->bindRotation)) << node;
    EXPECT_TRUE(nearQuat(rotation(2, 0.5f), channel(1).rotations[0].evaluate(0.5f), 1e-6f));
    // Node 3 has one position sample, (4, 5, 6) with delta (0.5, 0, 0), spread over phases 0 to 1.
    EXPECT_TRUE(near3(position(3, 0.0f), Point3(4, 5, 6), 0.0f));
    EXPECT_TRUE(near3(position(3, 0.5f), Point3(4.25f, 5, 6), 0.0f));
    EXPECT_TRUE(near3(position(3, 1.0f), Point3(4.5f, 5, 6), 0.0f));
}

TEST_F(RawAnimSampling, MasksAndBoneLengths)
{
    // The mask follows the presence of a channel, not of its data: nodes 2 and 3 get 3 although
    // each lacks one kind of sample. The array form reports 15 for the same nodes.
    const uint32_t expectedMask[kNodes] = {3, 0, 3, 3, 0};
    uint32_t masks[kNodes];
    anim->getChannelMasks(masks);
    for (int node = 0; node < kNodes; ++node) {
        EXPECT_EQ(anim->getChannelMask(node), expectedMask[node]) << node;
        EXPECT_EQ(masks[node], expectedMask[node] ? 15u : 0u) << node;
    }
    // The array form writes the channels' nodes only; the others keep what they held.
    float lengths[kNodes] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    anim->getBoneLengths(lengths);
    // A node without a channel takes the length of its bind position.
    const float expectedLength[kNodes] = {1.25f, tree->getNode(1)->bindPosition.length(), 3.0f, 0.5f,
                                          tree->getNode(4)->bindPosition.length()};
    for (int node = 0; node < kNodes; ++node) {
        EXPECT_EQ(anim->getBoneLength(node), expectedLength[node]) << node;
        EXPECT_EQ(lengths[node], expectedMask[node] ? expectedLength[node] : -1.0f) << node;
    }
    // Below, just past and far past the tree. 1 << 30 times a 4-byte entry is 2^32, which a 32-bit
    // offset would wrap to 0.
    for (int node : {-1, kNodes, 1 << 30}) {
        EXPECT_EQ(anim->getChannelMask(node), 0u);
        EXPECT_EQ(anim->getBoneLength(node), 0.0f);
        EXPECT_TRUE(sameBits(rotation(node, 0.5f), Quat(9, 9, 9, 9)));
        EXPECT_EQ(position(node, 0.5f).x, 9.0f);
    }
}

// A stored 1 / duration twice the true one reaches the count before the end time; the index
// stays on the last sample and segment.
TEST_F(RawAnimSampling, AStored1OverDurationThatDoesNotMatchTheTimesStaysInsideTheChannel)
{
    RawAnimWriter w = rawAnim();
    w.channels[0].inverseDuration = 2.5f;
    auto a = loadAnim(w.build(), *tree);
    ASSERT_NE(a, nullptr);
    Point3 p;
    Quat q;
    a->samplePosition(0, p, 0.8f);  // u = 0.7 x 3 x 2.5 = 5.25
    a->sampleRotation(0, q, 0.8f);  // v = 3.5
    // Only the index is held back, not the fraction: u = 5.25 stays on sample 2 with 3.25 of its
    // delta, and v = 3.5 stays on segment 1 evaluated at 2.5. Both extrapolate past the segment's
    // end.
    const auto& c = w.channels[0];
    EXPECT_TRUE(near3(p, c.positions[2].value + c.positions[2].delta * 3.25f, 1e-4f));
    EXPECT_TRUE(nearQuat(q, c.rotations[1].evaluate(2.5f), 1e-5f));
}

TEST_F(RawAnimSampling, ModelMatricesIncludeNode0WhenItHasAChannel)
{
    const float t = 0.45f;
    XForm3 m[3], expected, model;
    for (int i = 0; i < 3; ++i)
        anim->sampleNodeMatrix(i, m[i], t);
    // The child stands on the left, so node 2 is carried through node 1 and then node 0. The
    // second product writes over its own left operand, which mulXForm3 has to allow.
    mulXForm3(m[2], m[1], expected);
    mulXForm3(expected, m[0], expected);
    anim->sampleModelMatrix(2, model, t);
    EXPECT_TRUE(nearRotation(model, expected, 1e-6f));
    EXPECT_TRUE(near3(model.row[3], expected.row[3], 1e-5f));

    RawAnimWriter w = rawAnim();
    // Removes node 0's channel. The model matrix then stops below node 0, so the expected product
    // leaves out m[0] although node 0 still has a bind pose.
    w.channels.erase(w.channels.begin());
    auto withoutRoot = loadAnim(w.build(), *tree);
    ASSERT_NE(withoutRoot, nullptr);
    for (int i = 0; i < 3; ++i)
        withoutRoot->sampleNodeMatrix(i, m[i], t);
    mulXForm3(m[2], m[1], expected);
    withoutRoot->sampleModelMatrix(2, model, t);
    EXPECT_TRUE(nearRotation(model, expected, 1e-6f));
    EXPECT_TRUE(near3(model.row[3], expected.row[3], 1e-5f));
}

TEST_F(RawAnimSampling, ASecondBindChangesNoSampledValue)
{
    const Point3 before = position(0, 0.4f);
    const Quat rotationBefore = rotation(2, 0.3f);
    // Loading has already bound this tree, so the exact comparisons below would show any change to
    // the data that a repeated bind applies twice.
    ASSERT_TRUE(anim->bindNodeTree(*tree));
    EXPECT_TRUE(near3(position(0, 0.4f), before, 0.0f));
    EXPECT_TRUE(sameBits(rotation(2, 0.3f), rotationBefore));
    auto bigger = loadTree(chainTree(kNodes + 1).build());
    // One node more than the animation was built for is refused, and the refusal must leave the
    // earlier binding in place.
    EXPECT_FALSE(anim->bindNodeTree(*bigger));
    EXPECT_EQ(anim->getNodeTree(), tree.get());
}

TEST(RawAnim, MalformedImagesAreRefused)
{
    using Patch = std::function<void(Bytes&, const RawAnimWriter::Layout&)>;
    auto u32 = [](size_t at, uint32_t v) { return Patch([=](Bytes& b, const RawAnimWriter::Layout&) { writeU32(b, at, v); }); };
    // Patches a word inside a channel's 36-byte record: node at 0, bone length at 4, position and
    // rotation counts at 8 and 12, their data offsets at 28 and 32.
    auto field = [](int channel, size_t offset, uint32_t v) {
        return Patch([=](Bytes& b, const RawAnimWriter::Layout& l) { writeU32(b, l.records[size_t(channel)] + offset, v); });
    };
    auto entry = [](int channel, uint32_t v) {
        return Patch([=](Bytes& b, const RawAnimWriter::Layout& l) { writeU32(b, l.channelTable + 4 * size_t(channel), v); });
    };
    // The channel table starts at 0x48 and its three 4-byte entries end at 0x48 + 12, where the
    // first record lies. A count of 0x40000000 times 4 wraps to 0 in 32 bits, and a record 32
    // bytes before the end is 4 bytes short.
    const struct {
        const char* what;
        Patch patch;
    } rows[] = {
        {"channel table past the end", u32(testsupport::nodeanim::kRawChannelTable, 0x100000)},
        {"channel count overflows the table", u32(testsupport::nodeanim::kRawChannelCount, 0x40000000)},
        {"record not 4-aligned", Patch([](Bytes& b, const RawAnimWriter::Layout& l) { writeU32(b, l.channelTable, l.records[0] + 2); })},
        {"record past the end", entry(1, 0xFFFFFFFC)},
        {"record cut by the end", Patch([](Bytes& b, const RawAnimWriter::Layout&) { writeU32(b, 0x48 + 8, uint32_t(b.size() - 32)); })},
        {"node below 0", field(0, 0, uint32_t(-1))},
        {"node of no tree node", field(2, 0, kNodes)},
        {"nodes out of order",
         Patch([](Bytes& b, const RawAnimWriter::Layout& l) {
             // Both entries still point at whole records; only the node order, now 2 before 0, is
             // wrong.
             writeU32(b, l.channelTable, l.records[1]);
             writeU32(b, l.channelTable + 4, l.records[0]);
         })},
        {"one node twice", entry(1, 0x48 + 12)},  // the first record again
        // 4 bytes into the second record, whose bone length reads as node 3 there: every
        // field would pass as a channel, shifted by one word.
        {"entry inside a record", Patch([](Bytes& b, const RawAnimWriter::Layout& l) {
             // Node 3 keeps the table in ascending order, so the entry's position between record
             // starts is what must be refused.
             writeU32(b, l.records[1] + 4, 3);
             writeU32(b, l.channelTable + 8, l.records[1] + 4);
         })},
        {"entry past the record block", entry(2, 0x48 + 12 + 3 * 36)},
        {"record block past the end", u32(testsupport::nodeanim::kRawRecordBlock, 0xFFFFFF00)},
        {"position samples past the end", field(0, 8, 0x08000000)},
        {"rotation segments past the end", field(0, 12, 1000)},
        {"position offset past the end", field(0, 28, 0xFFFFFF00)},
        {"rotation offset past the end", field(1, 32, 0x7FFFFFFF)},
        {"kind part cut short", Patch([](Bytes& b, const RawAnimWriter::Layout&) { b.resize(0x44); })},
    };
    auto tree = loadTree(chainTree().build());
    ASSERT_NE(tree, nullptr);
    RawAnimWriter::Layout layout;
    const Bytes good = rawAnim().build(&layout);
    // The unpatched image has to load, or the refusals below would prove nothing about their
    // patches.
    ASSERT_NE(loadAnim(good, *tree), nullptr);
    for (const auto& row : rows) {
        // Each row patches its own copy, so exactly one fault is present at a time.
        Bytes bad = good;
        row.patch(bad, layout);
        EXPECT_EQ(loadAnim(bad, *tree), nullptr) << row.what;
    }
    // The last channel's sample ends the image: cut anywhere, it no longer fits.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_EQ(loadAnim(Bytes(good.begin(), good.begin() + long(size)), *tree), nullptr) << size;
    // No channels at all is an animation of bind poses.
    RawAnimWriter empty;
    auto bindOnly = loadAnim(empty.build(), *tree);
    ASSERT_NE(bindOnly, nullptr);
    Quat q;
    bindOnly->sampleRotation(2, q, 0.5f);
    EXPECT_TRUE(sameBits(q, tree->getNode(2)->bindRotation));
}
