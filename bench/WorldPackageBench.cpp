// The world package's frame against the bare world steps it makes (bench/BenchCompare.h).
//
// Update60: 60 frames of 1/60 s through WorldPackage::update (listener, capture, world
// step, block zeroed, camera step, renderer update) with 1000 idle active objects, against
// 60 WorldBase::step calls on the same world. Both check the 60 steps were taken; the
// package side also fails when a frame allocates.
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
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
// Room for the idle objects in the first row.
constexpr TypedObjectPool::SizeEntry kTable[] = {{256, 1100}, {512, 16}, {0, 0}};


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

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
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
    const int status = benchcompare::run("World package frames against bare world steps", "bare steps",
                                         {{"Update60", packageFrames, bareSteps}}, options);
    rig.package.stopPlay();
    rig.package.leaveWorld();
    gRig = nullptr;
    return status;
}
