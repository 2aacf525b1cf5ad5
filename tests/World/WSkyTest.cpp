// The sky: it follows the camera's position and keeps its orientation, stays active, joins
// "rg_Sky", and draws without depth writes or fog, blending under a translucent multiply.
#include "World/WSky.h"

#include "graphics/GrRenderState.h"
#include "graphics/dx9/DX9Device.h"
#include "World/FollowCamMover.h"
#include "World/WorldStepInput.h"
#include "tests/World/SceneryWorld.h"
#include "tests/graphics/ContentTestSupport.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace worldtest {
namespace {

class DeviceRig : public dx9test::DeviceTest {
public:
    void TestBody() override {}
    void start()
    {
        DeviceTest::SetUp();
        open();
    }
    void stop() { DeviceTest::TearDown(); }
};

// A content that notes the device's state flags at each draw.
class StateContent : public contenttest::TestContent {
public:
    void draw(ContentDrawCursor*) override { flags.push_back(gDX9Device.currentStateFlags()); }
    void drawOverride(ContentDrawCursor* cursor) override { draw(cursor); }
    std::vector<uint32_t> flags;
};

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
    // One step with a view record at the position, or none.
    void stepWith(const Point3* camera)
    {
        WorldStepInput input{};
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

} // namespace
} // namespace worldtest
