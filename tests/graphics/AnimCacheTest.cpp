// Sampling caches: cached and uncached sampling agree, the interval cursor searches and
// reuses keys as it should, blocks have their sizes, and subset and list blocks cover only
// their nodes. Also position curves and the animated-channel questions.
#include "AnimTestFixtures.h"
#include "graphics/PositionCurve.h"
#include "tests/Framework/MathExpect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace animtest;

namespace {

// A block as a caller allocates it: 4-aligned, filled with garbage first so that init must
// set everything it relies on.
std::vector<uint32_t> block(uint32_t bytes)
{
    // Rounds up to whole words: 5 bytes give (5 + 3) / 4 = 2 words. Using uint32_t as the element
    // is what gives the 4-byte alignment.
    return std::vector<uint32_t>((bytes + 3) / 4, 0xA5A5A5A5u);
}

// No unit quaternion has a component of 9, so a rotation left at this value was not written by a
// sampler.
QuatXForm marker()
{
    QuatXForm m;
    m.rotation = Quat(9, 9, 9, 9);
    m.position = Point3(9, 9, 9);
    return m;
}

// Turns false as soon as one of the checked rotation or position components changes, so a node
// with only half of its pose written no longer counts as untouched.
bool isMarker(const QuatXForm& p)
{
    return p.rotation.x == 9 && p.rotation.w == 9 && p.position.x == 9 && p.position.z == 9;
}

// Node 0: keyed position and rotation of `keys` keys; node 1: keyed rotation of `keys`
// keys; node 2: nothing. Times spread over the whole range with a repeated time in the
// middle; rotation values cycle through a few encoded keys.
KeyedAnimWriter manyKeysAnim(bool wide, uint32_t keys)
{
    KeyedAnimWriter w;
    w.wide = wide;
    w.treeId = kTreeId;
    w.flags = {3, 1, 0};
    // Seeded with the key count, so the same count gives the same keys on each run.
    std::mt19937 rng(keys);
    // The range leaves out -32768 and so is symmetric, and each drawn value fits the int16_t casts
    // below.
    std::uniform_int_distribution<int> word(-32767, 32767);
    std::vector<testsupport::EncodedRotation> rotations;
    for (int i = 0; i < 16; ++i) {
        // The constant y of 1 keeps the axis from having zero length, which normalize() could not
        // turn into a direction.
        Point3 axis(float(i % 3), 1.0f, float(i % 5));
        axis.normalize();
        rotations.push_back(testsupport::encodeRotationKey(about(axis, 0.4f * float(i))));
    }
    // Needs at least two keys, because of the division by keys - 1. The early return pins the last
    // key to the end time even for two keys, where key 1 is also keys / 2 and would otherwise
    // repeat time 0.
    auto timeOf = [&](uint32_t k) {
        if (k == keys - 1)
            return w.endTime();
        // The product is taken in 64 bits: a 31-bit end time multiplied by 40000 keys would
        // overflow 32.
        uint32_t t = uint32_t(uint64_t(w.endTime()) * k / (keys - 1));
        // With 9 keys, key 4 gets 3/8 of the range like key 3, and key 5 follows at 5/8. Times
        // never go down, but one interval has no length.
        if (k == keys / 2)  // the same time as the key before
            t = uint32_t(uint64_t(w.endTime()) * (k - 1) / (keys - 1));
        return t;
    };
    KeyedAnimWriter::PositionChannel p;
    p.node = 0;
    // A different scale on each axis makes mixed-up components visible.
    p.scale = Point3(3.0f, 2.0f, 1.0f);
    KeyedAnimWriter::RotationChannel r0, r1;
    r0.node = 0;
    r1.node = 1;
    for (uint32_t k = 0; k < keys; ++k) {
        p.keys.push_back(rawPosition(timeOf(k), int16_t(word(rng)), int16_t(word(rng)), int16_t(word(rng))));
        KeyedAnimWriter::RotationKey key;
        key.time = timeOf(k);
        key.raw = rotations[k % rotations.size()];
        r0.keys.push_back(key);
        // 7 shares no factor with the 16 rotations, so node 1 also visits them all, in another
        // order: 3, 10, 1, 8 and so on. Reading the wrong rotation channel then gives a different
        // value for nearly every key.
        key.raw = rotations[(k * 7 + 3) % rotations.size()];
        r1.keys.push_back(key);
    }
    w.positions = {p};
    w.rotations = {r0, r1};
    return w;
}

// Members are destroyed in reverse order, so the animation goes before the tree it was loaded
// against. Keep the tree declared first.
struct Loaded {
    std::unique_ptr<NodeTree> tree;
    std::unique_ptr<NodeTreeAnim> anim;
};

// When the tree fails to load the animation stays null, so a caller's single check of anim covers
// both steps.
Loaded load(const KeyedAnimWriter& w, int nodes)
{
    Loaded l;
    l.tree = loadTree(chainTree(nodes).build());
    if (l.tree)
        l.anim = loadAnim(w.build(), *l.tree);
    return l;
}

// Every node the uncached way (the bind pose and keyed values of sampleNodePose).
void expectAgreesWithUncached(const NodeTreeAnim& anim, const std::vector<QuatXForm>& poses, float t)
{
    // Compares only nodes whose two low mask bits are both set. A node with just a rotation or
    // just a position keeps whatever the pose array held in the other half, which has no sampled
    // value to match.
    for (int node = 0; node < anim.getNodeCount(); ++node) {
        if ((anim.getChannelMask(node) & 3) != 3) {
            continue;
        }
        QuatXForm expected;
        anim.sampleNodePose(node, expected, t);
        EXPECT_TRUE(nearQuat(poses[size_t(node)].rotation, expected.rotation, 1e-5f)) << "node " << node << " t " << t;
        EXPECT_TRUE(near3(poses[size_t(node)].position, expected.position, 1e-5f)) << "node " << node << " t " << t;
        // The fourth component must be written too: a marker or garbage left in it would not show
        // in the three-component comparison.
        EXPECT_EQ(poses[size_t(node)].position.w, 0.0f);
    }
}

// Each TEST_P runs twice, with narrow and with wide key times. Sampler types, sizes and time
// limits all depend on that parameter, so the tests ask these helpers instead of fixing one
// layout.
class AnimCache : public ::testing::TestWithParam<bool> {
protected:
    bool wide() const { return GetParam(); }
    // The parameter is a runtime value but the sampler layouts are distinct types, so the function
    // receives one default-made object of each and uses it only for its type. Both arms of the
    // conditional must yield a common type, which is why the lambdas return a plain 0.
    template <class F>
    auto withSampler(F f) const
    {
        return wide() ? f(KeyInterpAnimTempl<1>::PositionSampler(), KeyInterpAnimTempl<1>::RotationSampler())
                      : f(KeyInterpAnimTempl<0>::PositionSampler(), KeyInterpAnimTempl<0>::RotationSampler());
    }
    // Byte sizes are written out rather than taken with sizeof, so a change to a sampler's layout
    // makes the size tests fail.
    uint32_t positionSamplerSize() const { return wide() ? 80 : 64; }
    uint32_t rotationSamplerSize() const { return wide() ? 112 : 96; }
    // Bytes taken by one entry in the lists of constant channels.
    uint32_t listEntry() const { return wide() ? 2 : 1; }
};

INSTANTIATE_TEST_SUITE_P(Widths, AnimCache, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wide" : "Narrow"; });

} // namespace

TEST_P(AnimCache, CachedAndUncachedSamplingAgreeAtIncreasingAndRandomPhases)
{
    struct Case {
        const char* what;
        KeyedAnimWriter writer;
        int nodes;
    };
    // 255 is the largest count a byte can hold, and 40000 is more than a signed 16-bit index can
    // reach, so each width is tried with a large key count.
    std::vector<Case> cases = {{"fixture", keyedAnim(wide()), kNodes},
                               {"many keys", manyKeysAnim(wide(), wide() ? 40000 : 255), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded l = load(c.writer, c.nodes);
        ASSERT_TRUE(l.anim);
        // One block serves all the loops below, so each sample starts from the interval the
        // previous one left behind.
        auto cache = block(l.anim->getCacheSize());
        l.anim->initCache(cache.data());
        std::vector<QuatXForm> poses(size_t(c.nodes), marker());
        // Steps of 1/200 skip keys: 255 keys make 254 intervals, and 40000 keys put about 200 of
        // them in each step. The cursor therefore has to move over several intervals in one call.
        for (int i = 0; i <= 200; ++i) {
            const float t = float(i) / 200.0f;
            l.anim->samplePoses(poses.data(), t, cache.data());
            expectAgreesWithUncached(*l.anim, poses, t);
        }
        // Random phases also go backwards, which the cursor can't reach by moving on and must
        // answer by starting over.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> phase(0.0f, 1.0f);
        for (int i = 0; i < 200; ++i) {
            const float t = phase(rng);
            l.anim->samplePoses(poses.data(), t, cache.data());
            expectAgreesWithUncached(*l.anim, poses, t);
        }
        // The same through matrices.
        std::vector<XForm3> matrices(size_t(c.nodes));
        // Goes forward, back from 0.9 to 0.1 and then to the end, on the block the pose loops
        // used: poses and matrices share the same sampler state.
        for (float t : {0.0f, 0.33f, 0.9f, 0.1f, 1.0f}) {
            l.anim->sampleMatrices(matrices.data(), t, cache.data());
            for (int node = 0; node < c.nodes; ++node) {
                if ((l.anim->getChannelMask(node) & 3) != 3)
                    continue;
                XForm3 expected;
                l.anim->sampleNodeMatrix(node, expected, t);
                EXPECT_TRUE(nearRotation(matrices[size_t(node)], expected, 1e-5f)) << node << " at " << t;
                // Row 3 holds the translation, so it is compared apart from the rotation rows.
                EXPECT_TRUE(near3(matrices[size_t(node)].row[3], expected.row[3], 1e-5f)) << node << " at " << t;
            }
        }
    }
}

TEST_P(AnimCache, InitLeavesEverySamplerToSearchAndTheSearchFollowsTheTime)
{
    const Loaded l = load(keyedAnim(wide()), kNodes);
    ASSERT_TRUE(l.anim);
    auto cache = block(l.anim->getCacheSize());
    l.anim->initCache(cache.data());
    withSampler([&](auto positionType, auto rotationType) {
        using P = decltype(positionType);
        using R = decltype(rotationType);
        // Four header words come first, then the position samplers, then the rotation samplers.
        // The fixture keys positions on nodes 0 and 2, hence two position samplers to step over.
        auto* positions = reinterpret_cast<P*>(cache.data() + 4);
        auto* rotations = reinterpret_cast<R*>(positions + 2);
        // One more than the largest key time (0x7FFF + 1 = 0x8000 when narrow), so no phase falls
        // inside the stored interval and the first sample must search.
        const uint32_t outside = wide() ? 0x80000000u : 0x8000u;
        // Node 0's channels (three keys) wait for a search; node 2's single keys are decoded.
        EXPECT_EQ(uint32_t(positions[0].t0), outside);
        EXPECT_EQ(uint32_t(positions[0].t1), outside);
        EXPECT_EQ(positions[0].endKey, P::kNoKey);
        EXPECT_EQ(uint32_t(rotations[0].t0), outside);
        EXPECT_EQ(rotations[0].endKey, R::kNoKey);
        // Samplers are packed by keyed channel, not indexed by node: node 1 has a constant
        // position, so the second position sampler belongs to node 2.
        EXPECT_EQ(positions[1].node, 2);
        // With one key the phase makes no difference, so any value serves for the comparison.
        // Rotations are keyed on nodes 0, 1 and 2, which puts node 2 at rotation index 2 but
        // position index 1.
        QuatXForm bind2;
        l.anim->sampleNodePose(2, bind2, 0.5f);
        EXPECT_TRUE(near3(positions[1].start, bind2.position, 0.0f));
        EXPECT_TRUE(nearQuat(rotations[2].start, bind2.rotation, 0.0f));

        std::vector<QuatXForm> poses(kNodes, marker());
        // q = 0 searches from key 1 and gives key 0.
        l.anim->samplePoses(poses.data(), 0.0f, cache.data());
        // endKey is the index of the later key of the interval, so 1 means the span from key 0 to
        // key 1.
        EXPECT_EQ(positions[0].endKey, 1);
        EXPECT_EQ(uint32_t(positions[0].t0), 0u);
        EXPECT_EQ(uint32_t(positions[0].t1), midTime(wide()));
        Point3 key0;
        l.anim->samplePosition(0, key0, 0.0f);
        EXPECT_TRUE(near3(poses[0].position, key0, 0.0f));

        // Into the second interval: the decoded end key becomes the start without decoding
        // again (a marked end value shows through).
        positions[0].end = Point3(100, 200, 300);
        l.anim->samplePoses(poses.data(), 0.75f, cache.data());
        EXPECT_EQ(positions[0].endKey, 2);
        EXPECT_EQ(uint32_t(positions[0].t0), midTime(wide()));
        EXPECT_TRUE(near3(positions[0].start, Point3(100, 200, 300), 0.0f));

        // Back in time: restart at key 1, with the uncached values.
        l.anim->samplePoses(poses.data(), 0.1f, cache.data());
        // Phase 0.1 lies before the stored interval, so both samplers of node 0 have to leave
        // endKey 2 and search again.
        EXPECT_EQ(positions[0].endKey, 1);
        EXPECT_EQ(rotations[0].endKey, 1);
        Quat r;
        l.anim->sampleRotation(0, r, 0.1f);
        EXPECT_TRUE(nearQuat(poses[0].rotation, r, 1e-6f));
        // The planted (100, 200, 300) had moved into start, so agreeing with the uncached position
        // shows that the restart decoded start again.
        Point3 p;
        l.anim->samplePosition(0, p, 0.1f);
        EXPECT_TRUE(near3(poses[0].position, p, 1e-6f));
        return 0;
    });
}

TEST_P(AnimCache, EqualKeyTimesGiveTheStartValue)
{
    const Loaded l = load(manyKeysAnim(wide(), 9), 3);
    ASSERT_TRUE(l.anim);
    // Initialising and sampling must work through a const reference: the cursor state lives in the
    // caller's block and not in the animation.
    const auto& anim = static_cast<const NodeTreeAnim&>(*l.anim);
    auto cache = block(anim.getCacheSize());
    anim.initCache(cache.data());
    // Keys 3 and 4 share a time (key 4 is the repeated one): that time gives key 3's value,
    // as uncached sampling does.
    const uint32_t end = wide() ? 0x7FFFFFFFu : 0x7FFFu;
    // The inverse of the time scaling, so the phase lands on the shared key time. Narrow: 32767 *
    // 3 / 8 is cut to 12287, and 12287 / 32767 is about 0.375.
    const float t = float(uint64_t(end) * 3 / 8) / (wide() ? 2147483648.0f : 32767.0f);
    std::vector<QuatXForm> poses(3, marker());
    anim.samplePoses(poses.data(), t, cache.data());
    expectAgreesWithUncached(anim, poses, t);
    // A little later, at about 0.385, the phase lies between key 4 at 3/8 and key 5 at 5/8. The
    // cursor must get past the interval of no length, which offers no fraction to blend by.
    anim.samplePoses(poses.data(), t + 0.01f, cache.data());
    expectAgreesWithUncached(anim, poses, t + 0.01f);
}

TEST_P(AnimCache, SizesFollowTheSamplersAndConstantLists)
{
    const Loaded l = load(keyedAnim(wide()), kNodes);
    ASSERT_TRUE(l.anim);
    // For the fixture this makes 16 + 2 * 64 + 3 * 96 + 4 = 436 bytes when narrow and 16 + 2 * 80
    // + 3 * 112 + 4 = 516 when wide. The two constant entries take 2 or 4 bytes, and both round to
    // 4.
    const uint32_t p = positionSamplerSize(), r = rotationSamplerSize(), e = listEntry();
    auto round4 = [](uint32_t b) { return (b + 3) / 4 * 4; };
    // Fixture: keyed positions on 0 and 2, constant position on 1; keyed rotations on 0, 1
    // and 2, constant rotation on 3; node 4 nothing.
    EXPECT_EQ(l.anim->getCacheSize(), 16 + 2 * p + 3 * r + round4(2 * e));
    // Node 1 brings a keyed rotation besides its constant position, so the second row still needs
    // one rotation sampler. With a count of 1 only bit 0 is looked at, leaving node 0 with one
    // sampler of each kind.
    const struct {
        const char* what;
        uint32_t mask;
        int count;
        uint32_t expected;
    } subsets[] = {
        {"all", 31, 5, l.anim->getCacheSize()},
        {"constants only", (1 << 1) | (1 << 3), 5, 16 + r + round4(2 * e)},
        {"node 4 only", 1 << 4, 5, 16},
        {"count clips the mask", 31, 1, 16 + p + r},
        {"count beyond the tree", 0xFFFFFFFFu, 64, l.anim->getCacheSize()},
    };
    for (const auto& s : subsets) {
        // Two words, because the count of 64 in the last row covers 64 mask bits.
        const uint32_t mask[2] = {s.mask, s.mask};
        EXPECT_EQ(l.anim->getSubsetCacheSize(s.count, mask), s.expected) << s.what;
    }
    // A node is taken only if it is above the last one taken and inside the tree. From {2, 0, 1}
    // just node 2 remains. From {1, 1, 99, 3} nodes 1 and 3 remain: the rejected 99 must not raise
    // the bar, or 3 would be lost.
    const struct {
        const char* what;
        std::vector<uint32_t> nodes;
        uint32_t expected;
    } lists[] = {
        {"0 and 2", {0, 2}, 16 + 2 * p + 2 * r},
        {"out of order left out", {2, 0, 1}, 16 + p + r},
        {"repeat and outside", {1, 1, 99, 3}, 16 + r + round4(2 * e)},
        {"empty", {}, 16},
    };
    for (const auto& s : lists)
        EXPECT_EQ(l.anim->getListCacheSize(int(s.nodes.size()), s.nodes.data()), s.expected) << s.what;
}

// The whole-tree size stored in the image holds when it is the larger one, and the size the
// channels need holds otherwise; a stored size no animation over the tree could need is
// refused. Fixture (15-bit): keyed positions and rotations on nodes 0-4, a keyed rotation
// on 5 and constant positions on 6-13: 16 + 5 x 64 + 6 x 96 + 8 = 920 bytes.
TEST(AnimCacheSize, TheStoredWholeTreeSizeHoldsWhenLarger)
{
    constexpr int kTreeNodes = 14;
    auto anim = [](uint32_t stored) {
        KeyedAnimWriter w;
        w.treeId = kTreeId;
        // Every node starts with a constant position, and the loop then overwrites the flags of
        // nodes 0 to 5. The eight nodes left over take one byte each, the final 8 in the 920.
        w.flags.assign(kTreeNodes, 2 | 8);
        for (uint32_t node = 0; node < 6; ++node) {
            w.flags[node] = node < 5 ? 3 : 1;
            KeyedAnimWriter::RotationChannel r;
            r.node = node;
            // A single key still makes a keyed channel and takes a full sampler in the block,
            // although its value never changes.
            r.keys = {{0, about(Point3(0, 0, 1), 0.1f * float(node)), std::nullopt}};
            w.rotations.push_back(r);
            if (node == 5)
                continue;
            KeyedAnimWriter::PositionChannel p;
            p.node = node;
            p.keys = {{0, Point3(0.5f, 0.0f, float(node)), std::nullopt}};
            w.positions.push_back(p);
        }
        w.cacheSize = stored;
        return w;
    };
    const std::unique_ptr<NodeTree> tree = loadTree(chainTree(kTreeNodes).build());
    ASSERT_TRUE(tree);
    // A stored 0 or 900 is too small for the channels and gives way to 920, while 984 is larger
    // and is kept.
    const struct {
        uint32_t stored;
        uint32_t expected;
    } cases[] = {{0, 920}, {900, 920}, {920, 920}, {984, 984}};
    for (const auto& c : cases) {
        const auto loaded = loadAnim(anim(c.stored).build(), *tree);
        ASSERT_TRUE(loaded) << c.stored;
        EXPECT_EQ(loaded->getCacheSize(), c.expected) << c.stored;
        // 0x3FFF has the 14 bits of all the nodes. A subset of everything may need less than the
        // stored size but must never need more than the whole-tree block.
        const uint32_t all[1] = {0x3FFF};
        EXPECT_LE(loaded->getSubsetCacheSize(kTreeNodes, all), loaded->getCacheSize()) << c.stored;
    }
    // Room for a keyed position and rotation on every node is the most any could need.
    const uint32_t most = 16 + kTreeNodes * (64 + 96);
    // For 14 nodes the limit is 16 + 14 * 160 = 2256 bytes: that size loads, and one byte more is
    // refused.
    EXPECT_TRUE(loadAnim(anim(most).build(), *tree));
    EXPECT_FALSE(loadAnim(anim(most + 1).build(), *tree));
    EXPECT_FALSE(loadAnim(anim(0xFFFFFFFFu).build(), *tree));
}

TEST_P(AnimCache, SubsetAndListBlocksSampleOnlyTheirNodesAsTheWholeTreeDoes)
{
    const Loaded l = load(keyedAnim(wide()), kNodes);
    ASSERT_TRUE(l.anim);
    auto whole = block(l.anim->getCacheSize());
    l.anim->initCache(whole.data());
    const uint32_t mask[1] = {(1 << 0) | (1 << 1) | (1 << 3)};
    auto subset = block(l.anim->getSubsetCacheSize(kNodes, mask));
    l.anim->initSubsetCache(subset.data(), kNodes, mask);
    // Node 0 comes after 2 and so breaks the ascending order, and 77 is outside the tree. That
    // leaves 1, 2 and 3.
    const std::vector<uint32_t> list = {1, 2, 0, 3, 77};  // 0 and 77 are left out
    auto listed = block(l.anim->getListCacheSize(int(list.size()), list.data()));
    l.anim->initListCache(listed.data(), int(list.size()), list.data());
    EXPECT_EQ(subset[0], 1u);  // position samplers: node 0 only (1 is constant)
    EXPECT_EQ(subset[1], 2u);  // rotation samplers: 0 and 1
    // The last two header words count the constant channels: here one position and one rotation,
    // from nodes 1 and 3.
    EXPECT_EQ(subset[2], 1u);
    EXPECT_EQ(subset[3], 1u);

    // The phase steps back from 0.6 to 0.4, so all three blocks must restart their cursors too.
    // Each block sees the same phases in the same order, and the results are compared with no
    // tolerance.
    for (float t : {0.0f, 0.2f, 0.6f, 0.4f, 1.0f}) {
        // The arrays are marked anew for each phase, so a stray write is caught at the phase where
        // it happens.
        std::vector<QuatXForm> all(kNodes, marker()), some(kNodes, marker()), fromList(kNodes, marker());
        l.anim->samplePoses(all.data(), t, whole.data());
        l.anim->sampleSubsetPoses(some.data(), t, subset.data());
        l.anim->sampleSubsetPoses(fromList.data(), t, listed.data());
        for (int node : {0, 1, 3}) {
            EXPECT_TRUE(nearQuat(some[size_t(node)].rotation, all[size_t(node)].rotation, 0.0f)) << node;
            EXPECT_TRUE(near3(some[size_t(node)].position, all[size_t(node)].position, 0.0f)) << node;
        }
        EXPECT_TRUE(isMarker(some[2]));
        EXPECT_TRUE(isMarker(some[4]));
        for (int node : {1, 2, 3}) {
            EXPECT_TRUE(nearQuat(fromList[size_t(node)].rotation, all[size_t(node)].rotation, 0.0f)) << node;
        }
        EXPECT_TRUE(isMarker(fromList[0]));
        EXPECT_TRUE(isMarker(fromList[4]));
        EXPECT_TRUE(isMarker(all[4]));  // defines nothing: untouched even by the whole tree

        // The subset block now yields matrices at the phase it has just given poses for. The odd
        // translation on node 2, which is not in the mask, shows whether its matrix gets written.
        std::vector<XForm3> matrices(kNodes, identityXForm());
        matrices[2].row[3] = Point3(7, 7, 7);
        l.anim->sampleSubsetMatrices(matrices.data(), t, subset.data());
        XForm3 expected;
        l.anim->sampleNodeMatrix(0, expected, t);
        EXPECT_TRUE(nearRotation(matrices[0], expected, 1e-5f));
        EXPECT_TRUE(near3(matrices[0].row[3], expected.row[3], 1e-5f));
        EXPECT_TRUE(near3(matrices[2].row[3], Point3(7, 7, 7), 0.0f));
    }
}

TEST_P(AnimCache, AnAnimationWithoutKeyedChannelsOnlyCopiesBindValues)
{
    KeyedAnimWriter w;
    w.wide = wide();
    w.treeId = kTreeId;
    // The low bits 1 and 2 give a node a rotation and a position; 4 and 8 mark them as constant,
    // taken from the tree's bind pose. Node 1 thus has only a rotation, node 2 only a position and
    // node 3 neither.
    w.flags = {15, 1 | 4, 2 | 8, 0, 15};
    const Loaded l = load(w, kNodes);
    ASSERT_TRUE(l.anim);
    EXPECT_EQ(l.anim->getCacheSize(), 16 + (5 * listEntry() + 3) / 4 * 4);
    auto cache = block(l.anim->getCacheSize());
    l.anim->initCache(cache.data());
    std::vector<QuatXForm> poses(kNodes, marker());
    l.anim->samplePoses(poses.data(), 0.5f, cache.data());
    for (int node : {0, 4}) {
        EXPECT_TRUE(nearQuat(poses[size_t(node)].rotation, l.tree->getNode(node)->bindRotation, 0.0f));
        EXPECT_TRUE(near3(poses[size_t(node)].position, l.tree->getNode(node)->bindPosition, 0.0f));
    }
    // A node with one channel gets only that half written. The other half must keep the 9 from the
    // marker, so callers can fill it beforehand.
    EXPECT_TRUE(nearQuat(poses[1].rotation, l.tree->getNode(1)->bindRotation, 0.0f));
    EXPECT_EQ(poses[1].position.x, 9.0f);
    EXPECT_EQ(poses[2].rotation.x, 9.0f);
    EXPECT_TRUE(near3(poses[2].position, l.tree->getNode(2)->bindPosition, 0.0f));
    EXPECT_TRUE(isMarker(poses[3]));
}

// A block holding counts, channels and nodes beyond this animation's (made for another
// one, or overwritten) stays inside the image and the output array.
TEST_P(AnimCache, ABlockWithForeignContentsStaysInBounds)
{
    const Loaded l = load(keyedAnim(wide()), kNodes);
    ASSERT_TRUE(l.anim);
    // The block is much larger than the fixture needs, so what is wrong with it below is its
    // contents and not its size.
    auto cache = block(4096);
    l.anim->initCache(cache.data());
    withSampler([&](auto positionType, auto) {
        using P = decltype(positionType);
        auto* positions = reinterpret_cast<P*>(cache.data() + 4);
        // Neither index can be used as it stands: the fixture has far fewer than 1000 channels,
        // and node 200 would write well past the five poses.
        positions[0].channel = 1000;
        positions[1].node = 200;
        return 0;
    });
    std::vector<QuatXForm> poses(kNodes, marker());
#ifdef NDEBUG
    l.anim->samplePoses(poses.data(), 0.5f, cache.data());
    // Node 4 has no channel, so it must stay untouched here as it does with an intact block.
    EXPECT_TRUE(isMarker(poses[4]));
#else
    // Builds with assertions stop instead of going on. The death test makes the call in a child
    // process, so this one continues with its own copy of the block.
    EXPECT_DEATH(l.anim->samplePoses(poses.data(), 0.5f, cache.data()), "");
#endif
    cache[0] = 0xFFFFFFFFu;  // a subset header claiming more samplers than there are
#ifdef NDEBUG
    // No result is compared, because the header no longer describes this animation. The call only
    // has to return.
    l.anim->sampleSubsetPoses(poses.data(), 0.5f, cache.data());
#else
    EXPECT_DEATH(l.anim->sampleSubsetPoses(poses.data(), 0.5f, cache.data()), "");
#endif
}

TEST_P(AnimCache, AnimatedChannelsAndPositionCurves)
{
    const Loaded l = load(keyedAnim(wide()), kNodes);
    ASSERT_TRUE(l.anim);
    // A channel counts as animated only when its value can change: node 2 has keyed channels with
    // a single key, so both answers are false. Nodes -1 and 9 lie outside the tree and also give
    // false.
    const struct {
        int node;
        bool position, rotation;
    } rows[] = {{0, true, true}, {1, false, true}, {2, false, false}, {3, false, false}, {4, false, false}, {-1, false, false}, {9, false, false}};
    for (const auto& r : rows) {
        EXPECT_EQ(l.anim->isPositionAnimated(r.node), r.position) << r.node;
        EXPECT_EQ(l.anim->isRotationAnimated(r.node), r.rotation) << r.node;
    }
    // Node 0: one segment a key interval, ending at the key times.
    const auto curve = l.anim->buildPositionCurve(0);
    ASSERT_TRUE(curve);
    // Three keys bound two intervals, and the curve is allocated for exactly that many.
    ASSERT_EQ(curve->getSegmentCount(), 2);
    EXPECT_EQ(curve->getCapacity(), 2);
    Point3 k0, k1, k2;
    l.anim->samplePosition(0, k0, 0.0f);
    // The factors turn a key time into a phase. They are about 1 / 2^31 and 1 / 32767, matching
    // the largest time of each width.
    l.anim->samplePosition(0, k1, float(midTime(wide())) * (wide() ? 4.656613e-10f : 3.0518509e-05f));
    l.anim->samplePosition(0, k2, 1.0f);
    const float mid = float(midTime(wide())) * (wide() ? 4.656613e-10f : 3.0518509e-05f);
    EXPECT_FLOAT_EQ(curve->getSegment(0).endTime, mid);
    EXPECT_EQ(curve->getSegment(1).endTime, 1.0f);
    const float a = (k1 - k0).length(), b = (k2 - k1).length();
    EXPECT_NEAR(curve->getSegment(0).length, a, 1e-4f);
    // A segment's length is the running total from the start of the curve, so the second holds a +
    // b. Its speed covers its own stretch alone: b over the time from mid to 1.
    EXPECT_NEAR(curve->getSegment(1).length, a + b, 1e-4f);
    EXPECT_NEAR(curve->getSegment(1).speed, b / (1.0f - mid), 1e-3f);
    // Constant, single-key and missing positions give the same result: one segment over the whole
    // time with length 0. A caller can read segment 0 in each case.
    for (int node : {1, 2, 4}) {
        const auto flat = l.anim->buildPositionCurve(node);
        ASSERT_TRUE(flat);
        ASSERT_EQ(flat->getSegmentCount(), 1);
        EXPECT_EQ(flat->getSegment(0).endTime, 1.0f);
        EXPECT_EQ(flat->getSegment(0).length, 0.0f);
    }
}

TEST(PositionCurve, AddPointAccumulatesLengthAndSpeeds)
{
    // The capacity is fixed here at four, which is what makes the fifth addPoint below a no-op.
    PositionCurve curve(4);
    EXPECT_EQ(curve.getSegmentCount(), 0);
    curve.addPoint(0.5f, Point3(0, 0, 0), Point3(3, 4, 0));    // 5 long over 0.5
    curve.addPoint(0.50005f, Point3(3, 4, 0), Point3(3, 4, 2));  // too short a time: speeds 0
    curve.addPoint(0.75f, Point3(3, 4, 2), Point3(3, 4, 2));   // no length: speeds 0
    // Only the distance between the two points passed in counts. This start does not match the
    // previous end, and the jump adds nothing to the length.
    curve.addPoint(0.9995f, Point3(0, 0, 0), Point3(1, 0, 0));  // counts as 1
    curve.addPoint(1.0f, Point3(0, 0, 0), Point3(1, 0, 0));     // no room: ignored
    ASSERT_EQ(curve.getSegmentCount(), 4);
    // Lengths add up as 5, 5 + 2 = 7, 7 + 0 = 7 and 7 + 1 = 8; the too-short segment still adds
    // its 2. The last speed uses the end time after it became 1: 1 / (1 - 0.75) = 4, with inverse
    // 0.25. Where a speed is 0 its inverse is 0 too, not infinite.
    const struct {
        float end, length, speed, inverse;
    } expected[] = {{0.5f, 5.0f, 10.0f, 0.1f}, {0.50005f, 7.0f, 0.0f, 0.0f}, {0.75f, 7.0f, 0.0f, 0.0f}, {1.0f, 8.0f, 4.0f, 0.25f}};
    for (int i = 0; i < 4; ++i) {
        const PositionCurve::Segment& s = curve.getSegment(i);
        EXPECT_FLOAT_EQ(s.endTime, expected[i].end) << i;
        EXPECT_FLOAT_EQ(s.length, expected[i].length) << i;
        EXPECT_NEAR(s.speed, expected[i].speed, 1e-4f) << i;
        EXPECT_NEAR(s.inverseSpeed, expected[i].inverse, 1e-6f) << i;
    }
}

TEST(RawAnimCache, DefaultLayoutListsNodesAndSamplesThemOneByOne)
{
    const auto tree = loadTree(chainTree().build());
    const auto anim = loadAnim(rawAnim().build(), *tree);
    ASSERT_TRUE(anim);
    // One word for a count and one for each node, 24 bytes for five nodes. The subset size below
    // is the same although its mask has three bits.
    EXPECT_EQ(anim->getCacheSize(), 4u * kNodes + 4);
    const uint32_t mask[1] = {(1 << 0) | (1 << 3) | (1 << 4)};
    EXPECT_EQ(anim->getSubsetCacheSize(kNodes, mask), 4u * kNodes + 4);
    auto cache = block(anim->getSubsetCacheSize(kNodes, mask));
    anim->initSubsetCache(cache.data(), kNodes, mask);
    // The block is a plain list: the count, then the node numbers in ascending order. Node 4 is
    // listed because the mask names it, although it has no channel.
    EXPECT_EQ(cache[0], 3u);
    EXPECT_EQ(cache[1], 0u);
    EXPECT_EQ(cache[2], 3u);
    EXPECT_EQ(cache[3], 4u);
    std::vector<QuatXForm> poses(kNodes, marker());
    anim->sampleSubsetPoses(poses.data(), 0.3f, cache.data());
    QuatXForm expected;
    anim->sampleNodePose(3, expected, 0.3f);
    EXPECT_TRUE(near3(poses[3].position, expected.position, 0.0f));
    EXPECT_TRUE(isMarker(poses[1]));
    EXPECT_TRUE(isMarker(poses[2]));
    const std::vector<uint32_t> list = {4, 1, 2, 40};  // ascending only: 4
    auto listed = block(anim->getListCacheSize(int(list.size()), list.data()));
    anim->initListCache(listed.data(), int(list.size()), list.data());
    EXPECT_EQ(listed[0], 1u);
    EXPECT_EQ(listed[1], 4u);
    // The whole tree: every node, with or without a channel.
    std::vector<QuatXForm> all(kNodes, marker());
    // A null block is accepted here, since sampling the whole tree one node at a time needs no
    // list of nodes.
    anim->samplePoses(all.data(), 0.3f, nullptr);
    for (int node = 0; node < kNodes; ++node)
        EXPECT_FALSE(isMarker(all[size_t(node)])) << node;

    // Matrices and bone lengths: channel nodes only (0, 2, 3).
    std::vector<XForm3> matrices(kNodes, identityXForm());
    for (auto& m : matrices)
        m.row[3] = Point3(7, 7, 7);
    anim->sampleMatrices(matrices.data(), 0.5f, nullptr);
    // No bone length is negative, so -1 marks the entries that were not written.
    std::vector<float> lengths(kNodes, -1.0f);
    anim->getBoneLengths(lengths.data());
    for (int node = 0; node < kNodes; ++node) {
        const bool channel = node == 0 || node == 2 || node == 3;
        // Comparing the two conditions checks both directions at once: nodes with a channel must
        // have changed, the others must not.
        EXPECT_EQ(matrices[size_t(node)].row[3].x == 7.0f, !channel) << node;
        EXPECT_EQ(lengths[size_t(node)] == -1.0f, !channel) << node;
    }
    EXPECT_EQ(lengths[2], 3.0f);
}

TEST(RawAnimCache, AnimatedChannelsAndPositionCurves)
{
    auto writer = rawAnim();
    writer.channels[2].positions[0].delta = Point3();  // node 3: one sample that stays put
    const auto tree = loadTree(chainTree().build());
    const auto anim = loadAnim(writer.build(), *tree);
    ASSERT_TRUE(anim);
    // Node 3 has a position channel, but its only sample has a zero delta and so never moves,
    // which counts as not animated. Node 2 has an animated rotation only, and a negative node
    // gives false.
    const struct {
        int node;
        bool position, rotation;
    } rows[] = {{0, true, true}, {1, false, false}, {2, false, true}, {3, false, false}, {-3, false, false}};
    for (const auto& r : rows) {
        EXPECT_EQ(anim->isPositionAnimated(r.node), r.position) << r.node;
        EXPECT_EQ(anim->isRotationAnimated(r.node), r.rotation) << r.node;
    }
    const auto moving = loadAnim(rawAnim().build(), *tree);
    EXPECT_TRUE(moving->isPositionAnimated(3));  // one sample with a delta

    const auto curve = anim->buildPositionCurve(0);
    ASSERT_EQ(curve->getSegmentCount(), 3);
    // The raw curve has evenly spaced segments. Lengths are running totals, so 1, 3 and 7 mean
    // pieces of 1, 2 and 4.
    const float ends[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    const float lengths[] = {1.0f, 3.0f, 7.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(curve->getSegment(i).endTime, ends[i]);
        EXPECT_FLOAT_EQ(curve->getSegment(i).length, lengths[i]);
    }
    // Node 1 has no channel, yet the curve is not empty: it has a single segment without length,
    // like the flat curves of keyed animations.
    const auto none = anim->buildPositionCurve(1);
    ASSERT_EQ(none->getSegmentCount(), 1);
    EXPECT_EQ(none->getSegment(0).length, 0.0f);
}
