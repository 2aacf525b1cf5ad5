// Transform-tree instances: bind poses, channel lists, blending, root motion, mirroring,
// and skinning poses.
#include "AnimTestFixtures.h"
#include "graphics/NodePose.h"
#include "graphics/XFormTreeInst.h"
#include "tests/Framework/MathExpect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <pthread.h>
#include <random>
#include <vector>

using namespace animtest;

namespace {

// Compares bytes rather than values, so 0.0 and -0.0 count as different. That suits poses that
// must come from the same arithmetic; poses worked out another way need the near comparisons.
bool sameMatrices(const XForm3* a, const XForm3* b, int n)
{
    return std::memcmp(a, b, sizeof(XForm3) * size_t(n)) == 0;
}

// Node 0: one rotation key about z at `angle` (stored with negative w when asked) and
// positions moving from `from` at phase 0 to `to` at phase 1; other nodes undefined.
KeyedAnimWriter rootAnim(float angle, const Point3& from, const Point3& to, bool negativeW = false)
{
    KeyedAnimWriter w;
    w.treeId = kTreeId;
    w.flags = {3, 0, 0, 0, 0};
    KeyedAnimWriter::PositionChannel p;
    p.node = 0;
    // The second key sits at endTime(), so the root moves over the whole loop: phase 0.25 between
    // (1, 2, 3) and (5, 8, 3) is (2, 3.5, 3).
    p.keys = {{0, from, std::nullopt}, {w.endTime(), to, std::nullopt}};
    p.scale = Point3(16, 16, 16);
    KeyedAnimWriter::RotationChannel r;
    r.node = 0;
    const Quat q = about(Point3(0, 0, 1), angle);
    // A quaternion and its negation are the same rotation, so the negated key leaves the pose
    // alone and matters when two layers are blended.
    r.keys = {{0, negativeW ? negated(q) : q, std::nullopt}};
    w.positions = {p};
    w.rotations = {r};
    return w;
}

// Owns a tree, the animations loaded for it and the instance that plays them. The instance is
// declared last and so is destroyed first, while the tree and animations bound to it still exist.
struct Fixture {
    std::unique_ptr<NodeTree> tree = loadTree(chainTree().build());
    std::vector<std::unique_ptr<NodeTreeAnim>> anims;
    CharXFormTreeInst inst;

    // The reference stays valid when more animations are added, since a growing vector moves the
    // unique_ptrs and not the animations they own.
    NodeTreeAnim& add(const KeyedAnimWriter& w)
    {
        anims.push_back(loadAnim(w.build(), *tree));
        return *anims.back();
    }
    // Returns a copy, so a pose taken before an update can be compared with the instance's array
    // after it.
    std::vector<XForm3> matrices() const
    {
        return {inst.getNodeMatrices(), inst.getNodeMatrices() + kNodes};
    }
};

} // namespace

TEST(XFormTreeInst, BindGivesTheComposedBindPoseAndAnInstanceWithoutChannelsKeepsIt)
{
    Fixture f;
    ASSERT_TRUE(f.tree);
    ASSERT_TRUE(f.inst.bindTree(*f.tree));
    EXPECT_EQ(f.inst.getNodeCount(), kNodes);
    // Each world matrix is the bind local times the parent's world.
    XForm3 expected;
    for (int i = 0; i < kNodes; ++i) {
        XForm3 local;
        f.tree->getNode(i)->bindRotation.toXForm3(local);
        local.row[3] = f.tree->getNode(i)->bindPosition;
        if (i == 0)
            expected = local;
        else
            mulXForm3(local, expected, expected);
        EXPECT_TRUE(nearRotation(f.inst.getNodeMatrices()[i], expected, 1e-5f)) << i;
        EXPECT_TRUE(near3(f.inst.getNodeMatrices()[i].row[3], expected.row[3], 1e-5f)) << i;
    }
    const auto bound = f.matrices();
    // Without a channel, update neither rewrites the bind pose nor clears the dirty mark.
    f.inst.setDirty();
    f.inst.update();
    EXPECT_TRUE(sameMatrices(bound.data(), f.inst.getNodeMatrices(), kNodes));
    EXPECT_TRUE(f.inst.isDirty());

    // The first channel makes it evaluate: node 0 takes the animation's rotation, and
    // node 4 (undefined: identity rotation) keeps its parent's axes.
    f.inst.addChannel(f.add(rootAnim(0.7f, Point3(1, 2, 3), Point3(5, 8, 3))), false);
    f.inst.update();
    EXPECT_FALSE(f.inst.isDirty());
    XForm3 rot;
    about(Point3(0, 0, 1), 0.7f).toXForm3(rot);
    EXPECT_TRUE(nearRotation(f.inst.getNodeMatrices()[0], rot, 1e-3f));
    // The new channel stands at phase 0, so the root is at the first key, (1, 2, 3).
    EXPECT_TRUE(near3(f.inst.getNodeMatrices()[0].row[3], Point3(1, 2, 3), 2e-3f));
    EXPECT_TRUE(nearRotation(f.inst.getNodeMatrices()[4], f.inst.getNodeMatrices()[3], 1e-5f));
    // Unchanged instances are not evaluated again.
    f.inst.getNodeMatrices()[2].row[3] = Point3(42, 0, 0);
    // The 42 written by hand is a marker: another evaluation would overwrite it with the node's
    // real position.
    f.inst.update();
    EXPECT_EQ(f.inst.getNodeMatrices()[2].row[3].x, 42.0f);
}

TEST(XFormTreeInst, BindRefusesAMatrixArraySmallerThanTheTree)
{
    // The base gets a pointer to the array and its capacity of 2, and bindTree has to hold the
    // tree's node count against that capacity before it writes a matrix.
    struct Small : XFormTreeInstBase {
        XForm3 two[2];
        Small() { setMatrixArray(two, 2); }
    } small;
    const auto tree = loadTree(chainTree().build());
    EXPECT_FALSE(small.bindTree(*tree));
    // A refused bind leaves no tree set, so a later update cannot run past the end of the short
    // array.
    EXPECT_EQ(small.getTree(), nullptr);
}

// The base layer holds 0.2 rad at x = 1 and the top layer 1.0 rad at x = 3, so weight 0.5 gives
// 0.2 + 0.5 * 0.8 = 0.6 rad. The negated key must give the same 0.6: blending its components
// without first choosing the nearer sign would go the long way round.
TEST(XFormTreeInst, WeightsReplaceOrBlendAlongTheShorterArc)
{
    const struct {
        const char* what;
        float weight;
        bool negativeW;
        float expectedAngle;
        Point3 expectedPosition;
    } rows[] = {
        {"weight 0 changes nothing", 0.0f, false, 0.2f, Point3(1, 0, 0)},
        {"weight 1 replaces", 1.0f, false, 1.0f, Point3(3, 0, 0)},
        // Node 0's position moves by the weight twice: in the per-node pass, then towards the
        // layer's root-motion position (1 -> 2 -> 2.5).
        {"half way", 0.5f, false, 0.6f, Point3(2.5f, 0, 0)},
        {"half way to the negated key", 0.5f, true, 0.6f, Point3(2.5f, 0, 0)},
        {"clamped above 1", 7.0f, true, 1.0f, Point3(3, 0, 0)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Fixture f;
        ASSERT_TRUE(f.inst.bindTree(*f.tree));
        // Both position keys are equal, so the layer has no travel of its own and the weight alone
        // decides where the root ends.
        AnimChannel* base = f.inst.addChannel(f.add(rootAnim(0.2f, Point3(1, 0, 0), Point3(1, 0, 0))), false);
        // Order matters: the later channel is blended over the earlier one, which is why full
        // weight on the top layer hides the base.
        AnimChannel* top = f.inst.insertChannelAfter(f.add(rootAnim(1.0f, Point3(3, 0, 0), Point3(3, 0, 0), r.negativeW)), base, false);
        EXPECT_EQ(f.inst.getLastChannel(), top);
        f.inst.setChannelWeight(top, r.weight);
        f.inst.update();
        XForm3 expected;
        about(Point3(0, 0, 1), r.expectedAngle).toXForm3(expected);
        EXPECT_TRUE(nearRotation(f.inst.getNodeMatrices()[0], expected, 2e-3f));
        EXPECT_TRUE(near3(f.inst.getNodeMatrices()[0].row[3], r.expectedPosition, 2e-3f));
    }
}

// Phase 2.25 means two whole loops plus a quarter. With startAtOrigin false, a loop adds the last
// key's x and y, (5, 8), which gives (12, 19.5, 3). With it true, a loop adds the difference of
// the keys, (4, 6), and the first key's x and y, (1, 2), come off, which gives (9, 13.5, 3). The
// height z takes no part in either.
TEST(XFormTreeInst, PhasesBeyondOneLoopMoveTheRootByTheLoopDelta)
{
    const struct {
        bool startAtOrigin;
        Point3 expected;  // p(0.25) = (2, 3.5, 3) plus the loops' travel and the offset
    } rows[] = {
        {false, Point3(2 + 2 * 5, 3.5f + 2 * 8, 3)},
        {true, Point3(2 + 2 * 4 - 1, 3.5f + 2 * 6 - 2, 3)},
    };
    for (const auto& r : rows) {
        Fixture f;
        ASSERT_TRUE(f.inst.bindTree(*f.tree));
        AnimChannel* c = f.inst.addChannel(f.add(rootAnim(0.0f, Point3(1, 2, 3), Point3(5, 8, 3))), r.startAtOrigin);
        // The setter splits the phase at once: whole loops go to loops and the fraction stays in
        // phase, before any update.
        f.inst.setChannelPhase(c, 2.25f);
        EXPECT_EQ(c->loops, 2.0f);
        EXPECT_EQ(c->phase, 0.25f);
        f.inst.update();
        EXPECT_TRUE(near3(f.inst.getNodeMatrices()[0].row[3], r.expected, 2e-3f)) << r.startAtOrigin;
    }
}

// Channels run from the lowest priority to the highest, and a new one goes behind those of equal
// priority. Priorities 0, 2, 1, 1 for a, b, c, d therefore give a, c, d, b.
TEST(XFormTreeInst, ChannelsByPriorityKeepInsertionOrderAmongEquals)
{
    Fixture f;
    ASSERT_TRUE(f.inst.bindTree(*f.tree));
    NodeTreeAnim& anim = f.add(rootAnim(0.0f, Point3(), Point3()));
    AnimChannel* a = f.inst.addChannelByPriority(anim, 0, false);
    AnimChannel* b = f.inst.addChannelByPriority(anim, 2, false);
    AnimChannel* c = f.inst.addChannelByPriority(anim, 1, false);
    AnimChannel* d = f.inst.addChannelByPriority(anim, 1, false);
    std::vector<AnimChannel*> order;
    for (AnimChannel* x = f.inst.getFirstChannel(); x; x = x->next)
        order.push_back(x);
    EXPECT_EQ(order, (std::vector<AnimChannel*>{a, c, d, b}));
    std::vector<AnimChannel*> back;
    // Walks the previous links as well, because a wrong one would not show in the forward walk.
    for (AnimChannel* x = f.inst.getLastChannel(); x; x = x->previous)
        back.push_back(x);
    EXPECT_EQ(back, (std::vector<AnimChannel*>{b, d, c, a}));
    AnimChannel* e = f.inst.addChannelByPriority(anim, -1, false);  // before everything
    EXPECT_EQ(f.inst.getFirstChannel(), e);
    // Takes one channel from the middle and one from the end, so both the neighbours' links and
    // the last pointer must be mended; e, a, d remain.
    f.inst.removeChannel(c);
    f.inst.removeChannel(b);
    EXPECT_EQ(f.inst.getLastChannel(), d);
    EXPECT_EQ(d->previous, a);
    f.inst.clearChannels();
    EXPECT_EQ(f.inst.getFirstChannel(), nullptr);
    EXPECT_EQ(f.inst.getLastChannel(), nullptr);
}

TEST(XFormTreeInst, MirroringSwapsPairsMapsTheRootSideNodesAndTwiceRestoresThePose)
{
    NodeTreeWriter w = chainTree(6);
    w.writeMirrorTable = true;
    w.mirrorPairs = 1;
    // The table is a list of node indices and not a map from node to partner: the first two
    // entries form the single pair, then come the two root-side nodes and the rest.
    w.mirror = {2, 3, 0, 1, 4, 5};  // pair (2, 3); root-side 0 and 1; others 4 and 5
    const auto tree = loadTree(w.build());
    ASSERT_TRUE(tree);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> v(-1.0f, 1.0f);
    std::vector<QuatXForm> pose(6);
    for (auto& p : pose) {
        // The components are random and not normalised. Mirroring just moves and negates them, so
        // it holds exactly for any values and the checks below can use a tolerance of zero.
        p.rotation = Quat(v(rng), v(rng), v(rng), v(rng));
        p.position = Point3(v(rng), v(rng), v(rng));
    }
    // mirrorPose works in place, so the expected values have to come from a copy.
    const auto original = pose;
    CharXFormTreeInst::mirrorPose(*tree, pose.data());
    const Quat q2 = original[2].rotation, q3 = original[3].rotation, q0 = original[0].rotation, q1 = original[1].rotation;
    EXPECT_TRUE(nearQuat(pose[2].rotation, Quat(-q3.x, -q3.y, q3.z, q3.w), 0.0f));
    EXPECT_TRUE(nearQuat(pose[3].rotation, Quat(-q2.x, -q2.y, q2.z, q2.w), 0.0f));
    EXPECT_TRUE(near3(pose[2].position, Point3(original[3].position.x, original[3].position.y, -original[3].position.z), 0.0f));
    // Nodes 0 and 1 have component maps of their own, and each map undoes itself: (x, y, z, w)
    // becomes (-y, -x, w, z) for node 0, and the same step on that result gives (x, y, z, w)
    // again.
    EXPECT_TRUE(nearQuat(pose[0].rotation, Quat(-q0.y, -q0.x, q0.w, q0.z), 0.0f));
    EXPECT_TRUE(near3(pose[0].position, Point3(-original[0].position.x, original[0].position.y, original[0].position.z), 0.0f));
    EXPECT_TRUE(nearQuat(pose[1].rotation, Quat(-q1.w, q1.z, q1.y, -q1.x), 0.0f));
    EXPECT_TRUE(near3(pose[1].position, Point3(original[1].position.x, -original[1].position.y, original[1].position.z), 0.0f));
    EXPECT_TRUE(near3(pose[5].position, Point3(original[5].position.x, original[5].position.y, -original[5].position.z), 0.0f));
    CharXFormTreeInst::mirrorPose(*tree, pose.data());
    EXPECT_EQ(std::memcmp(pose.data(), original.data(), sizeof(QuatXForm) * pose.size()), 0);

    // The flag on a tree without a table changes nothing.
    Fixture f;
    ASSERT_TRUE(f.inst.bindTree(*f.tree));
    f.inst.addChannel(f.add(keyedAnim(false)), false);
    f.inst.update();
    const auto plain = f.matrices();
    f.inst.mirror = true;
    // Needed for the check to mean anything: a clean instance would skip the evaluation and match
    // the earlier pose whatever the flag did.
    f.inst.setDirty();
    f.inst.update();
    EXPECT_TRUE(sameMatrices(plain.data(), f.inst.getNodeMatrices(), kNodes));
}

TEST(NodePose, SkinningMatricesAndBoundsUnscaledAndScaled)
{
    NodeTreeWriter w = chainTree();
    for (int i = 0; i < kNodes; ++i) {
        // These matrices are arbitrary and not the inverses of the bind pose. They differ from
        // node to node and do not commute with the pose in general, so a swapped index or product
        // order shows up.
        XForm3 m;
        about(Point3(0, 1, 0), 0.1f * float(i)).toXForm3(m);
        m.row[3] = Point3(float(i), 0, -1);
        w.inverseBinds.push_back(m);
    }
    const auto tree = loadTree(w.build());
    ASSERT_TRUE(tree);
    CharXFormTreeInst inst;
    ASSERT_TRUE(inst.bindTree(*tree));
    NodePose pose;
    EXPECT_EQ(pose.getScale(), 1.0f);
    pose.bind(*tree, inst);
    EXPECT_EQ(pose.getSkinningMatrixCount(), kNodes);
    EXPECT_EQ(pose.getSkinningMatrixCapacity(), 8);

    pose.update(1.0f);
    const std::vector<XForm3> one(pose.getSkinningMatrices(), pose.getSkinningMatrices() + kNodes);
    const Sphere sphereOne = pose.getBounds();
    EXPECT_FALSE(pose.isScaled());
    // A scale of 0 counts as no scale: getScale gives 1 and the matrices equal those of scale 1
    // byte for byte.
    pose.update(0.0f);
    EXPECT_FALSE(pose.isScaled());
    EXPECT_EQ(pose.getScale(), 1.0f);
    EXPECT_TRUE(sameMatrices(one.data(), pose.getSkinningMatrices(), kNodes));
    for (int i = 0; i < kNodes; ++i) {
        XForm3 expected;
        mulXForm3(w.inverseBinds[size_t(i)], inst.getNodeMatrices()[i], expected);
        EXPECT_TRUE(sameMatrices(&expected, &one[size_t(i)], 1)) << i;
        EXPECT_TRUE(sameMatrices(&pose.getNodeMatrix(i), &inst.getNodeMatrices()[i], 1));
        // Every node's position must lie inside the bounding sphere; the small factor and the
        // added term allow for rounding.
        const Point3 d = inst.getNodeMatrices()[i].row[3] - sphereOne.getCentre();
        EXPECT_LE(d.length2(), sphereOne.radius2 * 1.0001f + 1e-6f) << i;
    }

    pose.update(2.0f);
    EXPECT_TRUE(pose.isScaled());
    EXPECT_EQ(pose.getScale(), 2.0f);
    for (int i = 0; i < kNodes; ++i) {
        // The scale applies to all four rows, translation included, and to the node's matrix
        // before the inverse bind is multiplied in.
        XForm3 doubled = inst.getNodeMatrices()[i];
        for (Point3& row : doubled.row)
            row.scale(2.0f);
        XForm3 expected;
        mulXForm3(w.inverseBinds[size_t(i)], doubled, expected);
        EXPECT_TRUE(nearRotation(pose.getSkinningMatrices()[i], expected, 1e-5f)) << i;
        EXPECT_TRUE(near3(pose.getSkinningMatrices()[i].row[3], expected.row[3], 1e-5f)) << i;
    }
    // The radius doubles with the scale, so its square grows by 2 * 2 = 4.
    EXPECT_NEAR(pose.getBounds().radius2, 4.0f * sphereOne.radius2, 1e-3f);

    // An instance bound to a tree of another node count leaves the pose as it was.
    const auto other = loadTree(chainTree(3).build());
    CharXFormTreeInst small;
    ASSERT_TRUE(small.bindTree(*other));
    pose.bind(*tree, small);
    pose.update(1.0f);
    // Still scaled after update(1.0f): with an instance that does not fit, the result of
    // update(2.0f) stays in place.
    EXPECT_TRUE(pose.isScaled());
}

namespace {

// Thread body of the test below. The parent rule (i - 1) / 2 makes a full binary tree, and 65535 =
// 2^16 - 1 nodes fill 16 levels.
void* evaluateBigTree(void* arg)
{
    auto* done = static_cast<std::promise<bool>*>(arg);
    NodeTreeWriter w;
    constexpr int kBig = 65535;
    for (int i = 0; i < kBig; ++i)
        w.addNode("N" + std::to_string(i), i == 0 ? -1 : (i - 1) / 2, Quat(), Point3(0.01f, 0, 0));
    const auto tree = loadTree(w.build());
    KeyedAnimWriter a;
    a.wide = true;
    a.treeId = kTreeId;
    a.flags.assign(kBig, 0);
    // The last node is the one with a track, so the evaluation has to get to the end of its
    // per-node data.
    a.flags[kBig - 1] = 1;
    KeyedAnimWriter::RotationChannel r;
    r.node = kBig - 1;
    r.keys = {{0, Quat(), std::nullopt}};
    a.rotations = {r};
    const auto anim = tree ? loadAnim(a.build(), *tree) : nullptr;
    bool ok = false;
    if (anim) {
        CharXFormTreeInst inst;
        if (inst.bindTree(*tree)) {
            inst.addChannel(*anim, false);
            inst.update();
            ok = !inst.isDirty() && inst.getNodeMatrices()[kBig - 1].row[3].x > 0.0f;
        }
    }
    // Reached when the load or the bind fails too, so the waiting test gets false instead of
    // running into its timeout.
    done->set_value(ok);
    return nullptr;
}

} // namespace

TEST(XFormTreeInst, ALargeTreeEvaluatesOnASmallStack)
{
    std::promise<bool> done;
    auto result = done.get_future();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 1 MiB is too little for a pose kept on the stack: seven floats a node for 65535 nodes
    // already take about 1.8 MB.
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, evaluateBigTree, &done), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The future can be ready before the thread function has returned; joining keeps the promise,
    // a local of this test, alive until the thread is done with it.
    pthread_join(thread, nullptr);
    EXPECT_TRUE(result.get());
}
