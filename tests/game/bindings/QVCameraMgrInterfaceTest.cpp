// The game's camera script types: the getters' handles on the process-wide modes (also
// before any start of play), method lookup through the base's names, what each handle's
// methods set, handles without a mode, and non-finite arguments that change nothing.
#include "game/bindings/QVCameraMgrInterface.h"

#include "World/WorldObjectInterface.h"
#include "game/FixedCamMode.h"
#include "game/FlashlightCamMode.h"
#include "game/FollowPlayerCamMode.h"
#include "parser/PMethodDescriptor.h"
#include "parser/POperator.h"
#include "tests/World/MethodCalls.h"
#include "tests/game/GameCameraFixture.h"

#include <cmath>
#include <limits>

namespace gametest {
namespace {

using M = QVCameraMgrInterface;
using F = FollowPlayerCamInterface;
using L = FlashlightCamInterface;
using X = FixedCamInterface;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-6f);
    EXPECT_NEAR(p.y, y, 1e-6f);
    EXPECT_NEAR(p.z, z, 1e-6f);
}

// The handles are plain locals in each test, but the modes they point at are shared by the whole
// process, so what a test sets through one handle is visible everywhere.
class QVCameraMgrInterfaceTest : public GameCameraTest {
protected:
    // The getter's result written into the handle.
    template <class Handle>
    Handle& fetch(Handle& handle, int code)
    {
        // Runs the getter by its method code on the manager, with the caller's handle as the place
        // for the result.
        calls.run(manager, code, handle);
        return handle;
    }

    worldtest::MethodCalls calls;
    QVCameraMgrInterface manager;
};

TEST_F(QVCameraMgrInterfaceTest, TheTypesNameTheirGlobalsSizesAndLookUpOwnNamesThenTheBases)
{
    EXPECT_STREQ(gTypeQVCameraMgrInterface.getName(), "QVCameraMgr");
    EXPECT_STREQ(gTypeQVCameraMgrInterface.getGlobalName(), "gQVCameraMgr");
    EXPECT_EQ(gTypeQVCameraMgrInterface.getCompiledSize(), 4);
    EXPECT_EQ(gTypeQVCameraMgrInterface.getBaseType(), &gTypeCameraMgrInterface);
    const struct {
        ParserType* type;
        const char* name;
    } handles[] = {{&gTypeFollowPlayerCamInterface, "FollowPlayerCam"},
                   {&gTypeFlashlightCamInterface, "FlashlightCam"},
                   {&gTypeFixedCamInterface, "FixedCam"}};
    // The handle types have no global name, so scripts get them from the manager's getters. Their
    // compiled size is 8, against 4 for the manager.
    for (const auto& h : handles) {
        EXPECT_STREQ(h.type->getName(), h.name);
        EXPECT_EQ(h.type->getGlobalName(), nullptr);
        EXPECT_EQ(h.type->getCompiledSize(), 8);
    }
    const struct {
        const char* name;
        int index;
    } methods[] = {{"getFollowCam", 0x109}, {"getFixedCam", 0x10a}, {"getFlashlightCam", 0x10b},
                   {"getThrowCam", 0x10c},  {"setCamMode", 0x100},  {"isInitialized", 0x108}};
    // One lookup on the derived type finds both its own getters, at 0x109 to 0x10c, and names such
    // as setCamMode at 0x100.
    for (const auto& m : methods) {
        const PMethodDescriptor* found = gTypeQVCameraMgrInterface.findMethod(m.name);
        ASSERT_NE(found, nullptr) << m.name;
        EXPECT_EQ(found->index, m.index) << m.name;
    }
    // Lookup is case-sensitive.
    EXPECT_EQ(gTypeQVCameraMgrInterface.findMethod("getfollowcam"), nullptr);
    // The code 0x100 is setLimitZ here but setCamMode on the manager: a code has meaning only
    // together with its type.
    EXPECT_EQ(gTypeFlashlightCamInterface.findMethod("setLimitZ")->index, 0x100);
    EXPECT_EQ(gTypeFixedCamInterface.findMethod("setFacingVector")->index, 0x102);
    EXPECT_NE(gTypeFixedCamInterface.findMethod("isValid"), nullptr);
}

TEST_F(QVCameraMgrInterfaceTest, HandlesGotBeforeAnyStartOfPlayActOnTheProcessWideModes)
{
    // No controller exists yet, so the handles below cannot depend on one.
    ASSERT_EQ(camera.getController(), nullptr);
    FlashlightCamInterface flashlight, throwing;
    fetch(flashlight, M::kGetFlashlightCam);
    fetch(throwing, M::kGetThrowCam);
    EXPECT_EQ(flashlight.mode, &gFlashlightCamMode);
    EXPECT_EQ(throwing.mode, &gThrowCamMode);
    EXPECT_TRUE(flashlight.isValid());
    FollowPlayerCamInterface follow;
    FixedCamInterface fixed;
    EXPECT_EQ(fetch(follow, M::kGetFollowCam).mode, &gFollowPlayerCamMode);
    EXPECT_EQ(fetch(fixed, M::kGetFixedCam).mode, &gFixedCamMode);

    // Both modes start unlimited, so the one call below shows which of them it reached. The two
    // share a handle type but are separate objects.
    gFlashlightCamMode.headingLimited = false;
    gThrowCamMode.headingLimited = false;
    calls.call(throwing, L::kSetLimitZ, PInt(1), PFloat(-0.3f), PFloat(0.3f));
    EXPECT_TRUE(gThrowCamMode.headingLimited);
    EXPECT_FLOAT_EQ(gThrowCamMode.headingMin, -0.3f);
    EXPECT_FLOAT_EQ(gThrowCamMode.headingMax, 0.3f);
    EXPECT_FALSE(gFlashlightCamMode.headingLimited);
    // A NaN limit changes nothing.
    calls.call(throwing, L::kSetLimitZ, PInt(0), PFloat(kNaN), PFloat(0.3f));
    EXPECT_TRUE(gThrowCamMode.headingLimited);
    EXPECT_FLOAT_EQ(gThrowCamMode.headingMin, -0.3f);
}

TEST_F(QVCameraMgrInterfaceTest, TheFixedCameraTakesItsPositionAnglesAndFacing)
{
    FixedCamInterface fixed;
    fetch(fixed, M::kGetFixedCam);
    gFixedCamMode.reset();
    calls.call(fixed, X::kSetPosition, PPoint3(1.0f, 2.0f, 3.0f));
    calls.call(fixed, X::kSetDir, PPoint3(0.3f, 0.2f, 0.1f));
    // The second call leaves no trace of the first: angles replace the rotation and do not add up.
    calls.call(fixed, X::kSetDir, PPoint3(0.0f, 0.0f, 0.0f));
    // This holds although row 3 carries a position, so the check covers the rotation only.
    EXPECT_TRUE(gFixedCamMode.frame.transform.isIdentity());
    expectPoint(gFixedCamMode.frame.transform.row[3], 1.0f, 2.0f, 3.0f);
    // The vector is taken as a direction and scaled to length 1: (2, 0, 0) gives a forward row of
    // (1, 0, 0). With up at (0, 0, 1), the side row is forward cross up, (0, -1, 0). The position
    // is kept.
    calls.call(fixed, X::kSetFacingVector, PPoint3(2.0f, 0.0f, 0.0f));
    // A reference, so the checks after the rejected calls read the live frame and not an old copy.
    const XForm3& t = gFixedCamMode.frame.transform;
    expectPoint(t.row[0], 0.0f, -1.0f, 0.0f);
    expectPoint(t.row[1], 1.0f, 0.0f, 0.0f);
    expectPoint(t.row[2], 0.0f, 0.0f, 1.0f);
    expectPoint(t.row[3], 1.0f, 2.0f, 3.0f);
    // Non-finite components change nothing.
    calls.call(fixed, X::kSetPosition, PPoint3(kNaN, 0.0f, 0.0f));
    calls.call(fixed, X::kSetDir, PPoint3(0.0f, kNaN, 0.0f));
    calls.call(fixed, X::kSetFacingVector, PPoint3(0.0f, 0.0f, std::numeric_limits<float>::infinity()));
    expectPoint(t.row[1], 1.0f, 0.0f, 0.0f);
    expectPoint(t.row[3], 1.0f, 2.0f, 3.0f);
}

TEST_F(QVCameraMgrInterfaceTest, TheFollowCameraTakesItsOffsetNodeAndObjectAndANullObjectMeansThePlayer)
{
    camera.init();
    FollowPlayerCamInterface follow;
    fetch(follow, M::kGetFollowCam);
    calls.call(follow, F::kSetOffset, PPoint3(0.0f, 0.0f, 2.0f));
    // The NaN in x rejects all three components, and the offset set before it stays.
    calls.call(follow, F::kSetOffset, PPoint3(kNaN, 0.0f, 0.0f));
    expectPoint(gFollowPlayerCamMode.offset, 0.0f, 0.0f, 2.0f);
    calls.call(follow, F::kSetNodeId, PInt(3));
    EXPECT_EQ(gFollowPlayerCamMode.nodeIndex, 3);
    // Puts the node back to -1, with which the camera position checked below is the hero's
    // position plus the offset.
    calls.call(follow, F::kSetNodeId, PInt(-1));

    // A handle bound to no object clears the followed object and its id. The player is filled in
    // later, when getFollowObject is asked with the mode in use.
    WorldObjectInterface none;
    calls.call(follow, F::kSetFollowObject, none);
    EXPECT_EQ(gFollowPlayerCamMode.followed.object, nullptr);
    EXPECT_EQ(gFollowPlayerCamMode.followed.id, 0u);
    camera.setCamMode("Follow", 0.0f);
    EXPECT_EQ(gFollowPlayerCamMode.getFollowObject(), hero);
    placeHero(Point3(1.0f, 0.0f, 0.0f));
    step();
    // Hero at (1, 0, 0) plus offset (0, 0, 2).
    expectPoint(controller()->getCameraFrame().transform.row[3], 1.0f, 0.0f, 2.0f);

    WorldObjectInterface bound;
    bound.setObject(hero);
    calls.call(follow, F::kSetFollowObject, bound);
    EXPECT_EQ(gFollowPlayerCamMode.getFollowObject(), hero);
}

TEST_F(QVCameraMgrInterfaceTest, AHandleWithoutAModeConsumesItsArgumentsAndDoesNothing)
{
    // The mode is process-wide, so it is reset to make the identity check below independent of
    // earlier tests.
    gFixedCamMode.reset();
    FixedCamInterface fixed;
    FollowPlayerCamInterface follow;
    FlashlightCamInterface flashlight;
    // True even though this handle has no mode yet, so isValid does not tell whether a mode is
    // bound.
    EXPECT_TRUE(fixed.isValid());
    calls.call(fixed, X::kSetPosition, PPoint3(1.0f, 2.0f, 3.0f));
    calls.call(follow, F::kSetOffset, PPoint3(1.0f, 2.0f, 3.0f));
    calls.call(flashlight, L::kSetLimitZ, PInt(1), PFloat(-0.3f), PFloat(0.3f));
    // Unlike the rotation check used for the angles, this one would also notice the position.
    EXPECT_TRUE(gFixedCamMode.frame.transform.isIdentityTransform());
    // The offset is not reset in this test, so the check relies on the fixture starting it at
    // zero.
    expectPoint(gFollowPlayerCamMode.offset, 0.0f, 0.0f, 0.0f);
    // Assignment copies the mode.
    FixedCamInterface source;
    fetch(source, M::kGetFixedCam);
    // The handle type uses the unary plus operator for copying: the source comes first, the
    // destination last. Before this call `fixed` had no mode.
    gTypeFixedCamInterface.applyOperator(POperator::kUnaryPlus, &source, nullptr, 0, &fixed);
    EXPECT_EQ(fixed.mode, &gFixedCamMode);
}

} // namespace
} // namespace gametest
