// The character object: its part block, the build from character data and the per-step
// order, driven through recording part types.
#include "World/TypedObjectPool.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "character/ChData.h"
#include "character/ChComponent.h"
#include "character/ChControllerBase.h"
#include "character/ChFx.h"
#include "character/ChMover.h"
#include "character/ChProcAnim.h"
#include "character/ChState.h"
#include "character/ROCharacter.h"
#include "character/ChVariable.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"
#include "Framework/ResourceImage.h"
#include "Framework/ResourceType.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

using W = CharacterDataWriter;

constexpr uint32_t kTreeId = 0x7301;

// One list shared by all recording types, made on first use. The fixture empties it around each
// test, and tests clear it again right before the step they check, so that entries from the build
// do not mix in.
std::vector<std::string>& log()
{
    static std::vector<std::string> entries;
    return entries;
}

void record(const std::string& what)
{
    log().push_back(what);
}

// Gives "?" for a part without a definition or name, so a recorder can log before or without its
// definition.
const char* nameOf(const ChPartDef* def)
{
    return def && def->name ? def->name : "?";
}

// Logs its calls under the name from the part's definition, not the type's, so that two
// controllers of one type can be told apart.
class RecController : public ChControllerBase {
public:
    static ChTypeRecord sType;
    RecController() : ChControllerBase(&sType) {}
    void postInit() override { record(std::string("postInit ") + nameOf(def_)); }
    void shutdown() override { record(std::string("shutdown ") + nameOf(def_)); }
    int update(float t) override
    {
        lastTime = t;
        record(std::string("controller ") + nameOf(def_));
        return 0;
    }
    void activate() override { record(std::string("activate ") + nameOf(def_)); }
    void setPad(int pad) override { record(std::string("pad ") + nameOf(def_) + " " + std::to_string(pad)); }
    void deactivate() override { record(std::string("deactivate ") + nameOf(def_)); }
    bool isAIControlled() const override { return ai; }

    // Starts at -1, a step time no test uses, so an update that did not happen cannot pass for
    // one.
    float lastTime = -1.0f;
    bool ai = false;
};
ChTypeRecord RecController::sType("RecController", "ChControllerBase", &constructChTyped<RecController>,
                                  sizeof(RecController));

class RecAIController : public RecController {
public:
    static ChTypeRecord sType;
    // The flag is the whole difference from RecController: isAIControlled() answers with it, and
    // setAI(true) looks for a controller that says yes.
    RecAIController() { ai = true; }
};
ChTypeRecord RecAIController::sType("RecAIController", "RecController", &constructChTyped<RecAIController>,
                                    sizeof(RecAIController));

class RecCollideable : public ChCollideable {
public:
    static ChTypeRecord sType;
    RecCollideable() : ChCollideable(&sType) {}
    void shutdown() override { record(std::string("shutdown ") + nameOf(def_)); }
    void process() override { record(std::string("collideable ") + nameOf(def_)); }
};
ChTypeRecord RecCollideable::sType("RecCollideable", "ChCollideable", &constructChTyped<RecCollideable>,
                                   sizeof(RecCollideable));

class RecVariable : public ChVariable {
public:
    static ChTypeRecord sType;
    RecVariable() : ChVariable(&sType) {}
    void postInit(CharacterBase*) override { record(std::string("variable postInit ") + nameOf(def_)); }
    void shutdown() override { record(std::string("shutdown ") + nameOf(def_)); }
};
ChTypeRecord RecVariable::sType("RecVariable", "ChVariable", &constructChTyped<RecVariable>, sizeof(RecVariable));

// Unlike the other recorders, its update() also runs the real ChMover, so characters with this
// mover still take pushes and feel gravity.
class RecMover : public ChMover {
public:
    static ChTypeRecord sType;
    RecMover() : ChMover(&sType) {}
    void shutdown() override { record("shutdown mover"); }
    void update(const XForm3& rootMotion) override
    {
        record("mover");
        ChMover::update(rootMotion);
    }
};
ChTypeRecord RecMover::sType("RecMover", "ChMover", &constructChTyped<RecMover>, sizeof(RecMover));

// A procedural animation on bone 1 that logs its calls; its weight goes at once.
class RecProcAnim : public ChProcAnim {
public:
    static ChTypeRecord sType;
    RecProcAnim() : ChProcAnim(&sType) {}
    void resume(float) override { record("resume"); }
    // Leaves the matrix as it is. The entry holds the node and not the animation, so two
    // animations on one bone give equal entries.
    void apply(int node, XForm3&) override { record("apply " + std::to_string(node)); }
    std::span<const int16_t> getBones() const override { return kBones; }
    static constexpr int16_t kBones[1] = {1};
};
ChTypeRecord RecProcAnim::sType("RecProcAnim", "ChProcAnim", &constructChTyped<RecProcAnim>, sizeof(RecProcAnim));

// A record of a type outside every part family.
ChTypeRecord gStrangerType("RecStranger", nullptr, &constructChTyped<RecMover>, sizeof(RecMover));

// Both overrides log and then run the real tree code, so poses and matrices come out as with the
// plain class.
class RecPoseTree : public ChXFormTreeInst {
public:
    void composeWorld() override
    {
        record("composeWorld");
        ChXFormTreeInst::composeWorld();
    }
    void releaseTree() override
    {
        record("releaseTree");
        ChXFormTreeInst::releaseTree();
    }
};

class RecFx : public ChEmbFx {
public:
    // The second argument is what update() will answer: with false the character takes the effect
    // off its list after that step.
    explicit RecFx(std::string n, bool keep = true) : name(std::move(n)), keep(keep) {}
    bool update() override
    {
        record("fx " + name);
        return keep;
    }
    std::string name;
    bool keep;
};

// A character whose mover and pose tree record their calls (slots 39, 40, 42).
class TestCharacter : public CharacterBase {
public:
    // Has to match what constructPoseTreeInst() places below. The block's size is worked out
    // beforehand, and a larger tree than announced would run into the next part.
    size_t getPoseTreeInstSize() const override { return sizeof(RecPoseTree); }
    const ChTypeRecord* getMoverType() const override { return moverType; }
    // Builds the tree in place at the cursor and moves the cursor past it. The address is kept so
    // that the layout test can compare it with the start of the block.
    void constructPoseTreeInst(uint8_t*& cursor) override
    {
        poseTreeAt = cursor;
        setPoseTreeInst(::new (cursor) RecPoseTree);
        // Rounds up to a multiple of 16, so the next part starts aligned: a size of 100 would move
        // the cursor by 112, and 112 stays 112.
        cursor += (sizeof(RecPoseTree) + 15) & ~size_t(15);
    }
    // Measures how far the whole construction moved the cursor. The layout test compares this with
    // the block's announced size, so the sizing pass and the building pass cannot drift apart.
    void constructParts(uint8_t*& cursor) override
    {
        uint8_t* start = cursor;
        CharacterBase::constructParts(cursor);
        consumed = size_t(cursor - start);
    }
    size_t consumed = 0;
    // Read during the build, so a test that wants another mover has to set it before
    // buildFromData().
    const ChTypeRecord* moverType = &RecMover::sType;
    uint8_t* poseTreeAt = nullptr;
};

// Link data: its process runs instead of the character's mover.
class RecLinkMover : public WMover {
public:
    // Leaves the character alone and only logs, so that a missing "mover" entry next to "link"
    // shows which of the two ran.
    int process() override
    {
        record("link");
        return 1;
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass RecLinkMover::sClass(int32_t(sizeof(RecLinkMover)), &constructTypedObject<RecLinkMover>,
                                      "RecLinkMover", "WMover");

// A skin that asks for per-step simulation and pose-following bounds, and records what the
// character gives it.
class FakeSkin : public CullableContent {
public:
    explicit FakeSkin(ResourceType& type) : type_(type)
    {
        setContentFlags(kSimulates | kBoundsFollowPose, 0);
        // Centre (0, 0, 1) and radius 0.5. The centre is off the origin so that the character's
        // scale must show in both the place and the size of the bounds.
        boundSphere.set(0.0f, 0.0f, 1.0f, 0.5f);
    }
    ResourceType* getType() const override { return &type_; }
    void prepare() override { ++prepares; }
    void draw(ContentDrawCursor*) override {}
    void drawOverride(ContentDrawCursor*) override {}
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override { return out; }
    // Keeps the world pointer itself, not a copy, which lets a test check that it is the
    // character's own transform. A missing scale is noted as -1.
    void simulate(float t, const XForm3* world, const float* scale) override
    {
        ++simulations;
        lastTime = t;
        lastScale = scale ? scale[0] : -1.0f;
        lastWorld = world;
    }
    void update() override { ++boundUpdates; }
    // Keeps the first pose, or none for an empty list, so that a test can compare its address with
    // the character's node pose.
    void bindPose(NodePose* const* poses, uint32_t count) override { pose = count ? poses[0] : nullptr; }

    std::vector<ResourceImage> parts;
    int prepares = 0, simulations = 0, boundUpdates = 0;
    float lastTime = -1.0f, lastScale = -1.0f;
    const XForm3* lastWorld = nullptr;
    NodePose* pose = nullptr;

private:
    ResourceType& type_;
};

class FakeSkinKind : public ResourceType {
public:
    FakeSkinKind() : ResourceType("TestSkin", 1) {}
    // Passes every part's memory on to a ResourceImage held by the skin, so the images last as
    // long as the skin does.
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency*, int) override
    {
        auto* skin = new FakeSkin(*this);
        for (int i = 0; i < partCount; ++i)
            skin->parts.push_back(ResourceImage::take(parts[i], records[i]));
        return skin;
    }
};
// The registry gets a reference to this object in each SetUp(), so it has to outlive the
// individual tests. Its name and version must agree with the type the bundle declares.
FakeSkinKind gFakeSkinKind;
constexpr uint32_t kSkinId = 0x7302;

class TestWorld : public WorldBase {
public:
    void setStepTime(float t) { stepTime_ = t; }
};

// A chain, not siblings: Pelvis composes to (0, 0.5, 1) and Head, above it, to (0, 0.5, 1.5). The
// expected bone, sphere and focus positions in the tests below build on these numbers.
Bytes treeImage()
{
    NodeTreeWriter w;
    w.addNode("Root", -1, Quat(), Point3());
    w.addNode("Pelvis", 0, Quat(), Point3(0, 0.5f, 1));
    w.addNode("Head", 1, Quat(), Point3(0, 0, 0.5f));
    return w.build();
}

class CharacterBaseTest : public ::testing::Test {
protected:
    // The resource types are registered before the bundle is created, so that its entries find a
    // type to make them.
    void SetUp() override
    {
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", treeImage());
        gResourceTypeRegistry.addType(gFakeSkinKind);
        bundle.addType("TestSkin", 1);
        // The fake skin does not look inside its image, so the contents are arbitrary; the
        // resource just needs some bytes to exist.
        bundle.addResource(kSkinId, "TestSkin", Bytes(64, 0));
        rom = std::make_unique<RomBundle>(bundle.build());
        // Must equal the number of nodes in treeImage(). A test that starts over with a fresh
        // writer has to set this and the tree's id again.
        writer.boneCount = 3;
        writer.nodeTreeId = kTreeId;
        writer.height = 1.8f;
        writer.radius = 0.4f;
        writer.name = "";
        log().clear();
        world.setStepTime(1.0f / 60.0f);
    }
    void TearDown() override { log().clear(); }

    // Turns the writer's present state into character data, so all changes to the writer come
    // first. Each call destroys the data of the one before; tests that load twice therefore end
    // the first character's scope beforehand. May return null, which the callers check.
    ChData* load()
    {
        ChData* d = ChData::createFromImage(partImage(writer.build()));
        if (d)
            d->unlinkDynamic();
        data.reset(d);
        return d;
    }

    // Members are destroyed from the last to the first: the character data goes first, then the
    // world and the bundle, and this scope at the very end. Characters are locals of the test body
    // and are gone before all of them.
    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;
    TestWorld world;
    W writer;
    std::unique_ptr<ChData> data;
};

} // namespace

TEST_F(CharacterBaseTest, ConstructionValues)
{
    CharacterBase c;
    // Compares just the bits of the mask, so other flags may change without breaking this.
    EXPECT_EQ(c.getFlags() & 0x88108u, 0x88108u);
    EXPECT_EQ(c.getTargetBias(), 75.0f);
    EXPECT_EQ(c.getPushWeight(), 1.0f);
    EXPECT_EQ(c.getMasterSpeed(), 1.0f);
    EXPECT_EQ(c.getMasterScale(), 1.0f);
    EXPECT_EQ(c.getPlayerIndex(), -1);
    EXPECT_EQ(c.getTeamId(), -1);
    EXPECT_EQ(c.getCentreBone(), -1);
    EXPECT_EQ(c.getReferenceBone(), -1);
    EXPECT_EQ(c.getAIEventMask(), 0xFFFFFFFFu);
    EXPECT_TRUE(c.getTransform().isIdentity());
    EXPECT_EQ(c.getPartBlock(), nullptr);
    EXPECT_STREQ(c.getClassInfo()->className, "CharacterBase");
    EXPECT_STREQ(c.getClassInfo()->baseClassName, "WorldObject");
}

TEST_F(CharacterBaseTest, OneProcessRunsThePartsInOrder)
{
    writer.addController({"Pad", "RecController", ""});
    writer.addController({"Ai", "RecAIController", ""});
    writer.addComponent({"Zap", "RecCollideable", ""});
    writer.addComponent({"Hit", "RecCollideable", ""});
    ASSERT_NE(load(), nullptr);
    TestCharacter c;
    // The controllers were added as Pad, Ai but are kept sorted by name, so index 0 is Ai.
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    // Controller 0 of the sorted array is active.
    ASSERT_NE(c.getActiveController(), nullptr);
    EXPECT_STREQ(c.getActiveController()->getDef()->name, "Ai");
    // Lookup ignores case. Zap is activated before Hit, against the order of their names, so the
    // log below shows that collideables run in the order of activation.
    c.findComponent("zap")->activate();
    c.findComponent("Hit")->activate();
    c.findComponent("Hit")->activate();  // once on the list
    RecFx a("a"), b("b", false), d("d");
    c.addAttachedFx(&a);
    c.addAttachedFx(&b);
    c.addAttachedFx(&d);
    c.setMasterSpeed(2.0f);
    log().clear();
    EXPECT_EQ(c.process(), 1);
    // Controller first, then mover, pose, effects and collideables, each stage working on the
    // results of the one before. Pad is missing because the active controller alone is updated,
    // and effect b still runs once before it is dropped.
    const std::vector<std::string> expected = {"controller Ai", "mover", "composeWorld", "fx a", "fx b", "fx d",
                                               "collideable Zap", "collideable Hit"};
    EXPECT_EQ(log(), expected);
    // The step of 1/60 times the master speed 2 gives 1/30.
    EXPECT_EQ(static_cast<RecController*>(c.getActiveController())->lastTime, 0.033333335f);
    // The effect that answered false left the list.
    EXPECT_EQ(c.getFirstFx(), &a);
    // Removing b from the middle has to join its neighbours in both directions, so both links are
    // checked.
    EXPECT_EQ(a.nextFx, &d);
    EXPECT_EQ(d.previousFx, &a);
    EXPECT_FALSE(b.isActive());
    // Without active children the character stays active: process answers 1.
    EXPECT_EQ(c.getFirstActiveChild(), nullptr);

    c.findComponent("Zap")->deactivate();
    log().clear();
    c.process();
    EXPECT_EQ(log().back(), "collideable Hit");
    EXPECT_EQ(std::count(log().begin(), log().end(), "collideable Zap"), 0);
}

TEST_F(CharacterBaseTest, SleepingCharactersAndVelocity)
{
    ASSERT_NE(load(), nullptr);
    TestCharacter c;
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    // No ground here: without gravity the character stays at its height.
    c.getMover()->getGroundMode()->setGravityEnabled(false);
    c.setCharacterFlags(kChfSleepWhenProcessed);
    log().clear();
    EXPECT_EQ(c.process(), 1);
    EXPECT_EQ(log().size(), 2u);  // mover, composeWorld
    log().clear();
    // A sleeping character still answers 1 and so stays in the world's update; it just skips its
    // work.
    EXPECT_EQ(c.process(), 1);
    EXPECT_TRUE(log().empty());
    // A change from outside wakes the character for a single step. The one after that is empty
    // again, as the flag itself is still set.
    c.onTransformChanged(nullptr);
    c.process();
    EXPECT_EQ(log().size(), 2u);
    log().clear();
    c.process();
    EXPECT_TRUE(log().empty());

    // A move by the character's own update (a push through the mover) gives the delta; a
    // teleport zeroes it.
    c.clearCharacterFlags(kChfSleepWhenProcessed);
    c.getMover()->addPush(Point3(0.5f, 0, 0));
    c.process();
    EXPECT_EQ(c.getPosition().x, 0.5f);
    EXPECT_EQ(c.getPositionDelta().x, 0.5f);
    EXPECT_EQ(c.getPositionDelta().y, 0.0f);
    EXPECT_EQ(c.getPositionDelta().z, 0.0f);
    // Writing to the matrix directly tells the character nothing, so the call on the next line has
    // to follow it.
    c.transform().row[3].x = 10.0f;
    c.onTransformChanged(nullptr);
    EXPECT_EQ(c.getPositionDelta().x, 0.0f);
    // The next step measures from the new place. If the old one were still the reference, the jump
    // from 0.5 to 10 would show up here as a delta of 9.5.
    c.process();
    EXPECT_EQ(c.getPositionDelta().x, 0.0f);
}

TEST_F(CharacterBaseTest, PartBlockLayout)
{
    writer.addController({"Pad", "RecController", ""});
    writer.addVariable({"Speed", "RecVariable", ""});
    {
        ASSERT_NE(load(), nullptr);
        TestCharacter c;
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, false));
        EXPECT_EQ(c.getSphereArea(), nullptr);
        EXPECT_EQ(c.getSpheres(), nullptr);
        EXPECT_EQ(c.getPreviousSpheres(), nullptr);
        // Without spheres nothing is set aside for them, and the pose tree comes first in the
        // block.
        EXPECT_EQ(c.poseTreeAt, c.getPartBlock());
        EXPECT_EQ(c.getPartBlockSize(), c.consumed);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.getPartBlock()) % 16, 0u);
    }
    W::Sphere s;
    writer.addSphere(s);
    writer.addSphere(s);
    ASSERT_NE(load(), nullptr);
    TestCharacter c;
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, false));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(c.getSphereArea()), c.getPartBlock());
    EXPECT_EQ(c.getPreviousSpheres(), c.getSpheres() + 2);
    // Two spheres need a present and a previous centre each: four points of four floats, 4 * 16 =
    // 64 bytes, which sit in front of the tree.
    EXPECT_EQ(c.poseTreeAt, c.getPartBlock() + 64);
    EXPECT_EQ(c.getPartBlockSize(), c.consumed);
    // Every part sits at a multiple of 16 inside the block.
    for (const void* part : {static_cast<const void*>(c.getController(0)), static_cast<const void*>(c.getVariable(0)),
                             static_cast<const void*>(c.getMover())}) {
        const auto* at = static_cast<const uint8_t*>(part);
        EXPECT_GE(at, c.getPartBlock());
        EXPECT_LT(at, c.getPartBlock() + c.getPartBlockSize());
        // An offset that is a multiple of 16 gives an aligned address only because the block
        // itself starts at one, as checked in the first half.
        EXPECT_EQ((at - c.getPartBlock()) % 16, 0);
    }
}

TEST_F(CharacterBaseTest, SphereCentresAndFocusPoint)
{
    W::Sphere s;
    s.centre[0] = 0.1f;
    s.radius = 0.5f;
    s.bone = 1;
    writer.addSphere(s);
    writer.centreBone = "Pelvis";
    for (bool withCentre : {false, true}) {
        SCOPED_TRACE(withCentre);
        if (!withCentre)
            writer.centreBone.reset();
        else
            writer.centreBone = "Pelvis";
        ASSERT_NE(load(), nullptr);
        TestCharacter c;
        XForm3 at;
        at.setIdentity();
        at.row[3].set(5, 0, 0);
        c.setBaseOffset(Point3(0, 0, 1.5f));
        c.setMasterScale(2.0f);
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, &at, false));
        c.getMover()->getGroundMode()->setGravityEnabled(false);
        c.process();
        // Bone 1 at (0, 0.5, 1) plus the sphere's offset 0.1 in x, times the scale 2, plus the
        // place (5, 0, 0), gives (5.2, 1, 2). The w component carries the scaled radius, 0.5 * 2 =
        // 1.
        const Point3 p = c.getSpheres()[0];
        EXPECT_FLOAT_EQ(p.x, 5.2f);
        EXPECT_FLOAT_EQ(p.y, 1.0f);
        EXPECT_FLOAT_EQ(p.z, 2.0f);
        EXPECT_FLOAT_EQ(p.w, 1.0f);
        // Previous centres need a second step: they are what the first step computed, and the flag
        // checked below says that they can be used.
        c.process();
        EXPECT_FLOAT_EQ(c.getPreviousSpheres()[0].x, 5.2f);
        EXPECT_TRUE(c.getCharacterFlags() & kChfPreviousSpheresValid);
        Point3 focus;
        c.getFocusPoint(focus);
        EXPECT_FLOAT_EQ(focus.x, 5.0f);
        EXPECT_FLOAT_EQ(focus.y, withCentre ? 1.0f : 0.0f);
        // With a centre bone the focus is the bone's scaled place. Without one it is the position
        // plus the base offset, and this 1.5 is not multiplied by the scale.
        EXPECT_FLOAT_EQ(focus.z, withCentre ? 2.0f : 1.5f);
        EXPECT_EQ(c.getCentreBone(), withCentre ? 1 : -1);
    }
}

TEST_F(CharacterBaseTest, NamesAndRadii)
{
    {
        ASSERT_NE(load(), nullptr);
        TestCharacter c;
        c.rename("Template");
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
        EXPECT_STREQ(c.getName(), "Template");
        EXPECT_EQ(c.getOwnPropertySet(), nullptr);
        // Half of the height 1.8, while the horizontal radius is the data's radius as it stands.
        EXPECT_FLOAT_EQ(c.getVerticalRadius(), 0.9f);
        EXPECT_FLOAT_EQ(c.getHorizontalRadius(), 0.4f);
    }
    writer.name = "Hero";
    ASSERT_NE(load(), nullptr);
    TestCharacter c;
    c.rename("Template");
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    // A name in the data replaces the one given by rename() before the build.
    EXPECT_STREQ(c.getName(), "Hero");
}

TEST_F(CharacterBaseTest, ControllerSwitching)
{
    writer.addController({"Pad", "RecController", ""});
    writer.addController({"Bot", "RecAIController", ""});  // sorted first
    ASSERT_NE(load(), nullptr);
    struct Row {
        const char* what;
        std::function<void(TestCharacter&)> act;
        std::vector<std::string> log;
        int active;
    };
    // Each row starts from a fresh character with controller 0, Bot, active. An unknown name or an
    // index past the end still switches the old controller off and leaves none, while choosing the
    // current one calls nothing.
    const std::vector<Row> rows = {
        {"no name: 0", [](TestCharacter&) {}, {}, 0},
        {"current index", [](TestCharacter& c) { c.setActiveController(0); }, {}, 0},
        {"0 to 1", [](TestCharacter& c) { c.setActiveController(1); }, {"deactivate Bot", "activate Pad"}, 1},
        {"unknown name", [](TestCharacter& c) { c.setActiveControllerByName("Nobody"); }, {"deactivate Bot"}, -1},
        {"by name", [](TestCharacter& c) { c.setActiveControllerByName("pad"); }, {"deactivate Bot", "activate Pad"}, 1},
        {"index 5 of 2", [](TestCharacter& c) { c.setActiveController(5); }, {"deactivate Bot"}, -1},
        {"setAI(true)", [](TestCharacter& c) { c.setActiveController(1); log().clear(); c.setAI(true); },
         {"deactivate Pad", "activate Bot"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestCharacter c;
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, false));
        log().clear();
        row.act(c);
        EXPECT_EQ(log(), row.log);
        EXPECT_EQ(c.getActiveControllerIndex(), row.active);
        // Index 0 is Bot, the one controller that reports AI. With no active controller the answer
        // must be false.
        EXPECT_EQ(c.isAIControlled(), row.active == 0);
    }
    // A controller name at build; one that matches nothing leaves none active.
    TestCharacter named;
    ASSERT_TRUE(named.buildFromData(data.get(), "PAD", nullptr, false));
    EXPECT_EQ(named.getActiveControllerIndex(), 1);
    TestCharacter unmatched;
    ASSERT_TRUE(unmatched.buildFromData(data.get(), "Nobody", nullptr, false));
    EXPECT_EQ(unmatched.getActiveController(), nullptr);
    // The failed name leaves no controller active, but the controllers exist and can still be
    // found.
    EXPECT_EQ(unmatched.findControllerIndex("bot"), 0);
    EXPECT_EQ(unmatched.findController("x"), nullptr);
}

TEST_F(CharacterBaseTest, BadPartTypesAndMissingTreeAreRefused)
{
    struct Row {
        const char* what;
        std::function<void(W&)> patch;
        const ChTypeRecord* mover;
    };
    // The data loads in all rows, and the refusal comes from the build. The part types are
    // unknown, not constructible, of the wrong family or of no family; the last two rows instead
    // break the mover's type and the skeleton.
    const std::vector<Row> rows = {
        {"unregistered", [](W& w) { w.addController({"Pad", "NoSuchType", ""}); }, &RecMover::sType},
        {"abstract", [](W& w) { w.addController({"Pad", "ChControllerBase", ""}); }, &RecMover::sType},
        {"other family", [](W& w) { w.addComponent({"Pad", "RecController", ""}); }, &RecMover::sType},
        {"outside every family", [](W& w) { w.addVariable({"V", "RecStranger", ""}); }, &RecMover::sType},
        {"mover of another kind", [](W&) {}, &gStrangerType},
        {"no node tree", [](W& w) { w.nodeTreeId = 0; w.boneCount = 0; }, &RecMover::sType},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Patches add to the writer, so without a fresh one a bad part from an earlier row would
        // make the later rows fail for the wrong reason.
        writer = W();
        writer.boneCount = 3;
        writer.nodeTreeId = kTreeId;
        row.patch(writer);
        ASSERT_NE(load(), nullptr);
        TestCharacter c;
        c.moverType = row.mover;
        EXPECT_FALSE(c.buildFromData(data.get(), nullptr, nullptr, true));
        // A refused build must leave the character as if none had been tried: no block and no
        // data, so that nothing later reads half-built parts.
        EXPECT_EQ(c.getPartBlock(), nullptr);
        EXPECT_EQ(c.getData(), nullptr);
    }
}

TEST_F(CharacterBaseTest, RebuildAndDestructionShutPartsDownInOrder)
{
    writer.addController({"Pad", "RecController", ""});
    writer.addComponent({"Hit", "RecCollideable", ""});
    writer.addVariable({"Speed", "RecVariable", ""});
    ASSERT_NE(load(), nullptr);
    // The active controller is deactivated while all parts still exist. Then controllers,
    // components and variables shut down, and the tree and the mover, which those may use, come
    // last.
    const std::vector<std::string> teardown = {"deactivate Pad", "shutdown Pad", "shutdown Hit", "shutdown Speed",
                                               "releaseTree", "shutdown mover"};
    {
        TestCharacter c;
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
        c.findComponent("Hit")->activate();
        log().clear();
        // Building over an existing character first takes the old parts down. The new build adds
        // its own entries after that, so just the first six are compared.
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
        ASSERT_GE(log().size(), teardown.size());
        EXPECT_EQ(std::vector<std::string>(log().begin(), log().begin() + long(teardown.size())), teardown);
        // The rebuilt character starts with an empty collideable list.
        EXPECT_EQ(c.getFirstCollideable(), nullptr);
        // Leaves the log empty for the destructor, which runs at the closing brace; the comparison
        // after the block then sees its entries alone.
        log().clear();
    }
    EXPECT_EQ(log(), teardown);
}

TEST_F(CharacterBaseTest, ProcessAllocatesNothing)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "no allocation counting in this build";
    writer.addController({"Pad", "RecController", ""});
    W::Sphere s;
    writer.addSphere(s);
    ASSERT_NE(load(), nullptr);
    // The plain class instead of TestCharacter: its mover and tree do not log, so the controller
    // is the only part that writes to the log during the count.
    CharacterBase c;
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    // One step runs before the counting, so that anything done just the first time is not held
    // against the steady state.
    c.process();
    // The recording controller's log is the test's own: room for its entries is made first, so
    // that only the character's allocations count, whichever test ran before.
    log().reserve(log().size() + 64);
    AllocationCounter counter;
    for (int i = 0; i < 10; ++i)
        c.process();
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(CharacterBaseTest, OwnSetsAndInitWithoutLoadableData)
{
    PropertyBookWriter book;
    book.addSet("Hero").addInt("Mask", 1);
    book.addSet("CharacterPropertySet").addInt("Mask", 2);
    // Three ways to have no loadable data: a resource given as a string, none at all, and an id
    // that the bundle does not contain.
    book.addSet("NoRes").addString("xcfRes", "hero.xcf");
    book.addSet("Missing").addInt("other", 1);
    book.addSet("Unloadable").addInt("xcfRes", 0x7399);
    // The writer keeps a pointer, so the book must live until load() has built the image.
    writer.book = &book;
    writer.name = "Hero";
    ASSERT_NE(load(), nullptr);
    {
        // A direct build without a set takes "CharacterPropertySet"; the own set is "Hero".
        TestCharacter c;
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
        EXPECT_STREQ(c.getName(), "Hero");
        EXPECT_EQ(c.getOwnPropertySet(), data->findSet("Hero"));
        ASSERT_NE(c.getOwnPropertySet(), nullptr);
        EXPECT_EQ(c.getTemplate(), data->findSet("CharacterPropertySet"));
    }
    {
        TestCharacter c;
        // A set given beforehand stays the character's template; the build falls back to
        // "CharacterPropertySet" only when there is none.
        c.initFromTemplate(data->findSet("Missing"));
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
        EXPECT_EQ(c.getTemplate(), data->findSet("Missing"));
    }
    // Without loadable data nothing is built or added to the world.
    for (const char* set : {"NoRes", "Missing", "Unloadable"}) {
        SCOPED_TRACE(set);
        TestCharacter c;
        c.init(data->findSet(set));
        EXPECT_EQ(c.getData(), nullptr);
        EXPECT_EQ(c.getPartBlock(), nullptr);
        // The order matters inside init(): a character must not enter the world's list until its
        // build has succeeded.
        EXPECT_EQ(world.objectList().first, nullptr);
    }
    TestCharacter none;
    none.init(nullptr);
    EXPECT_EQ(none.getPartBlock(), nullptr);
}

TEST_F(CharacterBaseTest, LinkDataRunsInsteadOfTheMover)
{
    ASSERT_TRUE(gTypedObjectPool.init(nullptr));
    ASSERT_NE(load(), nullptr);
    {
        TestCharacter c;
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
        // Comes from the pool and not from new, so the pool has to be running before this and must
        // stay up until the character is gone. The inner block ends the character before the pool
        // shuts down.
        auto* link = static_cast<RecLinkMover*>(gTypedObjectPool.allocate(&RecLinkMover::sClass));
        ASSERT_NE(link, nullptr);
        c.setLinkData(link);
        log().clear();
        c.process();
        // The link replaces the mover in the step, but the pose is composed all the same.
        EXPECT_EQ(log(), (std::vector<std::string>{"link", "composeWorld"}));
    }
    gTypedObjectPool.shutdown();
}

TEST_F(CharacterBaseTest, StatesRunInTheStepAndSettleAfterTheDeferral)
{
    writer.addComponent({"Hit", "RecCollideable", ""});
    const auto on = writer.componentCommand("Hit", 1);
    const auto off = writer.componentCommand("Hit", 0);
    W::State timed;
    timed.name = "Dazed";
    timed.flags = ChStateDef::kTimed;
    timed.timeToLive = 1.0f;
    timed.enter = {on};
    timed.leave = {off};
    writer.addState(timed);
    W::State watch;
    watch.name = "Watch";
    // An index into functionNames, which is filled on the next line.
    watch.testFunction = 0;  // the data's first function name
    writer.functionNames = {"isAwake"};
    writer.addState(watch);
    ASSERT_NE(load(), nullptr);
    world.setStepTime(0.4f);
    TestCharacter c;
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    ChState* dazed = c.findState("dazed");
    ASSERT_NE(dazed, nullptr);
    ChActionCommand activate;
    activate.type = kChCmdState;
    // Refers to state 0, Dazed, and with operation 0 activates it. The later command is a copy
    // that changes the operation.
    activate.state = {0, 0, 0};

    // A timed state with 1.0 to live leaves during the third step of 0.4; its enter and
    // leave commands switch the collideable.
    c.executeCommand(activate);
    EXPECT_TRUE(dazed->isActive());
    EXPECT_NE(c.getFirstCollideable(), nullptr);
    // Two steps use up 0.8 of the 1.0 seconds and the third brings the total to 1.2, so the state
    // ends there.
    c.process();
    c.process();
    EXPECT_TRUE(dazed->isActive());
    c.process();
    EXPECT_FALSE(dazed->isActive());
    EXPECT_EQ(c.getFirstCollideable(), nullptr);
    EXPECT_EQ(dazed->getActivationCount(), 0);

    // Deferred: an activation and a deactivation settle to nothing, no command run; one
    // activation enters once the deferral ends.
    c.beginStateDeferral();
    dazed->adjust(1, 0);
    dazed->adjust(-1, 0);
    c.endStateDeferral();
    EXPECT_FALSE(dazed->isActive());
    EXPECT_EQ(c.getFirstCollideable(), nullptr);
    c.beginStateDeferral();
    // Deferrals nest: after two begins the first end changes nothing, and the state enters at the
    // second.
    c.beginStateDeferral();
    dazed->adjust(1, 0);
    c.endStateDeferral();
    EXPECT_FALSE(dazed->isActive());
    c.endStateDeferral();
    EXPECT_TRUE(dazed->isActive());
    EXPECT_NE(c.getFirstCollideable(), nullptr);

    // A state test the character cannot call (no script class) keeps the state.
    ChState* watching = c.findState("Watch");
    ASSERT_NE(watching, nullptr);
    watching->adjust(1, 0);
    // Dazed lives through this step too, with 0.4 of its 1.0 seconds used. That it is still active
    // after the blocked command is therefore no matter of time.
    c.process();
    EXPECT_TRUE(watching->isActive());

    // A command that needs the state inactive does not run while it is active.
    ChActionCommand block = activate;
    block.state.operation = 2;
    // Names the state that has to be inactive, here Dazed itself, which is active, so the command
    // is refused. The value -1 sets no such condition.
    block.stateInactive = 0;
    c.executeCommand(block);
    EXPECT_TRUE(dazed->isActive());
    block.stateInactive = -1;
    c.executeCommand(block);
    EXPECT_FALSE(dazed->isActive());
}

TEST_F(CharacterBaseTest, CollisionBoundCoversTheBodyAndEverySphere)
{
    struct Row {
        const char* what;
        bool sphere;
        int shape;
        float radius;
    };
    // Focus (5, 0, 1.5), raised by half the height 0.9: (0, 0, 2.4) in character space.
    const Row rows[] = {
        {"capsule", false, 0, std::sqrt(0.81f + 0.16f)},
        {"box (1, 2, 2)", false, 1, 3.0f},
        {"capsule and a sphere 2.4 below", true, 0, 2.9f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writer = W();
        writer.boneCount = 3;
        writer.nodeTreeId = kTreeId;
        writer.height = 1.8f;
        writer.radius = 0.4f;
        if (row.sphere) {
            W::Sphere s;
            s.radius = 0.5f;
            s.bone = 0;  // the root, at the origin
            writer.addSphere(s);
        }
        ASSERT_NE(load(), nullptr);
        TestCharacter c;
        c.setBaseOffset(Point3(0, 0, 1.5f));
        c.setCollisionShape(row.shape);
        c.setBoxExtents(Point3(1, 2, 2));
        XForm3 at;
        at.setIdentity();
        at.row[3].set(5, 0, 0);
        ASSERT_TRUE(c.buildFromData(data.get(), nullptr, &at, true));
        c.process();
        // Without a skin or effects there is nothing to bound: the bounds stay unset.
        EXPECT_EQ(c.getBoundsRadius(), -1.0f);
        const CICharacter& info = c.getCharacterCollisionInfo();
        EXPECT_EQ(c.getCollisionInfo(), &info);
        EXPECT_EQ(info.getKind(), WCollisionInfo::kSubclass);
        EXPECT_FLOAT_EQ(info.getBoundingRadius(), row.radius);
        // The character stands at x = 5, so the 0 shows that this centre is kept in the
        // character's own frame.
        EXPECT_FLOAT_EQ(info.getLocalCentre().x, 0.0f);
        EXPECT_FLOAT_EQ(info.getLocalCentre().z, 2.4f);
    }
}

TEST_F(CharacterBaseTest, ProceduralAnimationsRunFromTheActiveList)
{
    writer.addProcAnim({"Aim", "RecProcAnim", ""});
    writer.addProcAnim({"Look", "RecProcAnim", ""});
    writer.addProcAnim({"Tilt", "RecProcAnim", ""});
    ASSERT_NE(load(), nullptr);
    TestCharacter c;
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    ChProcAnim* aim = c.findProcAnim("aim");
    ChProcAnim* look = c.findProcAnim("look");
    ChProcAnim* tilt = c.findProcAnim("tilt");
    ASSERT_TRUE(aim && look && tilt);
    EXPECT_EQ(c.getFirstActiveProcAnim(), nullptr);
    ChXFormTreeInst* tree = c.getPoseTree();
    EXPECT_EQ(tree->getAttachment(1, 0), nullptr);

    // Bone 1 has two slots: the third animation does not get one.
    c.startProcAnim(aim, 0.0f);
    c.startProcAnim(look, 0.0f);
    // Without a slot it is still put on the active list, as its place behind look shows later.
    c.startProcAnim(tilt, 0.0f);
    EXPECT_EQ(tree->getAttachment(1, 0), aim);
    EXPECT_EQ(tree->getAttachment(1, 1), look);
    EXPECT_EQ(tree->getAttachment(0, 0), nullptr);
    EXPECT_EQ(c.getFirstActiveProcAnim(), aim);
    log().clear();
    c.startProcAnim(look, 0.0f);  // on the list: resumed
    EXPECT_EQ(log(), std::vector<std::string>{"resume"});
    // Composing applies the node's attached ones, slot 0 first.
    log().clear();
    tree->composeWorld();
    // Two entries for node 1 come from aim and look. Tilt is active but has no slot, so it adds
    // none.
    EXPECT_EQ(log(), (std::vector<std::string>{"composeWorld", "apply 1", "apply 1"}));

    // Stopped, it stays listed until a step finds its weight at 0; then the second slot
    // moves up.
    c.stopProcAnim(aim, 0.0f);
    EXPECT_EQ(c.getFirstActiveProcAnim(), aim);
    c.process();
    EXPECT_EQ(c.getFirstActiveProcAnim(), look);
    EXPECT_EQ(look->nextActive, tilt);
    EXPECT_EQ(tree->getAttachment(1, 0), look);
    // Look moves into slot 0, but the slot that becomes free is not offered to tilt, which was
    // turned away earlier.
    EXPECT_EQ(tree->getAttachment(1, 1), nullptr);
    EXPECT_EQ(tree->getAttachment(5, 0), nullptr);  // outside the nodes
}

TEST_F(CharacterBaseTest, AttachDetachLinkAndRenderObject)
{
    ASSERT_NE(load(), nullptr);
    // The parent is declared first and so destroyed last; the attached character does not outlive
    // it.
    TestCharacter parent, c;
    ASSERT_TRUE(parent.buildFromData(data.get(), nullptr, nullptr, true));
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    c.transform().row[3].x = 1.0f;
    // Told with the mover as the source of the change, unlike the teleport in the velocity test,
    // which passes nullptr.
    c.onTransformChanged(c.getMover());
    ASSERT_TRUE(c.attach(&parent, 0.2f, -1, -1, nullptr));
    EXPECT_EQ(c.getParentObject(), &parent);
    EXPECT_TRUE(c.hasFlags(WOF_LINKED));
    EXPECT_EQ(c.getPositionDelta().x, 0.0f);  // attaching counts as a change from outside
    c.detach();
    EXPECT_EQ(c.getParentObject(), nullptr);

    XForm3 spot;
    spot.setIdentity();
    // Links to a fixed place in the world instead of an object, so the flag is set although there
    // is no parent.
    c.linkToPosition(spot, 0.1f);
    EXPECT_EQ(c.getParentObject(), nullptr);
    EXPECT_TRUE(c.hasFlags(WOF_LINKED));
    // Nothing below without the ground cast.
    EXPECT_EQ(c.getGroundHeight(), -10000.0f);

    // The render object is made once, on demand, and takes the groups.
    EXPECT_EQ(c.getRenderObject(), nullptr);
    EXPECT_TRUE(c.createRenderObject());
    ROCharacter* node = c.getRenderObject();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(&node->getCharacter(), &c);
    EXPECT_EQ(node->flags & 0x1u, 0x1u);
    EXPECT_EQ(node->getLastSkinFrame(), -1);
    // Given after the render object was made, so the mask has to be passed on to the existing
    // node; a second node would fail the next check.
    c.setGroupOverloadMask(0x30);
    EXPECT_EQ(c.getRenderObject(), node);
    EXPECT_EQ(node->overloadGroups & 0x30u, 0x30u);
    // Without a script instance nothing is bound: callbacks are skipped.
    EXPECT_EQ(c.getScriptBinding(), nullptr);
    EXPECT_EQ(c.getCallbackIndex(kChCbProcess), -1);
    EXPECT_EQ(c.callScript(10, {}), 0);
}

TEST_F(CharacterBaseTest, TheSkinFollowsThePoseAndTheScale)
{
    writer.renderContentId = kSkinId;
    ASSERT_NE(load(), nullptr);
    ASSERT_NE(data->getRenderContent(), nullptr);
    TestCharacter c;
    // Scale set before the build, because the build already computes the bounds once. Scaled by 2,
    // the centre z becomes 2 and the radius 1.
    c.setMasterScale(2.0f);
    c.setMasterSpeed(0.5f);
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    auto* skin = dynamic_cast<FakeSkin*>(c.getSkin());
    ASSERT_NE(skin, nullptr);
    // The skin instance reads the character's node pose, which reads its pose tree.
    EXPECT_EQ(skin->pose, &c.getNodePose());
    EXPECT_EQ(c.getNodePose().tree(), data->getNodeTree());
    EXPECT_EQ(c.getNodePose().getScale(), 2.0f);
    EXPECT_EQ(c.getNodePose().findNodeMatrix(1), &c.getPoseTree()->getNodeMatrices()[1]);
    // Bounds: the skin's sphere (0, 0, 1) r 0.5 times the scale.
    EXPECT_EQ(skin->boundUpdates, 1);
    EXPECT_FLOAT_EQ(c.getBoundsCentre().z, 2.0f);
    EXPECT_FLOAT_EQ(c.getBoundsRadius(), 1.0f);

    c.process();
    EXPECT_EQ(skin->simulations, 1);
    // The simulation runs on the character's own time, the step of 1/60 times the master speed
    // 0.5.
    EXPECT_FLOAT_EQ(skin->lastTime, 0.5f / 60.0f);
    EXPECT_EQ(skin->lastScale, 2.0f);
    EXPECT_EQ(skin->lastWorld, &c.getTransform());
    EXPECT_EQ(skin->boundUpdates, 2);
    // The render object's pre-draw updates the skin once per frame stamp.
    ASSERT_TRUE(c.createRenderObject());
    // Both pre-draws carry the same stamp, as when two views draw one frame, so the skin is
    // prepared for the first and not again for the second.
    c.getRenderObject()->lastFrame = 7;
    c.getRenderObject()->preDraw();
    c.getRenderObject()->preDraw();
    EXPECT_EQ(skin->prepares, 1);
}

TEST_F(CharacterBaseTest, BoneQueriesCoverTheSkeletonAndTheExtraBones)
{
    W::ExtraBone hand;
    hand.name = "Hand";
    hand.parent = 1;  // Pelvis, posed at (0, 0.5, 1)
    // Entry 14 of the sixteen is the z of the translation row, which puts the hand at (0, 0.5,
    // 1.5), half a unit above the pelvis.
    hand.transform[14] = 0.5f;
    writer.addExtraBone(hand);
    W::Sphere s;
    s.centre[0] = 0.1f;
    s.radius = 0.5f;
    // Extra bones are numbered after the skeleton's three nodes, so the first of them is 3 and the
    // node count becomes 4.
    s.bone = 3;  // the extra bone
    writer.addSphere(s);
    ASSERT_NE(load(), nullptr);
    TestCharacter c;
    c.setMasterScale(2.0f);
    XForm3 at;
    at.setIdentity();
    at.row[3].set(5, 0, 0);
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, &at, true));
    EXPECT_EQ(c.getNodeCount(), 4);
    const std::pair<const char*, int> names[] = {{"Pelvis", 1}, {"hand", 3}, {"Nobody", -1}, {nullptr, -1}};
    for (const auto& [name, index] : names)
        EXPECT_EQ(c.findNode(name), index) << (name ? name : "null");

    struct Row {
        int index;
        Point3 world;
    };
    // Translations times 2, then through the transform; the extra bone over its parent.
    const Row rows[] = {{1, Point3(5, 1, 2)}, {3, Point3(5, 1, 3)}, {9, Point3(5, 0, 0)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        XForm3 m;
        EXPECT_EQ(c.getNodeWorldTransform(row.index, m), 2.0f);
        EXPECT_FLOAT_EQ(m.row[3].x, row.world.x);
        EXPECT_FLOAT_EQ(m.row[3].y, row.world.y);
        EXPECT_FLOAT_EQ(m.row[3].z, row.world.z);
        c.getNodeLocalTransform(row.index, m);
        EXPECT_FLOAT_EQ(m.row[3].x, row.world.x - 5.0f);
    }
    // The target point: the scaled offset on the target bone, or on the position for -1.
    c.setTargetOffset(Point3(0, 0, 0.25f));
    Point3 target;
    c.getCentre(target);
    EXPECT_FLOAT_EQ(target.z, 0.5f);  // bone 0, the root, at the origin
    c.setTargetNode(1);
    c.getCentre(target);
    EXPECT_FLOAT_EQ(target.y, 1.0f);
    EXPECT_FLOAT_EQ(target.z, 2.5f);
    c.setTargetNode(-1);
    c.transform().row[3].z = 4.0f;
    c.getCentre(target);
    EXPECT_FLOAT_EQ(target.y, 0.0f);
    EXPECT_FLOAT_EQ(target.z, 4.5f);
    // Puts the character back on the ground level that the sphere check below assumes; its z of 3
    // would otherwise be 7.
    c.transform().row[3].z = 0.0f;
    // A sphere on the extra bone: (0.1, 0.5, 1.5) times 2 through the transform.
    c.process();
    EXPECT_FLOAT_EQ(c.getSpheres()[0].x, 5.2f);
    EXPECT_FLOAT_EQ(c.getSpheres()[0].y, 1.0f);
    EXPECT_FLOAT_EQ(c.getSpheres()[0].z, 3.0f);
}

TEST_F(CharacterBaseTest, PostInitAndPlayerIndexReachEveryController)
{
    writer.addController({"Pad", "RecController", ""});
    writer.addController({"Bot", "RecAIController", ""});
    ASSERT_NE(load(), nullptr);
    TestCharacter c;
    ASSERT_TRUE(c.buildFromData(data.get(), nullptr, nullptr, true));
    log().clear();
    c.postInit();
    c.setPlayerIndex(1);
    // Both calls reach the inactive controller as well as the active one, in sorted order and not
    // in the order they were added.
    const std::vector<std::string> expected = {"postInit Bot", "postInit Pad", "pad Bot 1", "pad Pad 1"};
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(c.getPlayerIndex(), 1);
    EXPECT_EQ(world.getPortObject(1), &c);
    c.setPlayerIndex(-1);
    EXPECT_EQ(world.getPortObject(1), nullptr);  // -1: the character leaves its port
}
