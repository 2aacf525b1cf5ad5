// The follow camera: riding on the object's position with the world's axes, or on a node
// facing along its -Z (with the roll the cross product with world X gives, and world Y
// where that product vanishes), and which object it follows across activations.
#include "GameCameraFixture.h"

#include "World/TypedObjectPool.h"
#include "game/FollowPlayerCamMode.h"
#include "graphics/GrView.h"

#include <cmath>

namespace gametest {
namespace {

::testing::AssertionResult near3(const Point3& p, float x, float y, float z, float tolerance = 1e-5f)
{
    if (std::fabs(p.x - x) <= tolerance && std::fabs(p.y - y) <= tolerance && std::fabs(p.z - z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ", " << p.z << ") is not (" << x << ", " << y
                                         << ", " << z << ")";
}

class FollowPlayerCamModeTest : public GameCameraTest {
protected:
    void SetUp() override
    {
        GameCameraTest::SetUp();
        camera.init();
    }
    CamFrame update()
    {
        CamFrame out;
        out.clear();
        mode.update(kCamStep, controller(), camera.getView(), out);
        return out;
    }
    CamHero* other()
    {
        auto* object = static_cast<CamHero*>(gTypedObjectPool.allocate(&CamHero::sClass));
        EXPECT_NE(object, nullptr);
        return object;
    }

    FollowPlayerCamMode& mode = gFollowPlayerCamMode;
};

TEST_F(FollowPlayerCamModeTest, WithoutANodeTheCameraMovesWithTheObjectAndKeepsTheWorldsAxes)
{
    mode.offset.set(0.0f, 0.0f, 1.0f);
    mode.activate(controller());
    placeHero(Point3(3.0f, 0.0f, 0.0f));
    const CamFrame out = update();
    EXPECT_TRUE(near3(out.transform.row[3], 3.0f, 0.0f, 1.0f));
    EXPECT_TRUE(out.transform.isIdentity());
    EXPECT_FLOAT_EQ(out.fieldOfView, controller()->getCameraFrame().fieldOfView);
}

TEST_F(FollowPlayerCamModeTest, OnANodeTheCameraLooksAlongTheNodesNegativeZ)
{
    const struct {
        Point3 nodeZ;
        Point3 x, y, z;
    } cases[] = {
        {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},
        // Forward along world X: world Y takes the place of the vanished cross product.
        {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    };
    mode.nodeIndex = 0;
    mode.offset.set(0.0f, 0.0f, 0.5f);
    mode.activate(controller());
    for (const auto& c : cases) {
        XForm3 node;
        node.setIdentity();
        node.row[2] = c.nodeZ;
        node.row[3].set(1.0f, 2.0f, 3.0f);
        hero->node = node;
        const CamFrame out = update();
        EXPECT_TRUE(near3(out.transform.row[0], c.x.x, c.x.y, c.x.z));
        EXPECT_TRUE(near3(out.transform.row[1], c.y.x, c.y.y, c.y.z));
        EXPECT_TRUE(near3(out.transform.row[2], c.z.x, c.z.y, c.z.z));
        EXPECT_TRUE(near3(out.transform.row[3], 1.0f, 2.0f, 3.5f));
        // Orthonormal and right-handed.
        const Point3 z = cross(out.transform.row[0], out.transform.row[1]);
        EXPECT_TRUE(near3(z, out.transform.row[2].x, out.transform.row[2].y, out.transform.row[2].z));
    }
}

TEST_F(FollowPlayerCamModeTest, TheFollowedObjectIsTheScriptsUntilDeactivationThenThePlayerAgain)
{
    CamHero* ship = other();
    XForm3 at;
    at.setIdentity();
    at.row[3].set(10.0f, 0.0f, 0.0f);
    ship->setTransform(at);

    mode.setFollowObject(ship);
    mode.activate(controller());
    EXPECT_EQ(mode.getFollowObject(), ship);
    EXPECT_TRUE(near3(update().transform.row[3], 10.0f, 0.0f, 0.0f));
    mode.deactivate();
    EXPECT_EQ(mode.getFollowObject(), nullptr);
    mode.activate(controller());
    EXPECT_EQ(mode.getFollowObject(), hero);

    // A null object set by a script: the player.
    mode.deactivate();
    mode.setFollowObject(nullptr);
    mode.activate(controller());
    EXPECT_EQ(mode.getFollowObject(), hero);

    // A freed object is stale: the activation frame stays, and the next activation takes
    // the player.
    mode.deactivate();
    mode.setFollowObject(ship);
    mode.activate(controller());
    ship->kill();
    const CamFrame out = update();
    EXPECT_TRUE(near3(out.transform.row[3], 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(out.transform.isIdentity());
    mode.activate(controller());
    EXPECT_EQ(mode.getFollowObject(), hero);
}

} // namespace
} // namespace gametest
