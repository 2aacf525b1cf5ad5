// The script type "WorldEffect": a value bound to a WorldEffect (World/WorldEffect.h),
// below "WorldObject", its methods from 0x14b: making the effect on this object or as a
// spawned object at the origin, starting, stopping and killing it, its collision sphere,
// its resource's name and its control flags.
//
// "stop" and "kill" unbind the value of an effect that frees itself when done (0x200):
// the object may be gone by the next call. "kill" requests the kill, which the effect's
// next step carries out. Resources that are no effect definition count as not loaded;
// "getFxName" without one leaves the result.
#pragma once

#include "World/WorldObjectInterface.h"

class WorldEffect;

class WorldEffectInterface : public WorldObjectInterface {
public:
    enum Method {
        kCreate = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSCreate,
        kSetupCollisionInfo,
        kStart,
        kStop,
        kKill,
        kIsDone,
        kGetFxName,
        kSetTurnOffWhenObjectDies,
        kSetNoDeleteFx,
        kGetFollowFlags,
        kSetFollowFlags,
        kClearFollowFlags,  // 0x157
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a world effect.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a world effect while the value is valid, else null.
    WorldEffect* getWorldEffect() const;
};

class TypeWorldEffectInterface : public TypeTObjectBinding<WorldEffectInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWorldEffectInterface gTypeWorldEffectInterface;
