// The game cameras through real files: a level played by the game's world package at
// 30 Hz with the game's camera manager, the camera book "\common\camera.prx.prd" in the
// level's bundle, a hero at port 0 and a box wall, and a module that switches to the
// flashlight camera and moves the follow camera through "gQVCameraMgr".
#include "GameWorld.h"
#include "GameCameraFixture.h"

#include "World/SPFilter.h"
#include "World/WCollisionInfo.h"
#include "World/TypedObjectPool.h"
#include "game/FlashlightCamMode.h"
#include "game/FollowPlayerCamMode.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"

#include <cmath>

namespace gametest {
namespace {

using testsupport::PVMAssembler;

// Module "cams":
//   flash () { gQVCameraMgr.setCamMode("Flashlight", 0.0); }
//   follow (Point3 p) { FollowPlayerCam c; c = gQVCameraMgr.getFollowCam(); c.setOffset(p);
//                       gQVCameraMgr.setCamMode("Follow", 0.0); }
PVMAssembler::Module camsModule()
{
    using P = PVMAssembler;
    P a;
    const auto pointType = a.nativeType("Point3");
    const auto floatType = a.nativeType("float");
    const auto stringType = a.nativeType("string");
    const auto managerType = a.nativeType("QVCameraMgr", 4);
    const auto followType = a.nativeType("FollowPlayerCam", 8);
    const auto manager = a.externGlobal("gQVCameraMgr", managerType);
    const auto setCamMode = a.memberRef(managerType, "setCamMode");
    const auto getFollowCam = a.memberRef(managerType, "getFollowCam");
    const auto setOffset = a.memberRef(followType, "setOffset");
    const auto flashlight = a.stringConstant("Flashlight");
    const auto followName = a.stringConstant("Follow");
    const auto zero = a.floatConstant(0.0f);
    (void)floatType;
    (void)stringType;

    // The labels exist before their code does, so the function table can name both entry points
    // now and place() fixes them later.
    const auto flash = a.label();
    const auto follow = a.label();
    a.function("flash", flash, P::signature(P::kNoType));
    a.function("follow", follow, P::signature(P::kNoType, {pointType}));
    // Emitted before either label is placed, so this empty frame and return belong to neither
    // function.
    a.enter(a.frame({})).ret();

    const auto switched = a.label();
    a.place(flash).enter(a.frame({}));
    // The call pattern used throughout: a slot for the result, the label to resume at, the
    // arguments from left to right, their count, the receiver, then the member. Null fills the
    // result slot where the result is not wanted.
    a.null().code(switched).constant(flashlight).constant(zero).word(2).global(manager).call(setCamMode);
    // Execution resumes here after the call, and one slot is dropped before returning.
    a.place(switched).drop(1).ret();

    const auto f = a.frame({followType});
    const auto got = a.label();
    const auto set = a.label();
    const auto followed = a.label();
    a.place(follow).enter(f);
    // The local takes the place of null in the result slot, so the handle lands in it. With no
    // arguments the count is 0.
    a.local(f, 0).code(got).word(0).global(manager).call(getFollowCam);
    a.place(got).drop(1);
    // The receiver is now the handle stored by the previous call, not the global manager, and the
    // single argument is the function's own point.
    a.null().code(set).argument(0).word(1).local(f, 0).call(setOffset);
    a.place(set).drop(1);
    a.null().code(followed).constant(followName).constant(zero).word(2).global(manager).call(setCamMode);
    a.place(followed).drop(1).ret();
    return a.finish();
}

class GameCameraLevelTest : public GameWorld {
protected:
    void SetUp() override
    {
        GameWorld::SetUp();
        startWorldCameraModes();
        // The follow mode outlives each test, so an offset or node left by an earlier one would
        // otherwise shift this camera.
        gFollowPlayerCamMode.offset = Point3();
        gFollowPlayerCamMode.nodeIndex = -1;
        const PVMAssembler::Module cams = camsModule();
        tree.write("Cams.pvm", std::string(cams.bytes.begin(), cams.bytes.end()));
        Writer book;
        // The flashlight test looks for this same -2 in the mode's offset and again in the view's
        // position, which shows that the book was read.
        book.addSet("Flashlight").addFloat("CamOffsetY", -2.0f);
        testsupport::BundleResource resource;
        resource.id = 0x6301;
        resource.type = "PropertyBook";
        resource.folder = "common";
        resource.name = "camera";
        resource.extension = "prx";
        resource.parts.emplace_back().unpacked = book.build();
        bundle.addResource(resource);
    }
    void TearDown() override
    {
        // The world is torn down first, while the camera manager and the modes it was playing with
        // still exist.
        GameWorld::TearDown();
        qvCamera.shutdown();
        stopWorldCameraModes();
    }
    CamHero* addObject(const Point3& position)
    {
        auto* object = static_cast<CamHero*>(gTypedObjectPool.allocate(&CamHero::sClass));
        EXPECT_NE(object, nullptr);
        XForm3 t;
        t.setIdentity();
        t.row[3] = position;
        // The transform is set before the object joins the world, so it enters at its position and
        // not at the origin.
        object->setTransform(t);
        world.addObject(object);
        return object;
    }
    void call(const char* function, PVariable* argument = nullptr)
    {
        // The module is loaded at the first call only; later calls find the function already
        // there. A failed ASSERT here leaves just this helper, and the calling test carries on.
        if (!script.findFunction(function)) {
            ASSERT_NE(script.loadModule("Cams"), nullptr);
        }
        PFuncSymbol* symbol = script.findFunction(function);
        ASSERT_NE(symbol, nullptr);
        if (argument)
            script.callFunction(symbol, 1, argument);
        else
            script.callFunction(symbol, 0);
    }
    // A reference into the step input, so it has to be read again after frames() to see the new
    // position.
    const Point3& viewCamera() const { return world.stepInput().views[0].camera.row[3]; }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            package.update(1.0f / 30.0f);
    }

    QVCameraMgr qvCamera;
};

TEST_F(GameCameraLevelTest, TheFlashlightCameraSitsTwoBehindTheHeroAndNearerWhileAWallLiesBetween)
{
    playLevel(nullptr);
    ASSERT_EQ(gCameraMgr, &qvCamera);
    ASSERT_TRUE(qvCamera.isInitialised());
    EXPECT_FLOAT_EQ(gFlashlightCamMode.offset.row[3].y, -2.0f);
    CamHero* hero = addObject(Point3(0.0f, 0.0f, 0.0f));
    world.setPortObject(0, hero);
    call("flash");
    EXPECT_STREQ(qvCamera.getCurrentModeName(), "Flashlight");
    // Two seconds at 30 Hz, time for the camera to settle before the tight tolerance below.
    frames(60);
    ASSERT_GT(world.stepInput().viewCount, 0);
    EXPECT_NEAR(viewCamera().y, -2.0f, 1e-3f);
    EXPECT_NEAR(viewCamera().x, 0.6f, 1e-3f);

    // A wall across the line from the pivot to the camera.
    CamHero* wall = addObject(Point3());
    Bounds3 box;
    // The wall fills y from -1.4 to -1.2, between the hero at 0 and the camera at -2.
    box.min.set(-5.0f, -1.4f, -5.0f);
    box.max.set(5.0f, -1.2f, 5.0f);
    wall->giveBox(box);
    wall->setFlags(WOF_SCENE_COLLIDABLE);
    frames(30);
    // The face nearest the hero is at -1.2, so the camera must have come in from -2 to that face,
    // with 0.05 to spare.
    EXPECT_GT(viewCamera().y, -1.25f);
    EXPECT_TRUE(std::isfinite(viewCamera().x) && std::isfinite(viewCamera().z));
}

TEST_F(GameCameraLevelTest, AModuleMovesTheFollowCameraThroughItsHandle)
{
    playLevel(nullptr);
    CamHero* hero = addObject(Point3(3.0f, 0.0f, 0.0f));
    world.setPortObject(0, hero);
    PPoint3 offset(0.0f, 0.0f, 1.0f);
    call("follow", &offset);
    EXPECT_STREQ(qvCamera.getCurrentModeName(), "Follow");
    frames(2);
    // The hero's position plus the script's offset: 3 + 0 in x and 0 + 1 in z.
    EXPECT_NEAR(viewCamera().x, 3.0f, 1e-4f);
    EXPECT_NEAR(viewCamera().z, 1.0f, 1e-4f);
}

} // namespace
} // namespace gametest
