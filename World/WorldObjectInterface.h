// The script type "WorldObject": a value bound to a WorldObject (World/WorldObject.h),
// below "NamedObject". Its 61 methods take the indices 0x10e to 0x14a and place, turn,
// query and link the object; the object types below it continue from kMethodEnd.
//
// Every method that changes the transform, the scale or the flags word makes the object
// call onTransformChanged (the flags only when the word changed). A script may not change
// the flag bits that the world's lists and managers own (kScriptOwnedFlags' complement).
// On an unbound or stale value nothing happens and the result is left, except that the
// template property getters give their default and "clearObject" unbinds.
#pragma once

#include "World/TObjectInterface.h"

#include <cstdint>

class WorldObject;

class WorldObjectInterface : public NamedObjectInterface {
public:
    enum Method {
        kSetXForm = NamedObjectInterface::kMethodEnd,  // 0x10e
        kSetScale,
        kSetGroupOverloadMask,
        kGetPosition,
        kSetPosition,
        kSetPositionPt,
        kSetPoint,
        kGetFacing,
        kGetFacingVector,
        kGetYaw,
        kGetDirectionDegrees,
        kSetFacing,
        kSetFacingZ,
        kSetFacingDir,
        kSetFacingVector,
        kRotateAroundPoint,
        kGetMover,
        kSetMover,
        kClearObject,
        kGetTargetPos,
        kRotate,
        kRotateAADelta,
        kSetRotationAA,
        kGetRotationAA,
        kRotateAA,
        kWorldToObject,
        kWorldToObjectVec,
        kObjectToWorld,
        kObjectToWorldVec,
        kSetCollisionType,
        kSetFlags,
        kClearFlags,
        kGetFlags,
        kSetCollisionFlags,
        kClearCollisionFlags,
        kGetCollisionFlags,
        kRequestDelete,
        kCreateSound,
        kSetSoundSlot,
        kSetSoundParameter,
        kStartSound,
        kStopSound,
        kSetPersistentSound,
        kGetLastSoundSlot,
        kIsSoundPlaying,
        kGetStringPropDef,
        kGetStringProp,
        kGetIntProp,
        kGetFloatProp,
        kGetPoint3Prop,
        kGetColorProp,
        kCanCollide,
        kDisableCollisions,
        kIsDestroyed,
        kFollowObject,
        kFollowObjectWXForm,
        kFollowObjectWOffset,
        kFollowObjectWOffsetFacing,
        kSetLinkInfo,
        kUnlink,
        kSetCollisionMesh,  // 0x14a
        kMethodEnd,
    };
    static_assert(kMethodEnd == 0x14b);

    // The flag bits a script may set or clear: not those the world's lists, the spatial
    // manager and the class code own (in the world, active, render node, kill pending,
    // moved, nodes, linked, sector object, child, character, visible).
    static constexpr uint32_t kScriptOwnedFlags = ~0x400A43E3u;

    ParserType* getScriptType() const override;
    // A value of another type is unbound: the object must be a world object.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a world object while the value is valid, else null.
    WorldObject* getWorldObject() const;
};

class TypeWorldObjectInterface : public TypeTObjectBinding<WorldObjectInterface, TypeNamedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWorldObjectInterface gTypeWorldObjectInterface;
