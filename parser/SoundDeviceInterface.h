// The script type "SoundDevice", whose one instance is the script global "gSndDev":
// scripts load sound groups, play and queue events, drive the music, the reverb and the
// categories of the global sound device through it. PSymbolTable::addSoundTypes enters it
// with "SoundEffect" (parser/ScriptSoundEffect.h).
#pragma once

#include "parser/PBinding.h"
#include "parser/PVariable.h"

// No data: every method acts on gSoundDevice.
class SoundDeviceInterface : public PVariable {
public:
    enum Method : int32_t {
        kLoadGroupEvents = PMethodIndex::kBindingBase,
        kIsGroupLoading,
        kUnloadGroupEvents,
        kPlaySound,
        kPlaySound3d,
        kQueueSound,
        kDestroyAllSoundEvents,
        kSetMusic,
        kResetMusic,
        kPauseMusic,
        kStopMusic,
        kStartReverb,
        kStopReverb,
        kPauseReverb,
        kGetCategoryVolume,
        kSetCategoryVolume,
        kGetCategoryPaused,
        kSetCategoryPaused,
        kStopCategory,
        kMethodEnd
    };
    // What "getCategoryVolume" gives for a name that is no category.
    static constexpr float kMissingCategoryVolume = 0.75f;

    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override;
};

class TypeSoundDeviceInterface final : public TypePBinding<SoundDeviceInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeSoundDeviceInterface gTypeSoundDeviceInterface;
