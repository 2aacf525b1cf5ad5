// The script type "CharacterInterface": a value bound to a CharacterBase
// (character/CharacterBase.h), below "WorldObject", its 70 methods from 0x14b to 0x190: the
// scales and speed, part values (mover, controllers, states, variables, components,
// procedural animations, mover modes), actions and reactions, bones, the target, links,
// the ground and the collision shape. Every other index goes to the world binding, so a
// character value answers every "WorldObject" method too.
//
// Every method first checks that the value is bound to a live character (a value bound to
// an object of another class acts as unbound); otherwise it does nothing and leaves the
// result and the out-arguments as the caller set them. "setCharacter" alone also runs on
// an unbound value: it binds it. A part result is bound through the part frame
// (character/ChPartInterface.h): a result slot of another type gets nothing, a part of
// another class binds as none. A lookup that finds nothing gives an unbound value, -1 or
// no change as its row says.
#pragma once

#include "World/WorldObjectInterface.h"

class CharacterBase;

class CharacterInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetCharacter = WorldObjectInterface::kMethodEnd,  // 0x14b
        kGetMasterScale,
        kGetMasterSpeed,
        kSetMasterScale,
        kSetMasterSpeed,
        kGetMover,
        kFindController,
        kFindProcAnim,
        kFindState,
        kFindVariable,
        kFindVal,
        kFindVec,
        kFindComponent,
        kGetComponentID,
        kGetVal,
        kGetVec,
        kSetVal,
        kSetVec,
        kSetActiveController,
        kGetActiveController,
        kIsAI,
        kSetAI,
        kFindPropSet,
        kSetAction,
        kSetActionID,
        kGetActionID,
        kSetReaction,
        kGetBoneIndex,
        kGetBonePosByIndex,
        kGetBoneNormalByIndex,
        kGetBoneRowByIndex,
        kGetPlayerID,
        kGetTeamID,
        kGetAverageRootVel,
        kGetGroundMode,
        kGetAirborneMode,
        kGetLinkMode,
        kSetMoverMode,
        kClearMoverMode,
        kSetPlayer,
        kSetTeam,
        kGetTarget,
        kSetTarget,
        kSetTargetPosOffset,
        kSetTargetNodeID,
        kClearTarget,
        kSetTargetBias,
        kGetFacingVectorOfCharacter,
        kFindClosestObj,
        kFindClosestEdge,
        kResetChannels,
        kLinkToPosition,
        kAttachRefNodeToObject,
        kIsLinked,
        kSetPushWeight,
        kGetPushWeight,
        kGetGroundHeight,
        kGetGroundFlags,
        kGetGroundObj,
        kGetHorizontalRadius,
        kGetVerticalRadius,
        kSetHorizontalRadius,
        kSetVerticalRadius,
        kGetColCenter,
        kSetBoxExt,
        kSetBaseOffset,
        kSetCharacterFlags,
        kClearCharacterFlags,
        kGetCharacterFlags,
        kSetupTriCache,  // 0x190
        kMethodEnd,
    };
    static_assert(kMethodEnd == 0x191);

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a character while the value is valid, else null.
    CharacterBase* getCharacter() const;
};

class TypeCharacterInterface : public TypeTObjectBinding<CharacterInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeCharacterInterface gTypeCharacterInterface;
