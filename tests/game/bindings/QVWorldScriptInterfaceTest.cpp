/*
 * Drives the methods of the game's world script object against a small running world, mostly by
 * method code through MethodCalls and once through the interpreter. The value a test passes ahead
 * of the arguments is the result's preset, chosen so that an unwritten result can be recognised.
 * Objects that a test places are owned by the fixture and also listed in the world, so they have
 * to leave the world before they are freed. State is shared through globals such as gWorld,
 * gCommonState and the event manager's mirror; the test that clears gWorld must put it back before
 * the fixture is torn down.
 */
#include "game/bindings/QVWorldScriptInterface.h"

#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEvent.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "World/SpatialDataMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldObjectInterface.h"
#include "game/QVCommonState.h"
#include "game/QVShellPackage.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "platform/window/Window.h"
#include "tests/World/MethodCalls.h"
#include "tests/game/GameWorld.h"
#include "tests/support/VirtualPad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using G = QVWorldScriptInterface;
using gametest::guiCalls;
using Calls = std::vector<std::string>;

// A world object of a sphere shape that counts the damage messages it receives.
class BlastTarget : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    // The collision info is built from the object's own transform, so it can be handed over only
    // once the object exists; place() does this before adding the object to the world.
    void giveShape(WCollisionInfo* info) { setCollisionInfo(info); }
    int onMessage(WorldMessageData* message) override
    {
        // Messages of other kinds pass uncounted, so what else the world sends does not disturb
        // the blast's tally.
        if (dynamic_cast<DamageMessageData*>(message))
            ++damaged;
        return 0;
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
    int damaged = 0;
};
// The class record carries the size, the function that constructs an instance, the class's name
// and the name of its base class.
TypedObjectClass BlastTarget::sClass(int32_t(sizeof(BlastTarget)), &constructTypedObject<BlastTarget>,
                                     "GameBlastTarget", "WorldObject");

// Ground whose every ray hits 2 from its start, on the given surface flags.
class GroundInfo : public WCollisionInfo {
public:
    // Within a sphere of radius 4 about the object, which the grid tests rays against first.
    GroundInfo(const XForm3* transform, uint32_t flags) : WCollisionInfo(transform), flags_(flags)
    {
        Sphere sphere;
        // The field holds the squared radius, so 16 stands for 4. The ground test's point (0, 0,
        // 3) lies inside a sphere of that size about the origin.
        sphere.radius2 = 16.0f;
        setSphere(sphere, true);
    }
    bool rayTest(const Point3&, const Point3&, float maxDistance, float* outDistance, Point3*, uint32_t* outSurface,
                 uint32_t required, uint32_t, bool) override
    {
        // Flags 6 and mask 2 share bit 2, so the ray hits; flags 5 and mask 2 share nothing, so it
        // misses. A ray shorter than 2 ends before the ground and misses too.
        if ((flags_ & required) == 0 || maxDistance < 2.0f)
            return false;
        // Both outputs are optional and are written on a hit alone; after a miss the caller's
        // values stay as they were.
        if (outDistance)
            *outDistance = 2.0f;
        if (outSurface)
            *outSurface = flags_;
        return true;
    }

private:
    uint32_t flags_;
};

class QVWorldScriptInterfaceTest : public gametest::GameWorld {
protected:
    void TearDown() override
    {
        // The world must let go of the objects before the list destroys them, and this has to
        // happen while the world still stands, so ahead of the base TearDown. The flag check
        // passes over objects that a test has already removed itself.
        for (auto& object : objects_)
            if (object->hasFlags(WOF_IN_WORLD))
                world.removeObject(object.get());
        objects_.clear();
        GameWorld::TearDown();
    }

    // A heap object at `at` in the world, with its collision info.
    template <class T = BlastTarget>
    T* place(const Point3& at, WCollisionInfo* (*shape)(T&), uint32_t flags = 0)
    {
        // The list owns the object and the pointer returned is borrowed until TearDown. Because
        // the list holds pointers, its growth does not move the object, and the transform address
        // kept by the collision info stays good.
        objects_.push_back(std::make_unique<T>());
        auto* object = static_cast<T*>(objects_.back().get());
        XForm3 t;
        t.setIdentity();
        t.row[3] = at;
        object->setTransform(t);
        // Transform, shape and flags are all set before addObject, so the world receives the
        // object complete.
        object->giveShape(shape(*object));
        object->setFlags(flags);
        world.addObject(object);
        return object;
    }

    G service;
    worldtest::MethodCalls calls;
    PackageApp app;
    QVShellPackage shell;

private:
    std::vector<std::unique_ptr<WorldObject>> objects_;
};

WCollisionInfo* unitSphere(BlastTarget& object)
{
    auto* info = new WCollisionInfo(&object.getTransform());
    Sphere sphere;
    sphere.radius2 = 1.0f;
    info->setSphere(sphere, true);
    return info;
}

TEST_F(QVWorldScriptInterfaceTest, TheFogIsSetAndToldThroughTheInterpreter)
{
    playLevel(nullptr);
    // The module is loaded here only if playing the level has not already brought the function in.
    if (!script.findFunction("fog")) {
        ASSERT_NE(script.loadModule("Game"), nullptr);
    }
    PFuncSymbol* fog = script.findFunction("fog");
    ASSERT_NE(fog, nullptr);
    // The colour is split into bytes and scaled to 0..1: 0xFF gives 1.000, 0x80 is 128 / 255 =
    // 0.502 and 0x00 gives 0.000.
    PInt rgb(0xFF8000);
    PString text("left");
    script.callFunctionInto(fog, &text, 1, &rgb);
    EXPECT_EQ(std::string(text.text()), "FOGR 1.000 FOGG 0.502 FOGB 0.000 \n");
    EXPECT_EQ(calls.textResult(service, G::kGetFogRange), "FOGS 2000.000 FOGE 4000.000 \n");
    calls.call(service, G::kSetFogStart, PFloat(100.5f));
    calls.call(service, G::kSetFogEnd, PFloat(900.0f));
    EXPECT_EQ(calls.textResult(service, G::kGetFogRange), "FOGS 100.500 FOGE 900.000 \n");
}

TEST_F(QVWorldScriptInterfaceTest, ResourceIdsAndNamesResolveThroughTheBundles)
{
    addLevel(nullptr);
    // Validity is a matter of the number, not of a resource being there: 0x7777 counts as valid
    // although kIdToName answers "<Unknown Id>" for it further down. Zero and negative numbers are
    // not valid.
    const struct {
        int32_t id;
        int32_t valid;
    } ids[] = {{-1, 0}, {0, 0}, {1, 1}, {int32_t(gametest::kLevelId), 1}, {0x7777, 1}};
    for (const auto& row : ids)
        EXPECT_EQ(calls.intResult(service, G::kIsValidResId, 9, PInt(row.id)), row.valid) << row.id;

    // The short name and the full path lead to the same id, and an empty name gives 0, which the
    // rows above list as an invalid id.
    const struct {
        const char* name;
        int32_t id;
    } names[] = {{"", 0}, {"gametest", int32_t(gametest::kLevelId)}, {gametest::kLevelName, int32_t(gametest::kLevelId)}};
    for (const auto& row : names)
        EXPECT_EQ(calls.intResult(service, G::kResolveResName, 9, PString(row.name)), row.id) << row.name;

    PString name("left");
    calls.run(service, G::kIdToName, name, PInt(int32_t(gametest::kLevelId)));
    EXPECT_NE(std::string(name.text()).find("gametest"), std::string::npos) << name.text();
    calls.run(service, G::kIdToName, name, PInt(0x7777));
    EXPECT_EQ(std::string(name.text()), "<Unknown Id>");
}

TEST_F(QVWorldScriptInterfaceTest, LoadWorldNamesTheLevelAndRestartShellTheShell)
{
    calls.call(service, G::kLoadWorld, PString("\\levels\\next.lvl.prd"));
    EXPECT_STREQ(gCommonState.gameStatus.levelName, "\\levels\\next.lvl.prd");
    EXPECT_EQ(app.pendingPackage, &package) << "the world package leaves and enters the named level";

    // A name the status cannot hold is refused and told.
    app.pendingPackage = nullptr;
    testing::internal::CaptureStderr();
    calls.call(service, G::kLoadWorld, PString(std::string(64, 'x').c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("63"), std::string::npos);
    EXPECT_STREQ(gCommonState.gameStatus.levelName, "\\levels\\next.lvl.prd");
    EXPECT_EQ(app.pendingPackage, nullptr);
    // 63 characters are the longest name accepted and 64 the shortest refused, so the two calls
    // pin the limit from both sides.
    calls.call(service, G::kLoadWorld, PString(std::string(63, 'y').c_str()));
    EXPECT_EQ(std::strlen(gCommonState.gameStatus.levelName), 63u);

    calls.call(service, G::kRestartShell);
    EXPECT_EQ(app.pendingPackage, &shell);
}

TEST_F(QVWorldScriptInterfaceTest, QueueDelaySwitchesOnePortOrAllOfThem)
{
    ASSERT_EQ(controller.enabledPorts(), 0xFFu) << "every port at start";
    // The rows build on each other. From 0xFF, switching off port 2 clears bit 2 and gives 0xFB,
    // port 8 is out of range and changes nothing, and port 7 gives 0x7B. Port 2 on again gives
    // 0x7F. A negative port, whatever its value, means all of them.
    const struct {
        int32_t on, port;
        uint32_t mask;
    } rows[] = {{0, 2, 0xFB}, {0, 8, 0xFB}, {0, 7, 0x7B}, {1, 2, 0x7F}, {0, -1, 0x00}, {1, -5, 0xFF}};
    for (const auto& row : rows) {
        calls.call(service, G::kQueueDelay, PInt(row.on), PInt(row.port));
        EXPECT_EQ(controller.enabledPorts(), row.mask) << row.on << " " << row.port;
    }
}

TEST_F(QVWorldScriptInterfaceTest, TheControllerCountIsTheMirrorsPadCount)
{
    platform::Window window;
    platform::WindowDesc desc;
    desc.width = 320;
    desc.height = 240;
    ASSERT_TRUE(window.create(desc)) << window.lastError();
    {
        // The inner block ends the life of the pads and the pack before the window they were set
        // up with is destroyed.
        testsupport::VirtualPad first({testsupport::VirtualPadDesc::Type::GameController, 0x1234, 0x5678, 6, 15, 0, false});
        testsupport::VirtualPad second({testsupport::VirtualPadDesc::Type::GameController, 0x1234, 0x5678, 6, 15, 0, false});
        PCControllerPack pads;
        ASSERT_TRUE(pads.init(&window));
        // The pack posts the count once the pads settled; the mirror takes it.
        class Mirror : public PEventSink {
        public:
            void post(const PEvent& event) override { gEventManager->mirror().handleEvent(event); }
        } mirror;
        for (int i = 0; i < 3; ++i)
            pads.poll(mirror);
        EXPECT_EQ(calls.intResult(service, G::kGetControllerCount, -1), 2);
        pads.shutdown();
    }
    // The pack is shut down by now, so the count of zero is given to the mirror by hand; the
    // method has to follow the mirror, not the pack.
    gEventManager->mirror().handleEvent(PEvent::padCount(0, 0));
    EXPECT_EQ(calls.intResult(service, G::kGetControllerCount, -1), 0);
    window.destroy();
}

TEST_F(QVWorldScriptInterfaceTest, ALightningBlastDamagesTheFirstFiftyOverlappingObjects)
{
    playLevel(nullptr);
    std::vector<BlastTarget*> targets;
    // The targets form a grid with x and y from 0 to 7. The one farthest from the blast at (4, 4,
    // 0) is at (0, 0, 0), about 5.7 away, so all 60 lie within the radius of 20 and just the cap
    // can spare some.
    for (int i = 0; i < 60; ++i)
        targets.push_back(place<BlastTarget>(Point3(float(i % 8), float(i / 8), 0.0f), unitSphere));
    BlastTarget* far = place<BlastTarget>(Point3(500, 0, 0), unitSphere);
    DamageMessageInterface damage;
    calls.call(service, G::kCreateLightningBlast, PPoint3(4, 4, 0), PFloat(20.0f), damage);
    int damaged = 0;
    for (BlastTarget* target : targets) {
        // With no target hit twice, the sum of hits equals the number of objects hit, which is
        // what the cap is compared with.
        EXPECT_LE(target->damaged, 1);
        damaged += target->damaged;
    }
    EXPECT_EQ(damaged, G::kMaxBlastObjects);
    EXPECT_EQ(far->damaged, 0);
}

// The ray takes surfaces sharing a bit with the Part's mask 2: a surface of flags 6 is
// ground, one of flags 5 (the example) is not.
TEST_F(QVWorldScriptInterfaceTest, TheGroundGivesItsFlagsAndObjectAndAMissClearsTheOut)
{
    playLevel(nullptr);
    // The plus turns the lambda into the plain function pointer that place() takes. Such a lambda
    // cannot capture, which is why the surface flags are written inside it.
    auto* ground = place<BlastTarget>(Point3(0, 0, 0), +[](BlastTarget& object) -> WCollisionInfo* {
        return new GroundInfo(&object.getTransform(), 6);
    }, WOF_SCENE_COLLIDABLE);
    WorldObjectInterface out;
    EXPECT_EQ(calls.intResult(service, G::kGetGroundFlagsAndObjectAt, -1, PPoint3(0, 0, 3), out), 6);
    EXPECT_EQ(out.getObject(), ground);

    // A surface without bit 2: nothing under the point, the out cleared.
    world.removeObject(ground);
    place<BlastTarget>(Point3(0, 0, 0), +[](BlastTarget& object) -> WCollisionInfo* {
        return new GroundInfo(&object.getTransform(), 5);
    }, WOF_SCENE_COLLIDABLE);
    // The out value still refers to the first ground from the query above, so finding it null
    // proves that a miss clears it.
    EXPECT_EQ(calls.intResult(service, G::kGetGroundFlagsAndObjectAt, -1, PPoint3(0, 0, 3), out), 0);
    EXPECT_EQ(out.getObject(), nullptr);
}

TEST_F(QVWorldScriptInterfaceTest, TheOffscreenMessageIsHiddenOnlyWhenShown)
{
    addGuiScript();
    flashlight.enabled = true;
    // This is the answer the GUI script gives when asked whether the message is displayed. With 0
    // the flashlight's switch-off stops after asking; with 1 it goes on to hide the message.
    // Switching on adds no GUI call, as the last list shows.
    gametest::offscreenShown = 0;
    calls.call(service, G::kDisableFlashlight);
    EXPECT_EQ(guiCalls(), (Calls{"isPointerOffscreenDisplayed"}));
    EXPECT_EQ(calls.intResult(service, G::kFlashlightEnabled, 9), 0);
    guiCalls().clear();
    gametest::offscreenShown = 1;
    calls.call(service, G::kEnableFlashlight);
    EXPECT_EQ(calls.intResult(service, G::kFlashlightEnabled, 9), 1);
    calls.call(service, G::kDisableFlashlight);
    EXPECT_EQ(guiCalls(), (Calls{"isPointerOffscreenDisplayed", "hidePointerOffscreenMessage"}));
}

TEST_F(QVWorldScriptInterfaceTest, WithoutAWorldTheQueriesAnswerNothing)
{
    ASSERT_EQ(gWorld, &world);
    gWorld = nullptr;
    // The answers differ by method: the time step leaves its preset of 7 alone, while the
    // visibility test and the camera position write zeros over theirs. The calls without a result
    // just have to return.
    EXPECT_EQ(calls.floatResult(service, G::kGetTimeStep, 7.0f), 7.0f);
    EXPECT_EQ(calls.intResult(service, G::kIsSphereVisible, 9, PPoint3(0, 0, 0), PFloat(1.0f)), 0);
    const Point3 camera = calls.pointResult(service, G::kGetCameraPos, Point3(1, 2, 3));
    EXPECT_EQ(camera.x, 0.0f);
    EXPECT_EQ(camera.y, 0.0f);
    EXPECT_EQ(camera.z, 0.0f);
    DamageMessageInterface damage;
    calls.call(service, G::kCreateLightningBlast, PPoint3(0, 0, 0), PFloat(5.0f), damage);
    calls.call(service, G::kNotifyStateChange, PInt(3), PInt(0));
    WorldMessageInterface message;
    calls.call(service, G::kSendMessageToAll, message);
    calls.call(service, G::kRemovePlayer, PInt(0));
    // The base fixture's teardown follows, so the world is put back here. An assertion that ended
    // the test before this line would leave the global null.
    gWorld = &world;
}

} // namespace
