// An actor through real files on the device: a bundle whose level holds a "WActor" template
// of a script class below "Actor" ("onInit" and "process" counting in globals), with an
// animated shape (a red quad hung on node 1 of a two-node tree) and a looping 2.0 s
// animation that turns node 1 about z. Played, given the shape and the animation, stepped
// 60 times at 1/60, then drawn by the world renderer with a colour multiply of half alpha.
#include "DeviceLevelWorld.h"
#include "LookAtCameraMgr.h"

#include "Framework/ResourceManager.h"
#include "graphics/GrRenderState.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/RenderContent.h"
#include "World/ActorAnimController.h"
#include "World/AnimInst.h"
#include "World/WActor.h"
#include "World/WorldNameTable.h"
#include "World/WorldRenderer.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/ShapeImageWriter.h"


namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 0x8500;
constexpr uint32_t kConfigId = 0x8501;
constexpr uint32_t kMaterialId = 0x8502;
constexpr uint32_t kMeshId = 0x8503;
constexpr uint32_t kShapeId = 0x8504;
constexpr uint32_t kTreeId = 0x8505;
constexpr uint32_t kAnimId = 0x8506;

class WActorLevel : public DeviceLevelWorld {
protected:
    void SetUp() override
    {
        DeviceLevelWorld::SetUp();
        useRenderGroups();
    }
    // The shape: a red quad at z 0.5 (drawn from both sides) on node "Arm" of the tree
    // Root -> Arm; the animation turns Arm about z from 0 to 1 radian over 2.0 s.
    void addAnimatedShape()
    {
        bundle.addType("StdMaterial", 6);
        bundle.addType("Mesh", 4100);
        bundle.addType("Shape", 4100);
        bundle.addType("NodeTree", 4097);
        bundle.addType("NodeTreeAnim", NodeTreeAnim::kVersion);
        testsupport::StdMaterialSpec material;
        material.renderGroups = 0x2;
        material.diffuse[1] = material.diffuse[2] = 0.0f;
        material.renderState.flags = GrRenderState::CullNone;
        material.renderState.flagMask = GrRenderState::kCullFlags;
        bundle.addResource(kMaterialId, "StdMaterial", testsupport::stdMaterialImage(material));
        bundle.addResource(kMeshId, "Mesh", testsupport::meshImage(testsupport::quadMeshSpec(kMaterialId)));
        bundle.addDependency(kMeshId, kMaterialId);

        testsupport::NodeTreeWriter tree;
        tree.addNode("Root", -1);
        tree.addNode("Arm", 0, Quat(), Point3(0.25f, 0.0f, 0.0f));
        bundle.addResource(kTreeId, "NodeTree", tree.build());

        testsupport::KeyedAnimWriter anim;
        anim.treeId = kTreeId;
        anim.length = 2.0f;
        anim.flags = {0, 0};
        testsupport::KeyedAnimWriter::RotationChannel turn;
        turn.node = 1;
        Quat start, end;
        start.setAxisAngle(Point3(0, 0, 1), 0.0f);
        end.setAxisAngle(Point3(0, 0, 1), 1.0f);
        turn.keys = {{0, start, std::nullopt}, {anim.endTime(), end, std::nullopt}};
        anim.rotations = {turn};
        anim.setChannelFlags();
        bundle.addResource(kAnimId, "NodeTreeAnim", anim.build());
        bundle.addDependency(kAnimId, kTreeId);

        testsupport::ShapeImageSpec shape;
        shape.nodeTreeId = kTreeId;
        shape.parts = {{1, kMeshId}};
        shape.radius = 2.0f;
        bundle.addResource(kShapeId, "Shape", testsupport::shapeImage(shape));
        bundle.addDependency(kShapeId, kMeshId);
        bundle.addDependency(kShapeId, kTreeId);
    }

    DownCameraMgr cameras;
};

TEST_F(WActorLevel, AnAnimatedActorOfALevelStepsPosesAndDrawsTranslucent)
{
    addAnimatedShape();
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        i.addClassInfo("TestActor", {"level"}, "WActor");
        testsupport::tagProperties(t.addTemplate("TestLevel", "Level1").addInt("setRenderConfig", int32_t(kConfigId)));
        t.addTemplate("TestActor", "Hero");
    }));
    Writer passes;
    // The first pass only prepares; the second draws.
    auto& table = passes.addSet("WorldRenderPasses");
    table.keepOrder = true;
    table.addSet("Pre");
    table.addSet("Scene");
    addBook(kConfigId, passes.build());
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    world.setStepTime(1.0f / 60.0f);

    auto* actor = dynamic_cast<WActor*>(gWorldNameTable.find("Hero"));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(global("gAInit"), 1);
    ResourceRef shape, animation;
    ASSERT_TRUE(gResourceManager.getResource(kShapeId, shape));
    ASSERT_TRUE(gResourceManager.getResource(kAnimId, animation));
    actor->setContent(asRenderContent(shape));
    ASSERT_TRUE(actor->hasFlags(WOF_HAS_NODES | WOF_RENDERABLE));
    EXPECT_NE(actor->getShape(), shape.get());  // the actor's own instance
    EXPECT_EQ(actor->findNode("Arm"), 1);
    ASSERT_NE(actor->getAnimController(), nullptr);
    AnimInst* playing = actor->getAnimController()->setAnim(animation.get(), 0, true, 1.0f);
    ASSERT_NE(playing, nullptr);

    const int processedBefore = global("gAProc");
    for (int i = 0; i < 60; ++i)
        package.step(world.getStepTime());
    EXPECT_EQ(global("gAInit"), 1);
    EXPECT_EQ(global("gAProc") - processedBefore, 60);
    ASSERT_EQ(actor->getAnimController()->getLayerSequence(0), playing);
    EXPECT_EQ(playing->time, 0.999999702f);
    EXPECT_EQ(playing->getPosition(), 0.499999851f);

    // Node 1 stands as the animation samples it at that phase, on its bind position.
    const auto* anim = dynamic_cast<const NodeTreeAnim*>(animation.get());
    ASSERT_NE(anim, nullptr);
    Quat sampled;
    anim->sampleRotation(1, sampled, playing->getPosition());
    XForm3 expected;
    sampled.toXForm3(expected);
    XForm3 posed;
    EXPECT_EQ(actor->getNodeLocalTransform(1, posed), 1.0f);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(posed.row[r].x, expected.row[r].x, 1e-5f) << r;
        EXPECT_NEAR(posed.row[r].y, expected.row[r].y, 1e-5f) << r;
        EXPECT_NEAR(posed.row[r].z, expected.row[r].z, 1e-5f) << r;
    }
    EXPECT_FLOAT_EQ(posed.row[3].x, 0.25f);
    EXPECT_FLOAT_EQ(posed.row[3].y, 0.0f);
    EXPECT_GT(expected.row[0].y, 0.4f);  // turned by about half a radian

    // Half alpha over black: the red quad comes out at half intensity.
    actor->getRenderObject().setColorMultiply(Color(1.0f, 1.0f, 1.0f, 0.5f));
    package.update(0.0f);  // the renderer takes the last step's view, no step runs
    render();
    EXPECT_EQ(playing->time, 0.999999702f);
    ASSERT_EQ(actor->getRenderNode(), &actor->getRenderObject());
    const uint32_t centre = pixelAt(Point3(0.25f, 0.0f, 0.5f));
    const uint32_t red = centre >> 16;
    EXPECT_TRUE(red == 127 || red == 128) << std::hex << centre;
    EXPECT_EQ(centre & 0xFFFF, 0u) << std::hex << centre;
    EXPECT_EQ(device.backBufferPixel(0, 0) & 0xFFFFFF, 0u);

    package.stopPlay();
    EXPECT_EQ(gWorldRenderer->nodes().first, nullptr);
    package.leaveWorld();
}

} // namespace
} // namespace worldtest
