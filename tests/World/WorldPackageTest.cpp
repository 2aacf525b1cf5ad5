// The world package: the step rate, the fixed steps from the frame time, pauses, the
// pause codes of held input, the port objects and reloading.
#include "LevelWorld.h"

#include "Framework/SoundDevice.h"
#include "World/TObjectInterface.h"
#include "Framework/PackageApp.h"
#include "World/WLevel.h"
#include "World/WorldRenderer.h"
#include "graphics/ParticlePool.h"
#include "parser/PSymbolTable.h"
#include "tests/support/AllocationCounter.h"

namespace worldtest {
namespace {

// The level books of these tests are stored under this id and entered by it. Tests that need no
// level enter world 0 instead.
constexpr uint32_t kLevelId = 200;

TEST(WorldStepRate, SixtyAboveFiftyHertzElseFifty)
{
    // 51 is the lowest refresh rate in the table that gets 60 steps a second, and an unknown rate
    // of 0 falls on the 50 side. The comparison is exact because both sides are the same float
    // division, such as 1 / 60.
    const struct {
        uint32_t refresh;
        float stepTime;
    } cases[] = {{0, 0.02f}, {50, 0.02f}, {51, 1.0f / 60}, {60, 1.0f / 60}, {75, 1.0f / 60}, {120, 1.0f / 60}};
    for (const auto& c : cases)
        EXPECT_EQ(1.0f / float(WorldDataBase::stepRateFor(c.refresh)), c.stepTime) << c.refresh;
}

class WorldPackageTest : public LevelWorld {
protected:
    // A world without a level (id 0), playing at 1/60.
    void playEmpty(bool keepInput)
    {
        // A failed ASSERT returns from this helper alone, so the calling test would carry on with
        // a world that was not entered.
        ASSERT_TRUE(package.enterWorld(0));
        // The step counts the tests expect are worked out for this step time: a frame of 1/30
        // holds two steps, one of 0.001 holds none.
        world.setStepTime(1.0f / 60);
        package.startPlay(keepInput);
    }
};

// Counts the camera's steps and keeps the last active argument. A test just constructs one before
// play, and the package's steps reach it from then on.
class CountingCamera final : public CameraMgr {
public:
    void step(WorldStepInput& block, bool active, float dt) override
    {
        ++steps;
        lastActive = active;
        // The base still does its own work, so the step block is filled as it would be without the
        // counting.
        CameraMgr::step(block, active, dt);
    }
    int steps = 0;
    // Starts true so that a later false can only come from a step that passed false.
    bool lastActive = true;
};

// A global, because the registrar is handed over as a plain function pointer and cannot carry a
// counter of its own.
int gRegistrarCalls = 0;

void countingRegistrar(PSymbolTable& table)
{
    ++gRegistrarCalls;
    table.addPropertyBookType();
}

TEST_F(WorldPackageTest, EnteringRegistersTypesAndResetStartsTheCounters)
{
    EXPECT_EQ(world.getStepCounter(), WorldBase::kStepCounterIdle);
    EXPECT_EQ(world.getRandomSeed(), 1u);
    WorldPackage::setGuiTypeRegistrar(&countingRegistrar);
    // Cleared just before entering, so the count of 1 below belongs to this one enterWorld.
    gRegistrarCalls = 0;
    ASSERT_TRUE(package.enterWorld(0));
    // The registrar is static state of the package class. It is taken out again so that worlds
    // entered by later tests do not call this counter.
    WorldPackage::setGuiTypeRegistrar(nullptr);
    EXPECT_EQ(gRegistrarCalls, 1);
    for (const char* name : {"TypedObject", "ScriptedObject", "NamedObject", "WorldMessage", "WorldObject",
                             "LevelInterface", "PropertyBook", "PropertySet"})
        EXPECT_NE(script.table().find(name), nullptr) << name;
    package.startPlay(true);
    EXPECT_EQ(world.getStepCounter(), 0u);
    // Starting play reseeds the random numbers: the seed was 1 before and is this fixed value
    // afterwards, so a play begins from the same seed however the world was used before.
    EXPECT_EQ(world.getRandomSeed(), 0xbabefaceu);
    EXPECT_TRUE(package.flags() & WorldPackage::kPlaying);
    package.enter();
    EXPECT_TRUE(package.flags() & WorldPackage::kEnterPending);
    // Leaving the package stops play and leaves the world.
    package.exit();
    EXPECT_FALSE(package.flags() & (WorldPackage::kPlaying | WorldPackage::kWorldEntered));
    EXPECT_EQ(world.getStepCounter(), WorldBase::kStepCounterIdle);
}

TEST_F(WorldPackageTest, LeavingReleasesEmptyParticleBlocksAndKeepsLiveOnes)
{
    // Allocating and freeing one particle leaves a block in the pool with nothing alive in it,
    // which is the kind of block that exit gives back.
    Particle* gone = gParticlePool.allocate();
    ASSERT_NE(gone, nullptr);
    gParticlePool.free(gone);
    package.exit();
    EXPECT_EQ(gParticlePool.blockCount(), 0u);

    // This particle is still alive at the exit, so its block has to stay. The test then frees the
    // particle and the block itself, leaving the pool empty for the next test.
    Particle* live = gParticlePool.allocate();
    package.exit();
    EXPECT_EQ(gParticlePool.blockCount(), 1u);
    gParticlePool.free(live);
    gParticlePool.releaseFreeBlocks();
}

TEST_F(WorldPackageTest, FrameTimeBecomesAtMostTwoFixedSteps)
{
    playEmpty(true);
    // The first update after the start runs one step whatever its frame time.
    package.update(5.0f);
    // Five seconds would be 300 steps of 1/60, yet one runs, and the rest of the time is dropped
    // instead of being carried over.
    EXPECT_EQ(world.getStepCounter(), 1u);
    EXPECT_EQ(package.accumulator(), 0.0f);

    // The rows run in order on one accumulator. 0.1 s holds six steps: two run, one step of
    // 0.0166666675 is kept and the rest is lost. The next frame adds 0 and runs the kept step.
    // 0.001 is less than a step and simply waits.
    const struct {
        float dt;
        uint32_t steps;
        float left;
    } frames[] = {{1.0f / 30, 2, 0.0f}, {0.1f, 2, 0.0166666675f}, {0.0f, 1, 0.0f}, {0.001f, 0, 0.001f}};
    for (const auto& f : frames) {
        const uint32_t before = world.getStepCounter();
        package.update(f.dt);
        EXPECT_EQ(world.getStepCounter() - before, f.steps) << f.dt;
        EXPECT_EQ(package.accumulator(), f.left) << f.dt;
    }
    // Nothing sets the pause countdown above 0: it stays at -1 while the world steps.
    EXPECT_EQ(package.pauseCountdown(), -1);
    package.onPause(true);
    // The 0.001 left by the last row is thrown away on a pause, so it cannot add to the first
    // frame after it.
    EXPECT_EQ(package.accumulator(), 0.0f);
}

TEST_F(WorldPackageTest, ScriptPauseStepsTheCameraOnly)
{
    CountingCamera counting;
    playEmpty(true);
    package.update(0.0f);
    // Taken after the first update, whose single step is the 1 in the camera count below.
    const uint32_t counter = world.getStepCounter();
    package.setScriptPause(true);
    for (int i = 0; i < 3; ++i)
        package.update(1.0f / 30);
    EXPECT_EQ(world.getStepCounter(), counter);
    EXPECT_EQ(package.pauseCountdown(), -1);
    // One step from the first update, then three frames of 1/30 with two fixed steps each. The
    // time is still cut into steps during a script pause; the camera gets them with active false
    // while the world's counter stands still.
    EXPECT_EQ(counting.steps, 1 + 6);
    EXPECT_FALSE(counting.lastActive);
    package.setScriptPause(false);
    package.update(1.0f / 60);
    EXPECT_EQ(world.getStepCounter(), counter + 1);
    EXPECT_TRUE(counting.lastActive);
}

// Takes the place of the real renderer and draws nothing, so that calls to renderFrame can be
// counted without a device.
class FrameCounter final : public WorldRenderer {
public:
    void renderFrame() override { ++frames; }
    int frames = 0;
};

TEST_F(WorldPackageTest, TheApplicationsPauseSuspendsTheWorldAndItsInput)
{
    // Constructing the application is enough for the package to ask it: the flags set on this
    // local object below change what update and render do.
    PackageApp app;
    playEmpty(false);
    package.update(0.0f);
    ASSERT_EQ(world.getStepCounter(), 1u);
    app.appFlags |= PackageApp::kPausedFlag;
    package.update(1.0f / 30);
    EXPECT_EQ(world.getStepCounter(), 1u);
    // Capture, asked while paused after a step, only notes it.
    WorldStepInput block{};
    // The queued code must outlast the suspended capture. That capture leaves the block at 0, and
    // the one after the flag is cleared delivers code 7 with argument 1.
    controller.queuePauseCode(7, 1);
    controller.capture(&block);
    EXPECT_TRUE(controller.suspendedSeen());
    EXPECT_EQ(block.pauseCode, 0);
    app.appFlags &= ~PackageApp::kPausedFlag;
    controller.capture(&block);
    EXPECT_FALSE(controller.suspendedSeen());
    EXPECT_EQ(block.pauseCode, 7);
    EXPECT_EQ(block.pauseArgument, 1);

    // A blank frame asked by the application draws no world.
    FrameCounter renderer;
    WorldRenderer* const previous = gWorldRenderer;
    gWorldRenderer = &renderer;
    // Render returns true both times, so its result does not tell whether the world was drawn. The
    // frame count of 1 does.
    EXPECT_TRUE(package.render());
    app.blankFrame = true;
    EXPECT_TRUE(package.render());
    EXPECT_EQ(renderer.frames, 1);
    // Put back before the local renderer goes out of scope, or the global would point at a dead
    // object.
    gWorldRenderer = previous;
}

TEST_F(WorldPackageTest, StartingWithoutKeepingInputHoldsIt)
{
    playEmpty(false);
    EXPECT_TRUE(controller.isDelayed());
    package.update(0.0f);
    // The hold asked for by startPlay travels as a pause code in the input block of the first
    // step, and the world changes its held state when it runs that step.
    EXPECT_EQ(world.stepInput().pauseCode, WorldStepInput::kHoldInput);
    EXPECT_TRUE(world.isInputHeld());
    // A second hold changes nothing; play time stays while world time runs.
    controller.queuePauseCode(WorldStepInput::kHoldInput, 0);
    package.update(1.0f / 30);
    // The repeated hold is dropped before it reaches the world: the step's block carries code 0
    // while the held state stays.
    EXPECT_EQ(world.stepInput().pauseCode, 0);
    EXPECT_TRUE(world.isInputHeld());
    EXPECT_EQ(world.getPlayTime(), 0.0f);
    EXPECT_GT(world.getWorldTime(), 0.0f);

    // Port -1 stands for all the ports. Releasing them queues the release code, which the next
    // step carries into the world.
    controller.holdPorts(false, -1);
    package.update(1.0f / 60);
    EXPECT_EQ(world.stepInput().pauseCode, WorldStepInput::kReleaseInput);
    EXPECT_FALSE(world.isInputHeld());
    // Play time starts to count with the very step that carries the release, so it is one step and
    // not zero.
    EXPECT_EQ(world.getPlayTime(), 1.0f / 60);
}

TEST_F(WorldPackageTest, HoldingPortsAboveSevenDoesNothing)
{
    controller.holdPorts(true, 8);
    EXPECT_EQ(controller.heldPorts(), 0);
    controller.holdPorts(true, 3);
    controller.holdPorts(true, 5);
    controller.holdPorts(false, 3);
    // There is one bit for a port: holding 3 and 5 gives 0x28, and releasing 3 leaves 0x20. Port 8
    // has no bit and changed nothing.
    EXPECT_EQ(controller.heldPorts(), 1 << 5);
    controller.holdPorts(true, -1);
    EXPECT_EQ(controller.heldPorts(), 0xFF);
}

TEST_F(WorldPackageTest, PortObjects)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        t.addTemplate("Mover", "A");
        t.addTemplate("Mover", "B");
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    const std::vector<Walker*> walkers = objectsOf<Walker>();
    ASSERT_EQ(walkers.size(), 2u);
    Walker* a = walkers[0];

    const struct {
        int port;
        // Ports outside 0 to 7 read as none: 8 and 100 take the object off its port just as -1
        // does.
        int holding;  // the port that holds a afterwards, -1 for none
    } cases[] = {{2, 2}, {3, 3}, {-1, -1}, {7, 7}, {8, -1}, {100, -1}};
    // The cases build on each other. Port 3 comes after port 2 with the same object, so port 2
    // must read empty again: an object sits on one port at a time.
    for (const auto& c : cases) {
        world.setPortObject(c.port, a);
        for (int p = 0; p < WorldBase::kPortCount; ++p)
            EXPECT_EQ(world.getPortObject(p), p == c.holding ? a : nullptr) << c.port << " " << p;
    }
    // Nothing past the eight entries was written.
    EXPECT_EQ(world.activeList().first, walkers[0]);
    EXPECT_EQ(world.activeList().last, walkers[1]);
    // The player's character leaves its port empty once it is freed.
    world.setPortObject(0, walkers[1]);
    // The object leaves the world's list before its slot goes back to the pool, so the list does
    // not keep a freed object.
    world.removeObject(walkers[1]);
    gTypedObjectPool.free(walkers[1]);
    EXPECT_EQ(world.getPortObject(0), nullptr);
}

TEST_F(WorldPackageTest, EachStepRunsTheCoroutinesAndDropsFinishedOnes)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        t.addTemplate("TestLevel", "Level1");
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    ASSERT_NE(world.startCoroutine("once", nullptr), nullptr);
    ASSERT_NE(world.startCoroutine("plain", nullptr), nullptr);
    ASSERT_NE(world.startCoroutine("once", nullptr), nullptr);
    package.step(world.getStepTime());
    // All three coroutines ran once in the first step. The two named once finished there and were
    // dropped, which leaves one. It runs in the next two steps, so the count goes from 3 to 5.
    EXPECT_EQ(global("gRuns"), 3);
    EXPECT_EQ(world.coroutineCount(), 1);
    package.step(world.getStepTime());
    package.step(world.getStepTime());
    EXPECT_EQ(global("gRuns"), 5);
    package.stopPlay();
    EXPECT_EQ(world.coroutineCount(), 0);
}

TEST(ControllerMgrEvents, EveryEventGoesOnToLaterHandlers)
{
    ControllerMgr controller;
    EXPECT_EQ(controller.priority, ControllerMgr::kPriority);
    // True lets the event pass on to later handlers. The events differ in pad, button and kind, so
    // none of these is swallowed.
    for (const PEvent& event : {PEvent::padButton(0, 19, true), PEvent::padButton(1, 19, true),
                                PEvent::padButton(0, 18, true), PEvent::update(0.1f)})
        EXPECT_TRUE(controller.handleEvent(event));
}

TEST_F(WorldPackageTest, PlayingFramesDoNotAllocate)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in sanitized builds only";
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        t.addTemplate("TestLevel", "Level1");
        t.addTemplate("Mover", "A").addTemplate("?Part", "Bit");
        t.addTemplate("Mover", "B");
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    package.update(0.0f);
    package.update(0.1f);
    // Made after two updates, so whatever the first frames set up is not counted.
    testsupport::AllocationCounter counter;
    // 0.01 is shorter than a step, and 0.05 is longer than two, so the loop covers frames with few
    // steps and frames that reach the limit.
    for (int i = 0; i < 20; ++i)
        package.update(i % 2 ? 0.05f : 0.01f);
    EXPECT_EQ(counter.count(), 0u);
    // Proves that the level's script really ran during the counted frames; a world standing still
    // would not allocate either.
    EXPECT_GT(global("gBegin"), 20);
}

// Has the plain signature a native timer calls. It only leaves a request with the world, because
// the level cannot be torn down while one of its own timers is running.
void requestReload(TypedObject*)
{
    if (gWorld)
        gWorld->requestReload(1);
}

TEST_F(WorldPackageTest, AReloadRequestedInAStepRebuildsTheLevelInTheNextStep)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        t.addTemplate("TestLevel", "Level1");
        t.addTemplate("Mover", "A").addTemplate("?Part", "Bit");
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    Walker* const first = objectsOf<Walker>().at(0);
    // Copied now, since the object behind the pointer is gone after the reload and its id could no
    // longer be read from it.
    const uint32_t firstId = first->getId();
    WorldObjectRef kept;  // a value native code keeps across the reload
    kept.set(first);
    script.installNativeTimer(&requestReload, world.getLevelObject(), 0.0f, 0.0f, true);

    package.step(world.getStepTime());  // the timer asks
    EXPECT_EQ(global("gBegin"), 1);
    package.step(world.getStepTime());  // the reload, then the new level's step
    // The module was loaded again (its globals start afresh), the pool built again (its ids
    // counting on from the old pool's), the level's objects made anew.
    EXPECT_EQ(global("gInit"), 1);
    // One and not two: the count belongs to the freshly loaded module, whose first step this was.
    EXPECT_EQ(global("gBegin"), 1);
    EXPECT_EQ(world.getStepCounter(), 1u);
    EXPECT_TRUE(package.flags() & WorldPackage::kPlaying);
    const std::vector<Walker*> walkers = objectsOf<Walker>();
    ASSERT_EQ(walkers.size(), 1u);
    EXPECT_EQ(static_cast<TypedObject*>(walkers[0]), kept.object) << "in the slot of the one before";
    EXPECT_FALSE(kept.isValid()) << "the value kept from before reads stale";
    EXPECT_GT(walkers[0]->getId(), firstId);
    // An id modulo the number of slots gives the slot. In a pool of 1000 slots, ids 5 and 1005
    // would share slot 5, which is how a reference can tell the new object from the old one at the
    // same address.
    EXPECT_EQ(walkers[0]->getId() % gTypedObjectPool.getTotalSlots(), firstId % gTypedObjectPool.getTotalSlots());
    // The Bit part under the template was built again together with its owner.
    EXPECT_EQ(walkers[0]->getDataObjectCount(), 1);
    EXPECT_FALSE(gSoundDevice.isLoadLocked());
}

TEST_F(WorldPackageTest, AReloadThatCannotEnterDoesNotPlay)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        t.addTemplate("TestLevel", "Level1");
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    // The level is already loaded and playing, so the entry inside the reload is the first thing
    // that misses the bundle.
    rom.reset();  // the level's bundle goes away
    package.reloadLevel(kLevelId);
    // Neither playing nor entered: the old level was left before the new one failed, and the
    // package does not fall back to it. The sound lock taken for the load is released on this path
    // too.
    EXPECT_EQ(package.flags(), 0u);
    EXPECT_EQ(world.getLevelObject(), nullptr);
    EXPECT_FALSE(gSoundDevice.isLoadLocked());
    EXPECT_FALSE(script.table().isLinked());
}

} // namespace
} // namespace worldtest
