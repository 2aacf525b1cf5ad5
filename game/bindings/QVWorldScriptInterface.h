// "QVWorldScript" (global "gQVWorld", base "WorldScript"): the game's world service of
// level scripts. Its methods (0x125 to 0x14c) hand over between levels and the shell, make
// and remove players, switch controller ports, drive the flashlight projector, set and
// report the fog, resolve resource names, tell state variables, switch world rendering
// and run two spatial queries; other codes go to "WorldScript". A service value has no
// fields and is always valid; without the world or the object a method needs, it does
// nothing and leaves its result as the script preset it.
#pragma once

#include "World/WorldScriptInterface.h"

class QVWorldScriptInterface : public WorldScriptInterface {
public:
    enum Method {
        kRestartShell = WorldScriptInterface::kMethodEnd,
        kLoadWorld,
        kLoadSounds,
        kSendMessageToAll,
        kCreatePlayer,
        kRemovePlayer,
        kGetPlayer,
        kQueueDelay,
        kGetControllerCount,
        kSetBannerFont,
        kGetTimeStep,
        kIsSphereVisible,
        kGetCameraPos,
        kEnableFlashlight,
        kDisableFlashlight,
        kUpdateFlashlight,
        kFlashlightEnabled,
        kGetFlashlightVarPtr,
        kGetFlashlightObject,
        kGetFlashlightCharacter,
        kGetFlashlightScreenLoc,
        kGetFlashlightWorldLoc,
        kSetFlashlightColor,
        kSetFlashlightProjection,
        kSetFlashlightDistance,
        kAddFlashlightIgnore,
        kSetFlashlightVantuMode,
        kSetFogStart,
        kSetFogEnd,
        kSetFogColour,
        kGetFogColour,
        kGetFogRange,
        kIdToName,
        kResolveResName,
        kIsValidResId,
        kNotifyStateChange,
        kSetWorldRendering,
        kGetWorldRendering,
        kCreateLightningBlast,
        kGetGroundFlagsAndObjectAt,  // 0x14c
        kMethodEnd,
    };
    static_assert(kRestartShell == 0x125 && kGetGroundFlagsAndObjectAt == 0x14c);
    // The objects a lightning blast reaches at most.
    static constexpr int kMaxBlastObjects = 50;

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
};

class TypeQVWorldScriptInterface : public TypePBinding<QVWorldScriptInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeQVWorldScriptInterface gTypeQVWorldScriptInterface;
