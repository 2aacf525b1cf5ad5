// The sky: it follows the camera's position and keeps its orientation, stays active, joins
// "rg_Sky", and draws without depth writes or fog, blending under a translucent multiply;
// a shape with a node tree gets a pose of its own and plays the animation it is given.
#include "World/WSky.h"

#include "AnimFixture.h"
#include "World/ActorAnimController.h"
#include "graphics/GrRenderState.h"
#include "graphics/dx9/DX9Device.h"
#include "World/FollowCamMover.h"
#include "World/WorldStepInput.h"
#include "tests/World/DeviceRig.h"
#include "tests/World/SceneryWorld.h"
#include "tests/graphics/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace worldtest {
namespace {

// A content that notes the device's state flags at each draw.
class StateContent : public contenttest::TestContent {
public:
    void draw(ContentDrawCursor*) override { flags.push_back(gDX9Device.currentStateFlags()); }
    void drawOverride(ContentDrawCursor* cursor) override { draw(cursor); }
    std::vector<uint32_t> flags;
};

// A shape of the rig's tree: it asks for an instance of its own and notes the requests and
// the pose bound to it; the instance it gives is itself.
class TreeContent : public StateContent {
public:
    explicit TreeContent(NodeTree* tree) : tree_(tree) {}
    NodeTree* getNodeTree() override { return tree_; }
    uint32_t getInstanceFlags() override { return kOwnPose; }
    void createInstance(uint32_t request, ResourceRef& out) override
    {
        requests.push_back(request);
        out.set(this);
    }
    void bindPose(NodePose* const* poses, uint32_t count) override { pose = count ? poses[0] : nullptr; }

    std::vector<uint32_t> requests;
    NodePose* pose = nullptr;

private:
    NodeTree* tree_;
};

bool sameXForm(const XForm3& a, const XForm3& b)
{
    for (int r = 0; r < 4; ++r)
        if (a.row[r].x != b.row[r].x || a.row[r].y != b.row[r].y || a.row[r].z != b.row[r].z)
            return false;
    return true;
}

int channelsOf(const CharXFormTreeInst& inst)
{
    int n = 0;
    for (const AnimChannel* c = inst.getFirstChannel(); c; c = c->next)
        ++n;
    return n;
}

// A world whose step block a test writes.
class SkyTest : public SceneryTest {
protected:
    void SetUp() override
    {
        SceneryTest::SetUp();
        device.start();
        shape.setBounds(Point3(), 500.0f);
        shape.groups.memberGroups = 2;
        shape.groups.exclusionTestGroups = 0;
    }
    void TearDown() override
    {
        SceneryTest::TearDown();
        device.stop();
    }
    // One step of 1/60 s with a view record at the position, or none.
    void stepWith(const Point3* camera)
    {
        WorldStepInput input{};
        input.stepTime = 1.0f / 60.0f;
        if (camera) {
            input.viewCount = 1;
            input.views[0].camera.setIdentity();
            input.views[0].camera.row[3] = *camera;
        }
        world.step(input);
    }

    DeviceRig device;
    StateContent shape;
};

TEST_F(SkyTest, TheSkyFollowsTheCameraKeepingItsTurnAndStaysActive)
{
    WSky* sky = make<WSky>();
    ASSERT_NE(sky, nullptr);
    EXPECT_TRUE(sky->hasFlags(WOF_NO_SECTORS));
    sky->setTransform(pose(2, 30.0f));
    const XForm3 turned = sky->getTransform();
    sky->setShape(&shape);
    EXPECT_TRUE(sky->hasFlags(WOF_RENDERABLE));
    EXPECT_EQ(sky->renderObject().overloadGroups & 0x40u, 0x40u);
    auto* mover = dynamic_cast<FollowCamMover*>(sky->getLinkData());
    ASSERT_NE(mover, nullptr);
    EXPECT_FALSE(mover->followsRotation());
    EXPECT_TRUE(mover->followsPosition());

    const Point3 camera(5.0f, 6.0f, 7.0f);
    EXPECT_EQ(sky->process(), kProcessStay);
    stepWith(&camera);
    EXPECT_FLOAT_EQ(sky->getPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(sky->getPosition().y, 6.0f);
    EXPECT_FLOAT_EQ(sky->getPosition().z, 7.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(sky->getTransform().row[i].x, turned.row[i].x);
    EXPECT_TRUE(sky->hasFlags(WOF_ACTIVE));
    // No view record: it stays where it is.
    stepWith(nullptr);
    EXPECT_FLOAT_EQ(sky->getPosition().x, 5.0f);
    EXPECT_TRUE(sky->hasFlags(WOF_ACTIVE));
    // A second shape keeps the mover.
    sky->setShape(&shape);
    EXPECT_EQ(sky->getLinkData(), mover);
    sky->setShape(nullptr);
    EXPECT_FALSE(sky->hasFlags(WOF_RENDERABLE));
}

TEST_F(SkyTest, WithoutAPoolSlotForItsMoverTheSkyStaysUnmoved)
{
    WSky* sky = make<WSky>();
    ASSERT_NE(sky, nullptr);
    std::vector<TypedObject*> taken;
    while (TypedObject* m = gTypedObjectPool.allocate(&FollowCamMover::sClass))
        taken.push_back(m);
    sky->setShape(&shape);
    EXPECT_EQ(sky->getLinkData(), nullptr);
    const Point3 camera(5.0f, 6.0f, 7.0f);
    stepWith(&camera);
    EXPECT_FLOAT_EQ(sky->getPosition().x, 0.0f);
    EXPECT_EQ(sky->renderObject().overloadGroups & 0x40u, 0x40u);
    for (TypedObject* m : taken)
        gTypedObjectPool.free(m);
}

TEST_F(SkyTest, DrawnWithoutDepthWritesOrFogAndBlendedWhenTranslucent)
{
    WSky* sky = make<WSky>();
    ASSERT_NE(sky, nullptr);
    sky->setShape(&shape);
    ROSky& node = sky->renderObject();
    const WorldRenderPass pass;
    const size_t depth = gDX9Device.renderStateDepth();
    node.draw(pass);
    node.setColorMultiply(Color(1.0f, 1.0f, 1.0f, 0.5f));
    node.draw(pass);
    node.setColorMultiply(Color(0.5f, 0.5f, 0.5f, 1.0f));
    node.draw(pass);
    node.drawShadowCaster();
    EXPECT_EQ(gDX9Device.renderStateDepth(), depth);
    ASSERT_EQ(shape.flags.size(), 4u);
    for (uint32_t f : shape.flags) {
        EXPECT_TRUE(f & GrRenderState::ZWriteDisable);
        EXPECT_FALSE(f & GrRenderState::kFogFlags);
    }
    EXPECT_FALSE(shape.flags[0] & GrRenderState::AlphaBlend);
    EXPECT_TRUE(shape.flags[1] & GrRenderState::AlphaBlend);
    EXPECT_FALSE(shape.flags[2] & GrRenderState::AlphaBlend);
    EXPECT_TRUE(shape.flags[3] & GrRenderState::ZCompAlways);
}

TEST_F(SkyTest, ATreeShapeGetsAPoseOfItsOwnAndNoCollisionInfo)
{
    animfixture::AnimRig rig;
    TreeContent tree(rig.tree.get());
    tree.setBounds(Point3(), 500.0f);
    WSky* sky = make<WSky>();
    ASSERT_NE(sky, nullptr);
    sky->setTransform(pose(2, 30.0f, 1.0f, Point3(1.0f, 2.0f, 3.0f)));
    sky->setShape(&tree);
    EXPECT_TRUE(sky->hasFlags(WOF_HAS_NODES | WOF_RENDERABLE));
    // The node tree's instance only: no other instancing.
    ASSERT_EQ(tree.requests.size(), 1u);
    EXPECT_EQ(tree.requests[0], uint32_t(RenderContent::kOwnPose));
    ASSERT_NE(sky->getPose(), nullptr);
    EXPECT_EQ(tree.pose, sky->getPose());
    ASSERT_NE(sky->getAnimController(), nullptr);
    EXPECT_EQ(sky->getCollisionInfo(), nullptr);
    EXPECT_EQ(sky->getBoundsRadius(), 500.0f);
    EXPECT_EQ(sky->renderObject().overloadGroups & 0x40u, 0x40u);

    // Node queries as an actor's; a node outside the tree gives the sky's transform.
    EXPECT_EQ(sky->getNodeCount(), animfixture::kNodes);
    EXPECT_EQ(sky->findNode("Tip"), 2);
    EXPECT_EQ(sky->findNode("None"), -1);
    XForm3 local, world, expected;
    EXPECT_EQ(sky->getNodeLocalTransform(2, local), 1.0f);
    EXPECT_TRUE(sameXForm(local, sky->getTreeInst()->getNodeMatrices()[2]));
    EXPECT_EQ(sky->getNodeWorldTransform(2, world), 1.0f);
    mulXForm3(local, sky->getTransform(), expected);
    EXPECT_TRUE(sameXForm(world, expected));
    for (const int node : {-1, animfixture::kNodes, 1 << 30}) {
        sky->getNodeWorldTransform(node, world);
        EXPECT_TRUE(sameXForm(world, sky->getTransform())) << node;
        sky->getNodeLocalTransform(node, local);
        EXPECT_TRUE(sameXForm(local, sky->getTransform())) << node;
    }

    // Its own instance passed back is held across the swap; the animation state is new.
    sky->setShape(sky->getShape());
    EXPECT_EQ(sky->getShape(), &tree);
    EXPECT_TRUE(sky->hasFlags(WOF_HAS_NODES));
    EXPECT_NE(sky->getAnimController(), nullptr);

    // A shape without a tree is shared and drops the animation state.
    sky->setShape(&shape);
    EXPECT_EQ(sky->getShape(), &shape);
    EXPECT_FALSE(sky->hasFlags(WOF_HAS_NODES));
    EXPECT_EQ(sky->getAnimController(), nullptr);
    EXPECT_EQ(sky->getNodeCount(), 0);
    EXPECT_EQ(sky->findNode("Tip"), -1);
    sky->getNodeWorldTransform(0, world);
    EXPECT_TRUE(sameXForm(world, sky->getTransform()));
    sky->setShape(nullptr);
    EXPECT_FALSE(sky->hasFlags(WOF_RENDERABLE | WOF_HAS_NODES));
}

TEST_F(SkyTest, SetAnimPlaysLoopingOnLayerZeroAndReplacesTheLastOne)
{
    animfixture::AnimRig rig;
    TreeContent tree(rig.tree.get());
    tree.setBounds(Point3(), 500.0f);
    WSky* sky = make<WSky>();
    ASSERT_NE(sky, nullptr);
    // Without a tree: nothing to play on.
    sky->setShape(&shape);
    sky->setAnim(rig.anim(2.0f));
    EXPECT_EQ(sky->getAnimController(), nullptr);

    sky->setShape(&tree);
    const XForm3 bind = sky->getTreeInst()->getNodeMatrices()[0];
    sky->setAnim(rig.anim(2.0f));
    ActorAnimController* controller = sky->getAnimController();
    ASSERT_NE(controller, nullptr);
    AnimInst* playing = controller->getLayerSequence(0);
    ASSERT_NE(playing, nullptr);
    EXPECT_TRUE(playing->loop);
    // Steps of the world move it: 60 at 1/60 s reach the middle of the 2 s turn of 1.5.
    for (int i = 0; i < 60; ++i)
        stepWith(nullptr);
    EXPECT_NEAR(playing->time, 1.0f, 1e-5f);
    XForm3 turned;
    animfixture::about(Point3(0, 0, 1), 0.75f).toXForm3(turned);
    XForm3 node0;
    sky->getNodeLocalTransform(0, node0);
    EXPECT_NEAR(node0.row[0].x, turned.row[0].x, 2e-3f);
    EXPECT_NEAR(node0.row[0].y, turned.row[0].y, 2e-3f);
    EXPECT_NE(node0.row[0].y, bind.row[0].y);
    EXPECT_TRUE(sky->hasFlags(WOF_ACTIVE));

    // A second animation takes the first one's place.
    sky->setAnim(rig.anim(1.0f));
    EXPECT_NE(controller->getLayerSequence(0), nullptr);
    EXPECT_EQ(controller->getLayerCount(), 1);
    EXPECT_EQ(channelsOf(*sky->getTreeInst()), 1);
    sky->setAnim(nullptr);
    EXPECT_EQ(controller->getLayerSequence(0), nullptr);
    EXPECT_EQ(channelsOf(*sky->getTreeInst()), 0);
}

} // namespace
} // namespace worldtest
