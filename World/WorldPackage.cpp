
/*
 * Runs a level as an application mode, from loading its data to playing it and taking it down
 * again. A level is used in the order enterWorld, startPlay, then update and render for the
 * frames, stopPlay, leaveWorld; reloadLevel chains the same calls, and exit undoes the halves
 * whose flag bits are still set. Within a frame, update calls step with the fixed step time, and
 * step passes the shared block stepInput_ to the controller manager, the world and the camera
 * manager. The views that the camera's step leaves in that block are what the renderer's update
 * then reads.
 */
#include "Framework/PackageApp.h"
#include "Framework/ResourceManager.h"
#include "Framework/SoundDevice.h"
#include "World/AnimSequenceInterface.h"
#include "World/CameraMgr.h"
#include "World/CameraScriptInterface.h"
#include "World/ControllerMgr.h"
#include "World/MoverInterface.h"
#include "World/NamedObjectRef.h"
#include "World/ProjectileInterface.h"
#include "World/TNameTableInterface.h"
#include "World/TObjectInterface.h"
#include "World/ValueFieldInterface.h"
#include "World/WActorInterface.h"
#include "World/WCoRoutineInterface.h"
#include "World/WColliderInterface.h"
#include "World/WEdgeListInterface.h"
#include "World/WLevel.h"
#include "World/WLightInterface.h"
#include "World/WNavGraphInterface.h"
#include "World/WOccluderInterface.h"
#include "World/WPortalInterface.h"
#include "World/WReflectorInterface.h"
#include "World/WSectorInterface.h"
#include "World/WSkyInterface.h"
#include "World/WSoundElementInterface.h"
#include "World/WStaticMeshInterface.h"
#include "World/WTransformInterface.h"
#include "World/WTriggerInterface.h"
#include "World/WorldBase.h"
#include "World/WorldEffectInterface.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldPackage.h"
#include "World/WorldRenderer.h"
#include "World/WorldScript.h"
#include "World/WorldScriptInterface.h"
#include "graphics/ParticlePool.h"
#include "graphics/dx9/DX9Device.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMFramePool.h"

WorldPackage* gWorldPackage = nullptr;

namespace {

constexpr int kDefaultSoundRate = 60;
constexpr float kDefaultMinFrameTime = 1.0f / 60.0f;

WorldPackage::TypeRegistrar gGuiTypeRegistrar = nullptr;

bool applicationPaused()
{
    return gApp && gApp->isPaused();
}

void setMinFrameTime(float seconds)
{
    // Without an application the value is dropped. startPlay sets the level's step time and
    // stopPlay puts back 1/60 s.
    if (gApp)
        gApp->minFrameTime = seconds;
}

void addPropertyBookTypes(PSymbolTable& table)
{
    table.addPropertyBookType();
    table.addPropertySetType();
}

} // namespace

WorldPackage::WorldPackage()
{
    gWorldPackage = this;
    clearStepInput(stepInput_);
}

WorldPackage::~WorldPackage()
{
    // A newer package may have taken the global over in its constructor; its pointer must survive
    // this one's end.
    if (gWorldPackage == this)
        gWorldPackage = nullptr;
}

void WorldPackage::setGuiTypeRegistrar(TypeRegistrar registrar)
{
    gGuiTypeRegistrar = registrar;
}

void WorldPackage::enter()
{
    flags_ |= kEnterPending;
}

void WorldPackage::exit()
{
    // Objects go before the level data they were built from. With neither bit set only the pools
    // are trimmed.
    if (flags_ & kPlaying)
        stopPlay();
    if (flags_ & kWorldEntered)
        leaveWorld();
    gParticlePool.releaseFreeBlocks();
    PVMFramePool::freePooled();
}

bool WorldPackage::render()
{
    if (gApp && gApp->blankFrame) {
        gDX9Device.clear(nullptr, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer |
                                      platform::gpu::clearFlags::Stencil,
                         0, 1.0f, 128);
        return true;
    }
    if (gWorldRenderer)
        gWorldRenderer->renderFrame();
    return true;
}

void WorldPackage::update(float dt)
{
    // 1.
    if (gCameraMgr) {
        Point3 position, forward, up;
        gCameraMgr->getListenerFrame(position, forward, up);
        gSoundDevice.setListenerAttributes(position, forward, up, Point3{0.0f, 0.0f, 0.0f});
    }
    if (!gWorld)
        return;
    // 2. The step reads the world's step time each time: a reload inside a step may change it.
    if (gWorld->getStepCounter() == 0) {
        // After a reset one step runs whatever dt is, so the world has stepped before renderFrame,
        // which draws nothing at step 0; this frame's dt is dropped.
        step(gWorld->getStepTime());
        accumulator_ = 0.0f;
    } else {
        accumulator_ += dt;
    }
    // 3.
    const float stepTime = gWorld->getStepTime();
    // With a step time of 0.02 and 0.1 accumulated, two steps run, 0.06 is left and cut to 0.02,
    // so the next frame steps at once. A step time of 0 must not pass, since an empty accumulator
    // would already satisfy the comparison.
    if (stepTime > 0.0f && accumulator_ >= stepTime) {
        accumulator_ -= stepTime;
        // Both subtractions come before the first step: onPause may zero the accumulator from
        // inside a step, and a later subtraction would drive it below 0.
        const bool second = accumulator_ >= stepTime;
        if (second) {
            accumulator_ -= stepTime;
            if (accumulator_ > stepTime)
                accumulator_ = stepTime;
        }
        step(stepTime);
        if (second)
            step(stepTime);
    }
    // 4.
    if (gWorldRenderer)
        gWorldRenderer->update(stepInput_.views, stepInput_.viewCount, dt);
}

// The suspended state is read once at the top, so a pause that the world's step asks for first
// holds back the next step. The hook, the clearing of the block and the camera's step run even
// while suspended.
void WorldPackage::step(float stepTime)
{
    // 1.
    const bool suspended = applicationPaused() || scriptPause_;
    // 2.
    if (!suspended && gControllerMgr) {
        gControllerMgr->capture(&stepInput_);
    } else if (suspended) {
        for (ChPadInput& port : stepInput_.ports)
            port = ChPadInput{};
        stepInput_.pauseCode = 0;
        stepInput_.pauseArgument = 0;
        stepInput_.viewCount = 0;
    }
    stepInput_.stepTime = stepTime;
    // 3.
    if (!suspended && gWorld)
        gWorld->step(stepInput_);
    // 4.
    afterWorldStep(stepTime);
    // 5.
    clearStepInput(stepInput_);
    // 6. Only a countdown above 0 moves: from -1 a signed word would run down to overflow.
    if (!suspended && pauseCountdown_ > 0) {
        // A countdown of 3 toggles the pause on the third step that is not suspended.
        if (--pauseCountdown_ == 0 && gApp)
            gApp->togglePause();
    }
    // 7.
    if (gCameraMgr)
        gCameraMgr->step(stepInput_, !suspended, stepTime);
}

void WorldPackage::onPause(bool)
{
    // Time gathered before the pause would otherwise be played as extra steps.
    accumulator_ = 0.0f;
}

void WorldPackage::registerScriptTypes(PSymbolTable& table)
{
    // The world's types in the order of their table; each later world type takes its
    // place here. A type naming a global gets it ("gNameTable", "gValueFieldMgr").
    ParserType* const worldTypes[] = {
        &gTypeWorldScriptInterface,
        &gTypeTObjectInterface,
        &gTypeTScriptedObjectInterface,
        &gTypeTNameTableInterface,
        &gTypeNamedObjectInterface,
        &gTypeValueFieldMgrInterface,
        &gTypeValueFieldInterface,
        &gTypeValueFieldNodeInterface,
        &gTypeWLevelInterface,
        &gTypeWorldObjectInterface,
        &gTypeWCoRoutineInterface,
        &gTypeAnimSequenceInterface,
        &gTypeAnimSequencerInterface,
        &gTypeWActorInterface,
        &gTypeWStaticMeshInterface,
        &gTypeWSkyInterface,
        &gTypeWTriggerInterface,
        &gTypeWSectorInterface,
        &gTypeWPortalInterface,
        &gTypeWOccluderInterface,
        &gTypeWReflectorInterface,
        &gTypeWColliderInterface,
        &gTypeWEdgeListInterface,
        &gTypeWLightInterface,
        &gTypeWNavGraphInterface,
        &gTypeNavNodeInterface,
        &gTypeWSoundElementInterface,
        &gTypeWTransformInterface,
        &gTypeMoverInterface,
        &gTypeScriptedMoverInterface,
        &gTypeLinkedMoverInterface,
        &gTypeProjectileInterface,
        &gTypeWorldEffectInterface,
        &gTypeCameraMgrInterface,
        &gTypeTrackCamInterface,
        &gTypeScriptCamInterface,
        &gTypeChaseCamInterface,
        &gTypeWCinematicCameraInterface,
        &gTypeWorldMessageInterface,
        &gTypeDamageMessageInterface,
        // The abstract base of the named-object reference types the linker makes.
        &gTypeNamedObjectRefSuper,
    };
    for (ParserType* type : worldTypes)
        table.addType(type);
    addPropertyBookTypes(table);
}

bool WorldPackage::enterWorld(uint32_t levelId)
{
    if (gWorldScript) {
        PSymbolTable& table = gWorldScript->table();
        // A table already linked holds the types from an earlier enter.
        if (!table.isLinked()) {
            table.linkBuiltIns();
            registerScriptTypes(table);
            if (gGuiTypeRegistrar)
                gGuiTypeRegistrar(table);
            else
                addPropertyBookTypes(table);
        }
    }
    if (!gWorld || !gWorld->loadLevelData(levelId)) {
        // leaveWorld runs here although no onEnterWorld was called, so the onLeaveWorld methods
        // must bear being called without it.
        leaveWorld();
        return false;
    }
    if (gCameraMgr)
        gCameraMgr->onEnterWorld();
    if (gWorldRenderer)
        gWorldRenderer->onEnterWorld();
    gSoundDevice.setUpdateRate(gWorld->getStepRate());
    flags_ |= kWorldEntered;
    return true;
}

void WorldPackage::leaveWorld()
{
    // The renderer lets go first: its passes point into the render configuration of the level that
    // unloadLevelData takes down.
    if (gWorldRenderer)
        gWorldRenderer->onLeaveWorld();
    if (gCameraMgr)
        gCameraMgr->onLeaveWorld();
    if (gWorld)
        gWorld->unloadLevelData();
    if (gWorldScript) {
        gWorldScript->unloadModules();
        gWorldScript->freeLevelData();
    }
    gSoundDevice.setUpdateRate(kDefaultSoundRate);
    flags_ &= ~kWorldEntered;
}

void WorldPackage::startPlay(bool keepInput)
{
    // Zeroes the frame counter before the objects are built, so that their render nodes are
    // stamped from the new count.
    if (gWorldRenderer)
        gWorldRenderer->onStartPlay();
    if (gCameraMgr)
        gCameraMgr->init();
    if (gWorld) {
        gWorld->reset();
        gWorld->instantiateAll();
        setMinFrameTime(gWorld->getStepTime());
    }
    if (gControllerMgr)
        gControllerMgr->onStartPlay();
    // Needs the objects: it reads the level's ground shape and looks up the value fields.
    if (gWorldRenderer)
        gWorldRenderer->afterStartPlay();
    clearStepInput(stepInput_);
    if (gControllerMgr) {
        gControllerMgr->setPorts(false, -1);
        if (!keepInput)
            gControllerMgr->holdPorts(true, -1);
    }
    flags_ |= kPlaying;
    // A countdown left from an earlier play is dropped here, before postInitLevel, so one started
    // there is kept.
    pauseCountdown_ = -1;
    if (gWorld)
        gWorld->postInitLevel();
}

void WorldPackage::stopPlay()
{
    if (gControllerMgr)
        gControllerMgr->onStopPlay();
    if (gCameraMgr)
        gCameraMgr->shutdown();
    if (gWorld)
        gWorld->unload();
    // After the world's unload this releases the render nodes that are still listed.
    if (gWorldRenderer)
        gWorldRenderer->onStopPlay();
    flags_ &= ~kPlaying;
    setMinFrameTime(kDefaultMinFrameTime);
}

void WorldPackage::reloadLevel(uint32_t levelId)
{
    gSoundDevice.setLoadLock(true);
    stopPlay();
    leaveWorld();
    // Only after leaveWorld, since a level still in use could count as referenced.
    gResourceManager.evictUnreferenced(levelId);
    if (enterWorld(levelId))
        startPlay(false);
    gSoundDevice.setLoadLock(false);
}
