// Containers of sub-effects: the level-of-detail choice of their list, children found by
// name (or not), children that follow their container, stopping through the container, and
// the bounds on containers that name themselves.
#include "tests/graphics/EffectTestSupport.h"

namespace {

using namespace effecttest;

// Builds containers either as mounted bundle entries or as definitions filled in memory, creates
// an EffectInst from them and inspects the emitter tree that results. The fixture mounts the
// resources that sub-effect names resolve to, ref makes one list entry, and container puts lists
// of them into the used set. The tree exists as soon as create or rebuild returns, so slots and
// offsets are read at once. Life and death need restart first and then update, where a step of
// zero seconds still counts as an update.
constexpr ResourceId kChild = 0x500;
constexpr ResourceId kLoop = 0x501;
constexpr ResourceId kSelf = 0x502;
constexpr ResourceId kBlob = 0x503;

class EffectContainerTest : public EffectTest {
protected:
    // The base fixture has to be up before mount is called. A failed ASSERT in SetUp makes gtest
    // skip the test body, so no test runs against a half-mounted bundle.
    void SetUp() override
    {
        EffectTest::SetUp();
        testsupport::BundleResource blob;
        blob.id = kBlob;
        blob.type = "Binary";
        testsupport::BundlePart part;
        part.unpacked = {1, 2, 3, 4};
        blob.parts.push_back(part);
        blob.folder = "fx";
        blob.name = "blob";
        blob.extension = "bin";
        // Two entries come from containerSpec and two are pushed, so this definition names itself
        // four times, against once for "self". That makes its tree spread by four at each level.
        testsupport::EffectImageSpec loop = containerSpec({subEffect("loop"), subEffect("loop")});
        loop.sets[EffectDefData::kUsedSet].lists[0].push_back(subEffect("loop"));
        loop.sets[EffectDefData::kUsedSet].lists[0].push_back(subEffect("loop"));
        ASSERT_TRUE(mount({{kChild, "child", plainSpec()},
                           {kLoop, "loop", loop},
                           {kSelf, "self", containerSpec({subEffect("self")})}},
                          {blob}));
    }

    // Gives the offset along x only, so a test can tell entries apart by one coordinate. The stem
    // goes through effectName; a test that wants a resource of another kind overwrites the name
    // afterwards.
    static SubEffectRef ref(const std::string& stem, float x = 0)
    {
        SubEffectRef r;
        r.offset = Point3(x, 0, 0);
        r.name = effectName(stem).c_str();
        return r;
    }

    // A container whose used set has these lists.
    static ResourceRef container(std::vector<std::vector<SubEffectRef>> lists, int32_t mode = 0,
                                 uint32_t t1 = 0, uint32_t t2 = 0)
    {
        // The lists are stored by index, so a caller passes at most SubEffectSet::kListCount of
        // them. Those not passed stay as the definition made them.
        return makeEffect([&](EffectDefData& d) {
            d.params.drawKind = 3;
            SubEffectSet& set = d.subEffectSets[EffectDefData::kUsedSet];
            set.mode = mode;
            set.threshold1 = t1;
            set.threshold2 = t2;
            for (size_t i = 0; i < lists.size(); ++i)
                set.lists[i] = lists[i];
        });
    }
};

// The looping flag is set, yet it does not keep a childless container alive: one update of zero
// length after restart is enough to finish it.
TEST_F(EffectContainerTest, AContainerWithAnEmptyListDiesAtItsFirstUpdate)
{
    const std::unique_ptr<EffectInst> inst = EffectInst::create(container({}), identity());
    ASSERT_NE(inst->root, nullptr);
    EXPECT_EQ(inst->root->childCount, 0);
    EXPECT_TRUE(inst->root->stateC & emitterstate::kLooping);
    inst->restart();
    inst->update(0.0f);
    EXPECT_TRUE(inst->isFinished());
}

// Each list's child sits at x equal to the list's index, so the child's position tells which list
// was taken. With thresholds 2 and 5 the bounds are inclusive: counters 1 and 2 give list 0, 3 and
// 5 give list 1, and 6 gives list 2.
TEST_F(EffectContainerTest, TheCounterChoosesTheListByIntegerThresholds)
{
    const struct {
        int32_t mode;
        uint8_t counter;
        float childX;  // the chosen list's offset
    } cases[] = {
        {1, 1, 0}, {1, 2, 0}, {1, 3, 1}, {1, 5, 1}, {1, 6, 2},
        {5, 6, 2},
        {4, 6, 0},   // no such mode
        {2, 6, 0},   // distance to no current view: 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " counter " << int(c.counter));
        const ResourceRef def = container({{ref("child", 0)}, {ref("child", 1)}, {ref("child", 2)}}, c.mode, 2, 5);
        // Set before create, because the list is chosen while the tree is built.
        asEffectDef(def)->data.params.lodCounter = c.counter;
        const std::unique_ptr<EffectInst> inst = EffectInst::create(def, identity());
        ASSERT_EQ(inst->root->childCount, 1);
        const EmitterInst* child = inst->root->children[0];
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->matrix.row[3].x, c.childX);
    }
}

// The slot count comes from list 0 even when another list supplies the children. Here that gives
// four slots: the first is built, the second and third fail, and the fourth has no entry in the
// chosen list at all.
TEST_F(EffectContainerTest, ChildrenThatDoNotBuildLeaveNullSlots)
{
    // list 0 counts four; list 1 (chosen) holds three: a child, a name no bundle holds and a
    // resource of another kind.
    std::vector<SubEffectRef> chosen = {ref("child", 1), ref("nothing"), ref("child")};
    chosen[2].name = "\\fx\\blob.bin.prd";
    const ResourceRef def =
        container({{ref("child"), ref("child"), ref("child"), ref("child")}, chosen}, 1, 1);
    // Counter 2 is above the first threshold of 1, which selects list 1; the second threshold is
    // left at 0 and does not move the choice on to list 2.
    asEffectDef(def)->data.params.lodCounter = 2;
    const std::unique_ptr<EffectInst> inst = EffectInst::create(def, identity());
    EmitterInst& root = *inst->root;
    ASSERT_EQ(root.childCount, 4);
    ASSERT_NE(root.children[0], nullptr);
    EXPECT_EQ(root.children[0]->attachMode, kAttachSubEffect);
    EXPECT_EQ(root.children[0]->parent, &root);
    EXPECT_EQ(root.children[0]->parentOffset.x, 1.0f);
    EXPECT_EQ(root.children[1], nullptr);
    EXPECT_EQ(root.children[2], nullptr);
    EXPECT_EQ(root.children[3], nullptr);
    EXPECT_EQ(emitterCount(*inst), 2);
    EXPECT_EQ(inst->emitters, &root);  // the container after its children
    // Ids are cached back into the definition's entries.
    const SubEffectSet& set = asEffectDef(def)->data.usedSubEffects();
    EXPECT_EQ(set.lists[1][0].cachedId, kChild);
    // The name was found, so its id is cached even though the resource is no effect and its slot
    // stays null.
    EXPECT_EQ(set.lists[1][2].cachedId, kBlob);
    EXPECT_EQ(set.lists[0][0].cachedId, kInvalidResourceId);  // list 0 was not chosen

    // Alive while its one child lives; dead the update after the child went.
    inst->restart();
    inst->update(1.0f / 30.0f);
    EXPECT_TRUE(root.stateA & emitterstate::kAlive);
    root.stop();  // passed to the child
    EXPECT_TRUE(root.children[0]->stateA & emitterstate::kStopped);
    // The update that removes the child also clears its slot in the parent, so the container must
    // be ready for slots that turn null after the build.
    inst->update(0.0f);
    EXPECT_EQ(root.children[0], nullptr);
    EXPECT_EQ(emitterCount(*inst), 1);
    inst->update(0.0f);
    EXPECT_TRUE(inst->isFinished());
}

// 300 entries are cut to kMaxChildren instead of wrapping, which in a byte would leave 300 - 256 =
// 44. The last slot is checked to show that it is really filled, and the extra emitter in the
// count is the container.
TEST_F(EffectContainerTest, AByteCountsTheChildren)
{
    const std::vector<SubEffectRef> many(300, ref("child"));
    const std::unique_ptr<EffectInst> inst = EffectInst::create(container({many}), identity());
    ASSERT_EQ(inst->root->childCount, EmitterInst::kMaxChildren);
    EXPECT_NE(inst->root->children[EmitterInst::kMaxChildren - 1], nullptr);
    EXPECT_EQ(emitterCount(*inst), EmitterInst::kMaxChildren + 1);
}

TEST_F(EffectContainerTest, ChildrenSitAtTheirOffsetAndFollowTheContainer)
{
    const ResourceRef def = container({{ref("child", 2), ref("child", -1)}});
    XForm3 turned = identity();
    // A quarter turn about z. Had the offset been turned as well, the 2 would have moved into y
    // and x would have stayed 10 instead of becoming 12.
    turned.setRotationZ(1.5707964f);
    turned.row[3].set(10, 0, 0);
    const std::unique_ptr<EffectInst> inst = EffectInst::create(def, turned);
    EmitterInst& root = *inst->root;
    ASSERT_EQ(root.childCount, 2);
    EmitterInst& a = *root.children[0];
    // The offset is added to the position, not turned.
    EXPECT_EQ(a.matrix.row[3].x, 12.0f);
    EXPECT_NEAR(a.matrix.row[0].y, 1.0f, 1e-6f);

    inst->restart();
    // This drops the turn as well as moving the container, so after the update the child must show
    // both the new position and an unturned row 0.
    inst->setTransform(translation(0, 5, 0));
    EXPECT_EQ(a.matrix.row[3].y, 0.0f);  // children follow at their step
    inst->update(0.0f);
    EXPECT_EQ(a.matrix.row[3].x, 2.0f);
    EXPECT_EQ(a.matrix.row[3].y, 5.0f);
    EXPECT_EQ(root.children[1]->matrix.row[3].x, -1.0f);
    EXPECT_NEAR(a.matrix.row[0].x, 1.0f, 1e-6f);
}

TEST_F(EffectContainerTest, ChildrenTakeOnlyTheWorldSpaceCreationFlag)
{
    const std::unique_ptr<EffectInst> inst = std::make_unique<EffectInst>();
    inst->rebuild(container({{ref("child")}}), 0x10000 | 0x9 | emitterstate::kZeroInterval, identity());
    const EmitterInst& child = *inst->root->children[0];
    EXPECT_TRUE(child.stateD & emitterstate::kWorldSpace);
    EXPECT_FALSE(child.stateC & 0x8);
    EXPECT_FALSE(child.stateB & emitterstate::kZeroInterval);
    // Shows that the flag did reach the container, so its absence in the child comes from the
    // filtering and not from rebuild ignoring it.
    EXPECT_TRUE(inst->root->stateC & 0x8);
}

// Calls go to the instance or the root and are read back on the child. Stopping emission moves the
// child's elapsed time one past its duration, and restart takes it back to zero.
TEST_F(EffectContainerTest, RestartAndStopEmittingReachTheChildren)
{
    const std::unique_ptr<EffectInst> inst = EffectInst::create(container({{ref("child")}}), identity());
    EmitterInst& child = *inst->root->children[0];
    inst->restart();
    inst->update(0.1f);
    EXPECT_FLOAT_EQ(child.elapsed, 2.0f);
    inst->root->stopEmission();
    EXPECT_FLOAT_EQ(child.elapsed, child.duration + 1.0f);
    inst->restart();
    EXPECT_EQ(child.elapsed, 0.0f);
}

TEST_F(EffectContainerTest, AContainerNamingItselfBuildsToTheBounds)
{
    {
        SCOPED_TRACE("one self: eight containers deep");
        const std::unique_ptr<EffectInst> inst = EffectInst::create(get(kSelf), identity());
        EXPECT_EQ(emitterCount(*inst), EffectInst::kMaxContainerDepth);
        const EmitterInst* deepest = inst->root;
        // Starts at 1 because the root is the first level. The deepest container still counts its
        // one entry, but the slot is null since the depth bound refused the build.
        for (int i = 1; i < EffectInst::kMaxContainerDepth; ++i) {
            ASSERT_EQ(deepest->childCount, 1);
            deepest = deepest->children[0];
            ASSERT_NE(deepest, nullptr);
        }
        EXPECT_EQ(deepest->childCount, 1);
        EXPECT_EQ(deepest->children[0], nullptr);
        inst->restart();
        // Ten updates cover the eight levels with two to spare.
        for (int i = 0; i < 10; ++i)
            inst->update(1.0f / 30.0f);
        EXPECT_TRUE(inst->isFinished());  // from the deepest up, one level an update
    }
    {
        SCOPED_TRACE("four selves: 1024 emitters");
        // Here the emitter bound is met before the depth bound: five full levels hold 1 + 4 + 16 +
        // 64 + 256 = 341 emitters, and a sixth would make 1365.
        const std::unique_ptr<EffectInst> inst = EffectInst::create(get(kLoop), identity());
        EXPECT_EQ(emitterCount(*inst), EffectInst::kMaxBuildEmitters);
        inst->restart();
        inst->update(1.0f / 30.0f);
        inst->clear();
        EXPECT_TRUE(inst->isFinished());
    }
}

} // namespace
