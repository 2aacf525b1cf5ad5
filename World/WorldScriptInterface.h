// "WorldScript" (global "gWorld"): the world service of level and object scripts. A
// service value has no fields and is always valid; its methods (0x100 to 0x124) reach the
// world, the world script's functions, timers and coroutines, the world package, the
// application, the controller manager and the spatial queries.
#pragma once

#include "parser/PBinding.h"

class WorldScriptInterface : public PVariable {
public:
    enum Method {
        kAssertMsg = PMethodIndex::kBindingBase,
        kTogglePause,
        kLoadScript,
        kFCallScriptV,
        kFCallScriptS,
        kFCallScriptF1,
        kFCallScriptF,
        kICallScriptV,
        kICallScriptS,
        kICallScriptI,
        kVCallScriptI,
        kVCallScriptV,
        kICallScriptSW,
        kPreloadScript,
        kInstallTimer,
        kInstallFloatTimer,
        kInstallIntTimer,
        kInstallObjectTimer,
        kInstallScriptableObjectTimer,
        kRemoveTimer,
        kIsTimerActive,
        kInstallCoRoutine,
        kInstallObjectCoRoutine,
        kTimeStep,
        kCurFrame,
        kCurTime,
        kGetGroundHeight,
        kGetGroundHeight3D,
        kRodTest,
        kRand,
        kFrand,
        kGetLevelDimensions,
        kReloadLevel,
        kDumpTypes,
        kTestButton,
        kPause,
        kIsDelayed,  // 0x124
        kMethodEnd,
    };
    static_assert(kIsDelayed == 0x124);

    ParserType* getScriptType() const override;
    bool isValid() const override { return true; }
    void callMethod(int index, PVMContext& context) override;
};

class TypeWorldScriptInterface : public TypePBinding<WorldScriptInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeWorldScriptInterface gTypeWorldScriptInterface;
