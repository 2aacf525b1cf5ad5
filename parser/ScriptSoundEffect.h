// The script type "SoundEffect": a value that owns at most one sound at a time, played
// through the script sound table (Framework/ScriptSoundTable.h), which keeps the sound's
// vectors and stops it when the application switches packages. The value holds only its
// script handle; once the table's record belongs to another sound, the value's setters
// and getters do nothing.
#pragma once

#include "parser/PBinding.h"
#include "parser/PVariable.h"

class ScriptSoundEffect : public PVariable {
public:
    enum Method : int32_t {
        kCreate = PMethodIndex::kBindingBase,
        kCreate3d,
        kStart,
        kStop,
        kSetParameterValue,
        kGetPosition,
        kSetPosition,
        kSetPoint,
        kGetVelocity,
        kSetVelocity,
        kSetVelPoint,
        kGetOrientation,
        kSetOrientation,
        kSetOrientationPoint,
        kIsPlaying,
        kMethodEnd
    };

    ParserType* getScriptType() const override;
    // While the handle is current and its sound lives.
    bool isValid() const override;
    void callMethod(int index, PVMContext& context) override;

    // For the framework's own callers.
    void create3d(const char* name, const Point3* position, const Point3* velocity, const Point3* orientation);
    void start();
    void stop();
    bool isPlaying() const;

    int32_t handle = -1;
};

// Supports operator code 20 only.
class TypeScriptSoundEffect final : public TypePBinding<ScriptSoundEffect> {
public:
    using TypePBinding::TypePBinding;
    bool supportsOperator(int code) const override;
};

extern TypeScriptSoundEffect gTypeScriptSoundEffect;
