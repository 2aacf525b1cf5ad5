// Flying: gravity with and without drag, and the maximum elevation over the ground.
#include "character/ChAirborneMode.h"
#include "tests/character/MoverModeFixture.h"

using namespace movertest;

namespace {

class ChAirborneModeTest : public MoverModeTest {
protected:
    // Puts the character's mover into flying, whatever mode it was built in, so each test starts
    // with gravity acting.
    ChMover& airborne(CharacterBase& c)
    {
        ChMover& mover = *c.getMover();
        mover.setMode(mover.getAirborneMode());
        return mover;
    }
    // Handed to the updates in these tests so that the movement seen comes from velocity, gravity
    // and the elevation limit alone.
    static XForm3 identity() { return placedAt(Point3()); }
};

} // namespace

TEST_F(ChAirborneModeTest, DragGivesATerminalSpeedAndNoDragNone)
{
    CharacterBase& c = build(0.5f, 2.0f, Point3(0, 0, 100));
    ChMover& mover = airborne(c);
    ChAirborneMode& mode = *mover.getAirborneMode();
    mode.setDrag(1.0f);
    mover.update(identity());
    // Gravity is added first and drag then scales the sum: 9.8 / 60 = 0.16333, times (1 - 1 / 60)
    // gives 0.16061.
    EXPECT_FLOAT_EQ(mover.getVelocity().z, -0.160611123f);
    for (int step = 2; step <= 60; ++step)
        mover.update(identity());
    EXPECT_FLOAT_EQ(mover.getVelocity().z, -6.12128973f);
    for (int step = 61; step <= 1000; ++step)
        mover.update(identity());
    // The speed settles where one step's drag removes what gravity adds: 0.16061 x 60 = 9.6367.
    EXPECT_NEAR(mover.getVelocity().z, -9.63662434f, 1e-4f);
    const float settled = mover.getVelocity().z;
    mover.update(identity());
    EXPECT_NEAR(mover.getVelocity().z, settled, 1e-5f);
    // Drag 0: v.z falls by gravity x dt every step; the velocity moves the character.
    CharacterBase& d = build(0.5f, 2.0f, Point3(20, 0, 100));
    ChMover& free = airborne(d);
    free.setVelocity(Point3(1, 0, 0));
    for (int step = 1; step <= 60; ++step)
        free.update(identity());
    EXPECT_FLOAT_EQ(free.getVelocity().z, -9.79999828f);
    EXPECT_FLOAT_EQ(free.getVelocity().x, 1.0f);
    EXPECT_NEAR(d.getPosition().x, 21.0f, 1e-4f);
    // A step moves by the speed it began with, so the fall is 9.8 / 3600 x (0 + 1 + ... + 59) =
    // 4.82, just past the bound.
    EXPECT_LT(d.getPosition().z, 100.0f - 4.8f);
}

TEST_F(ChAirborneModeTest, TheMaximumElevationClipsHeightAndRising)
{
    worldtest::SpatialObj* floor = add(WOF_SCENE_COLLIDABLE | WOF_STATIC_GEOMETRY);
    auto* info = floor->giveInfo<worldtest::RayInfo>();
    CharacterBase& c = build(0.5f, 2.0f, Point3(0, 0, 5));
    ChMover& mover = airborne(c);
    ChAirborneMode& mode = *mover.getAirborneMode();
    // The ray starts 1 above the point (the vertical radius): ground at 0.
    info->distance = 6.0f;
    float z = 0.0f;
    EXPECT_FALSE(mode.clipHeight(Point3(0, 0, 5), z));  // no limit
    EXPECT_FLOAT_EQ(mode.getElevation(), 5.0f);
    mode.setMaxElevation(3.0f);
    ASSERT_TRUE(mode.clipHeight(Point3(0, 0, 5), z));
    EXPECT_FLOAT_EQ(z, 3.0f);
    mover.setVelocity(Point3(0, 0, 2));
    mover.update(identity());
    EXPECT_FLOAT_EQ(c.getPosition().z, 3.0f);
    // The clip removes the rise of 2, which leaves one step of gravity, 9.8 / 60.
    EXPECT_FLOAT_EQ(mover.getVelocity().z, -0.163333341f);
    // Below the limit nothing is clipped; falling is never slowed by it.
    info->distance = 4.0f;
    // The 7 is a marker: a call that returns false must leave z alone. The ray starts at 3 + 1
    // with ground 4 below, so an elevation equal to the limit is not clipped.
    z = 7.0f;
    EXPECT_FALSE(mode.clipHeight(Point3(0, 0, 3), z));
    EXPECT_EQ(z, 7.0f);
    // The reported distance does not follow the character, so it is set back to 5 + 1 to match the
    // height written below.
    info->distance = 6.0f;
    mover.setVelocity(Point3(0, 0, -1));
    c.transform().row[3].z = 5.0f;
    c.onTransformChanged(nullptr);
    mover.update(identity());
    // The height is clipped to 3, then the kept speed of -1 moves it by 1 x kDt; this step's
    // gravity only shows in the next move.
    EXPECT_FLOAT_EQ(c.getPosition().z, 3.0f - kDt);
}
