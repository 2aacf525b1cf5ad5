// The world package's frame against the bare world steps it makes (bench/BenchCompare.h).
//
// Update60: 60 frames of 1/60 s through WorldPackage::update (listener, capture, world
// step, block zeroed, camera step, renderer update) with 1000 idle active objects, against
// 60 WorldBase::step calls on the same world. Both check the 60 steps were taken; the
// package side also fails when a frame allocates.
//
// GameFrame60: 60 frames of 1/60 s, each an update and a render, through the game's
// QVWorldPackage (a replay check, the GUI updated after each world step, the overlay check;
// the game renderer's frame and the GUI's draw, which without a device draw nothing) on the
// game's world (30 steps a second) with 200 QVWActors, against WorldPackage's update and
// render on the same package and world. Both check the 30 steps; the game side also fails
// when a frame allocates.
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "game/QVWActor.h"
#include "game/QVWorld.h"
#include "game/QVWorldPackage.h"
#include "game/QVWorldRenderer.h"
#include "game/QVWorldScript.h"
#include "gui/GuiManager.h"
#include "BenchAllocations.h"
#include "BenchCompare.h"

namespace {

class Idle final : public WorldObject {
public:
    void init(const PropertySet*) override {}
    int process() override { return kProcessStay; }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Idle::sClass(int32_t(sizeof(Idle)), &constructTypedObject<Idle>, "BenchIdle", "WorldObject");

class BenchWorld final : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

constexpr int kObjects = 1000;
constexpr int kFrames = 60;
constexpr float kStep = 1.0f / 60;
// Room for the idle objects in the first row; the last row fits every linked class (the
// game's characters among them).
constexpr TypedObjectPool::SizeEntry kTable[] = {{256, 1100}, {512, 16}, {8192, 2}, {0, 0}};


struct Rig {
    WorldScript script;
    BenchWorld world;
    CameraMgr camera;
    ControllerMgr controller;
    WorldPackage package;
    WorldStepInput block{};
};

Rig* gRig = nullptr;

bool packageFrames()
{
    const uint32_t before = gRig->world.getStepCounter();
    const uint64_t allocations = benchcompare::allocationCount();
    for (int i = 0; i < kFrames; ++i)
        gRig->package.update(kStep);
    return gRig->world.getStepCounter() - before == uint32_t(kFrames) &&
           benchcompare::allocationCount() == allocations;
}

bool bareSteps()
{
    const uint32_t before = gRig->world.getStepCounter();
    for (int i = 0; i < kFrames; ++i) {
        gRig->block.stepTime = kStep;
        gRig->world.step(gRig->block);
    }
    return gRig->world.getStepCounter() - before == uint32_t(kFrames);
}

constexpr int kActors = 200;

struct GameRig {
    QVWorldScript script;
    QVWorld world;
    QVWorldRenderer renderer;
    CameraMgr camera;
    ControllerMgr controller;
    QVWorldPackage package;
};

GameRig* gGame = nullptr;

bool gameFrames()
{
    const uint32_t before = gGame->world.getStepCounter();
    const uint64_t allocations = benchcompare::allocationCount();
    for (int i = 0; i < kFrames; ++i) {
        gGame->package.update(kStep);
        gGame->package.render();
    }
    return gGame->world.getStepCounter() - before == uint32_t(kFrames / 2) &&
           benchcompare::allocationCount() == allocations;
}

bool baseFrames()
{
    const uint32_t before = gGame->world.getStepCounter();
    for (int i = 0; i < kFrames; ++i) {
        gGame->package.WorldPackage::update(kStep);
        gGame->package.WorldPackage::render();
    }
    return gGame->world.getStepCounter() - before == uint32_t(kFrames / 2);
}

int runGame(const benchcompare::Options& options)
{
    GameRig rig;
    gGame = &rig;
    WorldRenderer* const engineRenderer = gWorldRenderer;
    gWorldRenderer = &rig.renderer;
    if (gGuiMgr)
        gGuiMgr->init();
    int status = 1;
    if (rig.package.enterWorld(0)) {
        rig.package.startPlay(true);
        bool made = true;
        for (int i = 0; i < kActors && made; ++i) {
            auto* actor = static_cast<QVWActor*>(gTypedObjectPool.allocate(&QVWActor::sClass));
            made = actor != nullptr;
            if (made) {
                actor->init(nullptr);
                if (!actor->hasFlags(WOF_IN_WORLD))
                    rig.world.addObject(actor);
            }
        }
        if (made) {
            rig.package.update(kStep);
            status = benchcompare::run("The game world package's frames against the world package's", "world package",
                                       {{"GameFrame60", gameFrames, baseFrames}}, options);
        }
        rig.package.stopPlay();
        rig.package.leaveWorld();
    }
    if (gGuiMgr)
        gGuiMgr->shutdown();
    gWorldRenderer = engineRenderer;
    gGame = nullptr;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    int status = 1;
    {
        Rig rig;
        gRig = &rig;
        if (!rig.package.enterWorld(0))
            return 1;
        rig.world.setStepTime(kStep);
        rig.package.startPlay(true);
        // The pool the reset built is the default one; the objects get a table of their own.
        if (!gTypedObjectPool.init(kTable))
            return 1;
        for (int i = 0; i < kObjects; ++i) {
            auto* object = static_cast<Idle*>(gTypedObjectPool.allocate(&Idle::sClass));
            if (!object)
                return 1;
            rig.world.addObject(object);
        }
        rig.package.update(kStep);
        status = benchcompare::run("World package frames against bare world steps", "bare steps",
                                   {{"Update60", packageFrames, bareSteps}}, options);
        rig.package.stopPlay();
        rig.package.leaveWorld();
        gRig = nullptr;
    }
    return status | runGame(options);
}
