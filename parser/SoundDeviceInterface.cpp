/*
 * Turns the script's calls on the sound device into calls on gSoundDevice. The method table gives
 * each script name its index, result type and argument types; callMethod reads the arguments,
 * using small helpers that put zero in place of missing numbers, and passes them to the device or
 * to a category looked up by name. Success and state answers go back to the script as 0 or 1. The
 * last function enters this type and the sound effect type into a symbol table together.
 */
#include "parser/SoundDeviceInterface.h"

#include "Framework/SoundDevice.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "parser/ScriptSoundEffect.h"

namespace {

using namespace PMethodTable;

// gTypeInvalid ends a list without being counted: kTextThreeInts holds four types and goes with
// kFour below.
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextPoint[] = {&gTypePString, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kTextThreeInts[] = {&gTypePString, &gTypePInt, &gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextIntFloat[] = {&gTypePString, &gTypePInt, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kIntFloat[] = {&gTypePInt, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextInt[] = {&gTypePString, &gTypePInt, &gTypeInvalid};

using D = SoundDeviceInterface;
// The methods declared with gTypePInt answer only 0 or 1; getCategoryVolume is the one with a
// float result.
constexpr PMethodEntry kMethods[] = {
    {"loadGroupEvents", method(D::kLoadGroupEvents, &gTypeInvalid, kTextThreeInts, kFour)},
    {"isGroupLoading", method(D::kIsGroupLoading, &gTypePInt, kText, kOne)},
    {"unloadGroupEvents", method(D::kUnloadGroupEvents, &gTypeInvalid, kText, kOne)},
    {"playSound", method(D::kPlaySound, &gTypeInvalid, kText, kOne)},
    {"playSound3d", method(D::kPlaySound3d, &gTypeInvalid, kTextPoint, kTwo)},
    {"queueSound", method(D::kQueueSound, &gTypeInvalid, kText, kOne)},
    {"destroyAllSoundEvents", method(D::kDestroyAllSoundEvents, &gTypeInvalid, kFloat, kOne)},
    {"setMusic", method(D::kSetMusic, &gTypePInt, kTextIntFloat, kThree)},
    {"resetMusic", method(D::kResetMusic, &gTypePInt)},
    {"pauseMusic", method(D::kPauseMusic, &gTypePInt, kIntFloat, kTwo)},
    {"stopMusic", method(D::kStopMusic, &gTypePInt, kFloat, kOne)},
    {"startReverb", method(D::kStartReverb, &gTypeInvalid, kText, kOne)},
    {"stopReverb", method(D::kStopReverb, &gTypeInvalid)},
    {"pauseReverb", method(D::kPauseReverb, &gTypeInvalid, kInt, kOne)},
    {"getCategoryVolume", method(D::kGetCategoryVolume, &gTypePFloat, kText, kOne)},
    {"setCategoryVolume", method(D::kSetCategoryVolume, &gTypeInvalid, kTextFloat, kTwo)},
    {"getCategoryPaused", method(D::kGetCategoryPaused, &gTypePInt, kText, kOne)},
    {"setCategoryPaused", method(D::kSetCategoryPaused, &gTypeInvalid, kTextInt, kTwo)},
    {"stopCategory", method(D::kStopCategory, &gTypeInvalid, kText, kOne)},
};

// A missing argument reads as 0, 0.0 or no text.
int32_t intArg(const PVMCallBlock& call, int i)
{
    const int32_t* value = call.argInt(i);
    return value ? *value : 0;
}

bool truthArg(const PVMCallBlock& call, int i)
{
    // Any value but 0 is true, so 2 and -1 count as true and a missing argument as false.
    return intArg(call, i) != 0;
}

float floatArg(const PVMCallBlock& call, int i)
{
    const float* value = call.argFloat(i);
    return value ? *value : 0.0f;
}

SoundCategory* categoryArg(const PVMCallBlock& call)
{
    // The category methods all take the name as argument 0. Null stands for a missing name as well
    // as for an unknown category, so callers need a single check.
    const char* name = call.argText(0);
    return name ? gSoundDevice.getCategory(name) : nullptr;
}

} // namespace

// The last argument is the name of the script global; the sound effect type passes none.
constinit TypeSoundDeviceInterface gTypeSoundDeviceInterface{"SoundDevice", &gTypePVariable, kMethods, 4,
                                                             "gSndDev"};

ParserType* SoundDeviceInterface::getScriptType() const
{
    return &gTypeSoundDeviceInterface;
}

void SoundDeviceInterface::callMethod(int index, PVMContext& context)
{
    // The base handles the indexes outside this type's range, and gets the context before a call
    // block is made from it.
    if (index < kLoadGroupEvents || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    SoundDevice& device = gSoundDevice;
    // Read for every method, even those whose first argument is a number, such as pauseMusic;
    // their cases leave it alone.
    const char* text = call.argText(0);
    switch (index) {
    case kLoadGroupEvents:
        // The three integers become flags: 1, 0, 2 is passed on as true, false, true.
        if (text)
            device.loadGroupEvents(text, truthArg(call, 1), truthArg(call, 2), truthArg(call, 3));
        break;
    case kIsGroupLoading:
        // Without a name the answer is 0 and the device is not asked.
        call.setResultInt(text && device.isGroupLoading(text) ? 1 : 0);
        break;
    case kUnloadGroupEvents:
        if (text)
            device.unloadGroupEvents(text);
        break;
    case kPlaySound:
        // The script gets no handle back, so it cannot address this one sound later; a SoundEffect
        // value is the way to keep hold of one.
        device.startEvent(device.createEvent(text, nullptr, nullptr, nullptr), true, -1.0f);
        break;
    case kPlaySound3d: {
        const auto* point = call.argAs<PPoint3>(1);
        const Point3 position = point ? point->get() : Point3();
        // Without a point argument the event gets a null position, not the default Point3 that
        // fills the local.
        const SoundEventHandle sound = device.createEvent(text, point ? &position : nullptr, nullptr, nullptr);
        if (sound.isValid())
            device.startEvent(sound, true, -1.0f);
        break;
    }
    case kQueueSound:
        device.queueEvent(device.createEvent(text, nullptr, nullptr, nullptr), -1.0f);
        break;
    case kDestroyAllSoundEvents:
        // A missing argument is passed as 0.0.
        device.destroyAllEvents(floatArg(call, 0));
        break;
    case kSetMusic:
        // For the arguments "theme", 1, 2.5 the device gets true and 2.5, and its answer becomes 1
        // or 0.
        call.setResultInt(device.setMusic(text, truthArg(call, 1), floatArg(call, 2)) ? 1 : 0);
        break;
    case kResetMusic:
        call.setResultInt(device.resetMusic() ? 1 : 0);
        break;
    case kPauseMusic:
        call.setResultInt(device.pauseMusic(truthArg(call, 0), floatArg(call, 1)) ? 1 : 0);
        break;
    case kStopMusic:
        call.setResultInt(device.stopMusic(floatArg(call, 0)) ? 1 : 0);
        break;
    case kStartReverb:
        if (text)
            device.startReverb(text);
        break;
    case kStopReverb:
        device.stopReverb();
        break;
    case kPauseReverb:
        device.pauseReverb(truthArg(call, 0));
        break;
    case kGetCategoryVolume: {
        const SoundCategory* category = categoryArg(call);
        // A script cannot tell an unknown category from one whose volume really is 0.75.
        call.setResultFloat(category ? category->getVolume() : kMissingCategoryVolume);
        break;
    }
    case kSetCategoryVolume:
        // An unknown category is left out silently, but a missing volume is not: it reads as 0.0
        // and is set.
        if (SoundCategory* category = categoryArg(call))
            category->setVolume(floatArg(call, 1));
        break;
    case kGetCategoryPaused: {
        const SoundCategory* category = categoryArg(call);
        // An unknown category counts as not paused.
        call.setResultInt(category && category->getPaused() ? 1 : 0);
        break;
    }
    case kSetCategoryPaused:
        if (SoundCategory* category = categoryArg(call))
            category->setPaused(truthArg(call, 1));
        break;
    case kStopCategory:
        if (SoundCategory* category = categoryArg(call))
            category->stopAll();
        break;
    }
    // Reached from every case, also when a missing name or category meant nothing was done.
    call.finish();
}

void PSymbolTable::addSoundTypes()
{
    // One call enters both types, so a script that can reach the device can also declare sound
    // effects.
    addType(&gTypeSoundDeviceInterface);
    addType(&gTypeScriptSoundEffect);
}
