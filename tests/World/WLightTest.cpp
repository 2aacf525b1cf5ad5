// World lights: the light of the renderer's light manager follows its object's position
// and unit Y axis, edited only past the thresholds, and is deleted by the manager's update
// after its object goes.
#include "World/WLight.h"

#include "graphics/LightMgr.h"
#include "graphics/ManagedLight.h"
#include "tests/World/SceneryWorld.h"

#include <gtest/gtest.h>

namespace worldtest {
namespace {

class WLightTest : public SceneryTest {
protected:
    // A light in the world at the identity whose first edit the manager has taken.
    WLight* placedLight()
    {
        WLight* light = make<WLight>();
        if (!light || !light->getLight())
            return nullptr;
        renderer.lightMgr().update();
        EXPECT_FALSE(renderer.lightMgr().hasPendingChanges());
        return light;
    }
};

TEST_F(WLightTest, TheLightSitsAtItsObjectAndShinesAlongItsUnitYAxis)
{
    WLight* light = placedLight();
    ASSERT_NE(light, nullptr);
    light->setTransform(pose(0, 90.0f, 2.0f, Point3(1.0f, 2.0f, 3.0f)));
    const LightDesc& desc = light->getLight()->desc;
    EXPECT_FLOAT_EQ(desc.position.x, 1.0f);
    EXPECT_FLOAT_EQ(desc.position.y, 2.0f);
    EXPECT_FLOAT_EQ(desc.position.z, 3.0f);
    // Y turned 90 degrees about X is +-Z, of unit length despite the scale of 2.
    EXPECT_NEAR(desc.direction.length(), 1.0f, 1e-3f);
    EXPECT_NEAR(std::abs(desc.direction.z), 1.0f, 1e-3f);
    EXPECT_TRUE(renderer.lightMgr().hasPendingChanges());
}

TEST_F(WLightTest, EditedOnlyPastTheDistanceAndAngleThresholds)
{
    struct Case {
        const char* what;
        XForm3 transform;
        bool edited;
    };
    const Case cases[] = {
        {"turned about Y", pose(1, 40.0f), false},
        {"3 degrees about X (0.99862951)", pose(0, 3.0f), true},
        {"2 degrees about X (0.999390841)", pose(0, 2.0f), false},
        {"moved 0.0005 (2.5e-07)", pose(1, 0.0f, 1.0f, Point3(0.0005f, 0.0f, 0.0f)), false},
        {"moved 0.002", pose(1, 0.0f, 1.0f, Point3(0.002f, 0.0f, 0.0f)), true},
        {"scaled 2 and turned 3 degrees about X", pose(0, 3.0f, 2.0f), true},
        {"scaled 0.5 and turned about Y", pose(1, 25.0f, 0.5f), false},
        {"scaled 2 and turned 2 degrees about X", pose(0, 2.0f, 2.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WLight* light = placedLight();
        ASSERT_NE(light, nullptr);
        light->setTransform(c.transform);
        EXPECT_EQ(renderer.lightMgr().hasPendingChanges(), c.edited);
        world.removeObject(light);
        gTypedObjectPool.free(light);
        renderer.lightMgr().update();
    }
}

TEST_F(WLightTest, ATransformOutsideTheWorldWaitsForTheAddition)
{
    auto* light = static_cast<WLight*>(gTypedObjectPool.allocate(&WLight::sClass));
    ASSERT_NE(light, nullptr);
    ManagedLight* managed = nullptr;
    {
        // init adds it; take it out again to move it unseen.
        light->init(nullptr);
        managed = light->getLight();
        ASSERT_NE(managed, nullptr);
        world.removeObject(light);
        renderer.lightMgr().update();
    }
    light->setTransform(pose(1, 0.0f, 1.0f, Point3(4.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(renderer.lightMgr().hasPendingChanges());
    world.addObject(light);
    EXPECT_TRUE(renderer.lightMgr().hasPendingChanges());
    EXPECT_FLOAT_EQ(managed->desc.position.x, 4.0f);
}

TEST_F(WLightTest, DestroyedItsLightGoesAtTheManagersNextUpdate)
{
    WLight* light = placedLight();
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(renderer.lightMgr().hasLiveLights());
    world.removeObject(light);
    gTypedObjectPool.free(light);
    EXPECT_FALSE(renderer.lightMgr().hasLiveLights());
    EXPECT_FALSE(renderer.lightMgr().pendingLights().isEmpty());
    renderer.lightMgr().update();
    EXPECT_TRUE(renderer.lightMgr().pendingLights().isEmpty());
    EXPECT_TRUE(renderer.lightMgr().activeLights().isEmpty());
}

TEST_F(WLightTest, ProcessGivesTheMoversResultOrLeavesTheActiveListWithoutChildren)
{
    WLight* light = placedLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->process(), kProcessDeactivate);
}

} // namespace
} // namespace worldtest
