/*
 * Lets scripts read and change the game's state: method tables give each call its script name,
 * result type and argument types, and the callMethod functions carry the calls out on
 * gCommonState, its working profile and save image, and the application's settings. A call arrives
 * as a method index; one outside the type's own range goes to PVariable, the rest read their
 * arguments and set their result through a PVMCallBlock that is finished last. Player and status
 * objects work through a pointer to a record, so copies of them share it. registerGameStateTypes
 * puts the types and the global gCommon into a symbol table.
 */
#include "game/GameStateJunctions.h"

#include "Framework/AppDevice.h"
#include "Framework/LocalizationManager.h"
#include "Framework/PackageApp.h"
#include "Framework/PropertyBook.h"
#include "Framework/SoundDevice.h"
#include "World/WorldPackage.h"
#include "game/QVApp.h"
#include "game/QVCommonState.h"
#include "game/QVKeyboardEventMod.h"
#include "game/QVWorldPackage.h"
#include "game/QVWorldRenderer.h"
#include "game/bindings/QuestInterface.h"
#include "graphics/ShadowMapMgr.h"
#include "gui/GuiManager.h"
#include "gui/SaveGame.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "parser/PropertyBookInterface.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace {

using namespace PMethodTable;
using C = QVCommonJunction;
using G = GameStatusJunction;
using P = PlayerJunction;
using M = ProfileMgrJunction;

// kNone has two jobs in the tables below: as a result type it marks a method that returns nothing,
// and in an argument list it is the closing entry.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kI = &gTypePInt;
constexpr ParserType* kF = &gTypePFloat;
constexpr ParserType* kS = &gTypePString;
constexpr ParserType* kP = &gTypePPoint3;
// Argument lists in call order, each closed by kNone. kInt2Point, for example, is two integers and
// then a point, which setMapMarker reads back as arguments 0, 1 and 2. A row without a list takes
// no arguments.
constexpr ParserType* const kText[] = {kS, kNone};
constexpr ParserType* const kInt[] = {kI, kNone};
constexpr ParserType* const kInt2[] = {kI, kI, kNone};
constexpr ParserType* const kInt3[] = {kI, kI, kI, kNone};
// Seven integers used as outputs: getSoundStats returns nothing and writes its numbers into these
// arguments.
constexpr ParserType* const kInt7[] = {kI, kI, kI, kI, kI, kI, kI, kNone};
constexpr ParserType* const kFloat[] = {kF, kNone};
constexpr ParserType* const kFloat2[] = {kF, kF, kNone};
constexpr ParserType* const kPoint[] = {kP, kNone};
constexpr ParserType* const kIntPoint[] = {kI, kP, kNone};
constexpr ParserType* const kInt2Point[] = {kI, kI, kP, kNone};
constexpr ParserType* const kIntText[] = {kI, kS, kNone};

// The rows stand in the order of the method ids, from kLocalizeString on. A new method needs a row
// here, an id at the same place in the enum and a case in one of the three call functions below.
// An id without a case still compiles, but its call does nothing and sets no result.
constexpr PMethodEntry kCommonMethods[] = {
    {"localizeString", method(C::kLocalizeString, kS, kText)},
    {"getPropertySet", method(C::kGetPropertySet, &gTypePropertySetInterface, kText)},
    {"getNumPlayers", method(C::kGetNumPlayers, kI)},
    {"setNumPlayers", method(C::kSetNumPlayers, kNone, kInt)},
    {"getPlayer", method(C::kGetPlayer, &gTypePlayerJunction, kInt)},
    {"isFirstTimeInShell", method(C::kIsFirstTimeInShell, kI)},
    {"unsetFirstTimeInShell", method(C::kUnsetFirstTimeInShell, kNone)},
    {"setShellTargetInterface", method(C::kSetShellTargetInterface, kNone, kText)},
    {"getShellTargetInterface", method(C::kGetShellTargetInterface, kS)},
    {"checkSignoutKickOccured", method(C::kCheckSignoutKickOccured, kI)},
    {"unsetSignoutKickOccured", method(C::kUnsetSignoutKickOccured, kNone)},
    {"isDebug", method(C::kIsDebug, kI)},
    {"getGameStatus", method(C::kGetGameStatus, &gTypeGameStatusJunction)},
    {"fixMousePoints", method(C::kFixMousePoints, kNone, kPoint)},
    {"getPlayType", method(C::kGetPlayType, kI)},
    {"getLevelName", method(C::kGetLevelName, kS, kInt)},
    {"getLevelIdxFromName", method(C::kGetLevelIdxFromName, kI, kText)},
    {"getLevelSelectName", method(C::kGetLevelSelectName, kS, kInt)},
    {"getLevelSelectIdxFromName", method(C::kGetLevelSelectIdxFromName, kI, kText)},
    {"getMappedLevelSelect", method(C::kGetMappedLevelSelect, kI, kInt)},
    {"getCollectibleQuest", method(C::kGetCollectibleQuest, kS, kInt)},
    {"getDovricItemFromLevelSelect", method(C::kGetDovricItemFromLevelSelect, kI, kInt)},
    {"getIngotName", method(C::kGetIngotName, kS, kInt)},
    {"getIngotIdFromName", method(C::kGetIngotIdFromName, kI, kText)},
    {"getCurrentLevelIdx", method(C::kGetCurrentLevelIdx, kI)},
    {"setPlayType", method(C::kSetPlayType, kNone, kInt)},
    {"switchActiveProfile", method(C::kSwitchActiveProfile, kNone, kInt)},
    {"doBootCheck", method(C::kDoBootCheck, kNone)},
    {"resetProfile", method(C::kResetProfile, kNone)},
    {"resetProgress", method(C::kResetProgress, kNone)},
    {"resetProfileOptions", method(C::kResetProfileOptions, kNone)},
    {"updateOptions", method(C::kUpdateOptions, kNone)},
    {"isProfileEmpty", method(C::kIsProfileEmpty, kI)},
    {"setProfileEmpty", method(C::kSetProfileEmpty, kNone)},
    {"isSaveUIActive", method(C::kIsSaveUIActive, kI)},
    {"loadProfileSet", method(C::kLoadProfileSet, kNone)},
    {"saveProfile", method(C::kSaveProfile, kNone)},
    {"saveOptionsOnly", method(C::kSaveOptionsOnly, kNone)},
    {"forceChangeDevice", method(C::kForceChangeDevice, kNone)},
    {"canPlayerSave", method(C::kCanPlayerSave, kI)},
    {"startBacktrackingMode", method(C::kStartBacktrackingMode, kNone, kText)},
    {"endBacktrackingMode", method(C::kEndBacktrackingMode, kNone)},
    {"setActiveQuestID", method(C::kSetActiveQuestID, kNone, kInt)},
    {"getActiveQuestID", method(C::kGetActiveQuestID, kI)},
    {"revertProfileToCheckpoint", method(C::kRevertProfileToCheckpoint, kNone)},
    {"useCheckpoint", method(C::kUseCheckpoint, kI)},
    {"storeCheckpointData", method(C::kStoreCheckpointData, kNone)},
    {"restoreCheckpoint", method(C::kRestoreCheckpoint, kNone, kInt)},
    {"checkpointRestoreFinished", method(C::kCheckpointRestoreFinished, kNone)},
    {"getStateVar", method(C::kGetStateVar, kI, kInt)},
    {"setStateVar", method(C::kSetStateVar, kNone, kInt2)},
    {"getCheckpointPlayerPosition", method(C::kGetCheckpointPlayerPosition, kP, kInt)},
    {"getCheckpointPlayerFacing", method(C::kGetCheckpointPlayerFacing, kP, kInt)},
    {"getMapMarkerPosition", method(C::kGetMapMarkerPosition, kP, kInt2)},
    {"setMapMarkerPosition", method(C::kSetMapMarkerPosition, kNone, kInt2Point)},
    {"getIngotMapPosition", method(C::kGetIngotMapPosition, kP, kInt)},
    {"setIngotMapPosition", method(C::kSetIngotMapPosition, kNone, kIntPoint)},
    {"isMuseumRevealed", method(C::kIsMuseumRevealed, kI, kInt)},
    {"revealMuseum", method(C::kRevealMuseum, kNone, kInt)},
    {"isMuseumCompleted", method(C::kIsMuseumCompleted, kI, kInt)},
    {"completeMuseum", method(C::kCompleteMuseum, kNone, kInt)},
    {"unrevealMuseum", method(C::kUnrevealMuseum, kNone, kInt)},
    {"isAudioTourCollected", method(C::kIsAudioTourCollected, kI, kInt)},
    {"collectAudioTour", method(C::kCollectAudioTour, kNone, kInt)},
    {"getNumPennies", method(C::kGetNumPennies, kI, kInt2)},
    {"getNumQuarters", method(C::kGetNumQuarters, kI, kInt2)},
    {"getNumAudioTours", method(C::kGetNumAudioTours, kI, kInt2)},
    {"getNumRepairableObjects", method(C::kGetNumRepairableObjects, kI, kInt2)},
    {"isCollected", method(C::kIsCollected, kI, kInt2)},
    {"collect", method(C::kCollect, kNone, kInt2)},
    {"isQuarterCollected", method(C::kIsQuarterCollected, kI, kInt)},
    {"isPennyCollected", method(C::kIsPennyCollected, kI, kInt)},
    {"collectQuarter", method(C::kCollectQuarter, kNone, kInt)},
    {"collectPenny", method(C::kCollectPenny, kNone, kInt)},
    {"isFirstTimePickup", method(C::kIsFirstTimePickup, kI, kInt)},
    {"spendPennies", method(C::kSpendPennies, kNone, kInt)},
    {"spendQuarters", method(C::kSpendQuarters, kNone, kInt)},
    {"getQuartersInInventory", method(C::kGetQuartersInInventory, kI)},
    {"getPenniesInInventory", method(C::kGetPenniesInInventory, kI)},
    {"isIngotCollected", method(C::kIsIngotCollected, kI, kInt)},
    {"getLastIngotReceived", method(C::kGetLastIngotReceived, kI)},
    {"collectIngot", method(C::kCollectIngot, kNone, kInt)},
    {"clearCollectedIngots", method(C::kClearCollectedIngots, kNone)},
    {"isTriviaQuestionComplete", method(C::kIsTriviaQuestionComplete, kI, kInt)},
    {"setTriviaQuestionComplete", method(C::kSetTriviaQuestionComplete, kNone, kInt)},
    {"isTriviaQuestionAskedThisRound", method(C::kIsTriviaQuestionAskedThisRound, kI, kInt)},
    {"setTriviaQuestionAskedThisRound", method(C::kSetTriviaQuestionAskedThisRound, kNone, kInt)},
    {"resetTriviaQuestionsAskedThisRound", method(C::kResetTriviaQuestionsAskedThisRound, kNone)},
    {"isGalleryItemUnlocked", method(C::kIsGalleryItemUnlocked, kI, kInt)},
    {"setGalleryItemUnlocked", method(C::kSetGalleryItemUnlocked, kNone, kInt)},
    {"isRepairableObjectFixed", method(C::kIsRepairableObjectFixed, kI, kInt)},
    {"setRepairableObject", method(C::kSetRepairableObject, kNone, kInt3)},
    {"setNIVideoWatched", method(C::kSetNIVideoWatched, kNone, kInt)},
    {"isNIVideoWatched", method(C::kIsNIVideoWatched, kI, kInt)},
    {"getTokenPoints", method(C::kGetTokenPoints, kI)},
    {"awardTokenPoints", method(C::kAwardTokenPoints, kNone, kInt)},
    {"spendTokenPoints", method(C::kSpendTokenPoints, kNone, kInt)},
    {"getMaxRewards", method(C::kGetMaxRewards, kI)},
    {"getCompletedRewards", method(C::kGetCompletedRewards, kI)},
    {"setSoundVolume", method(C::kSetSoundVolume, kNone, kFloat)},
    {"getSoundVolume", method(C::kGetSoundVolume, kF)},
    {"setVoicesVolume", method(C::kSetVoicesVolume, kNone, kFloat)},
    {"getVoicesVolume", method(C::kGetVoicesVolume, kF)},
    {"setMusicVolume", method(C::kSetMusicVolume, kNone, kFloat)},
    {"getMusicVolume", method(C::kGetMusicVolume, kF)},
    {"getBrightness", method(C::kGetBrightness, kF)},
    {"setBrightness", method(C::kSetBrightness, kNone, kFloat)},
    {"getGamma", method(C::kGetGamma, kF)},
    {"setGamma", method(C::kSetGamma, kNone, kFloat)},
    {"getWindowed", method(C::kGetWindowed, kI)},
    {"setWindowed", method(C::kSetWindowed, kNone, kInt)},
    {"getFullscreenAntiAliasing", method(C::kGetFullscreenAntiAliasing, kI)},
    {"setFullscreenAntiAliasing", method(C::kSetFullscreenAntiAliasing, kNone, kInt)},
    {"getRenderShadows", method(C::kGetRenderShadows, kI)},
    {"setRenderShadows", method(C::kSetRenderShadows, kNone, kInt)},
    {"getRenderReflections", method(C::kGetRenderReflections, kI)},
    {"setRenderReflections", method(C::kSetRenderReflections, kNone, kInt)},
    {"getLowResVideos", method(C::kGetLowResVideos, kI)},
    {"setLowResVideos", method(C::kSetLowResVideos, kNone, kInt)},
    {"toggleFullscreen", method(C::kToggleFullscreen, kNone)},
    {"getEnableRumble", method(C::kGetEnableRumble, kI)},
    {"setEnableRumble", method(C::kSetEnableRumble, kNone, kInt)},
    {"checkUseSubtitles", method(C::kCheckUseSubtitles, kI)},
    {"setUseSubtitles", method(C::kSetUseSubtitles, kNone, kInt)},
    {"setInvertXAxis", method(C::kSetInvertXAxis, kNone, kInt)},
    {"getInvertXAxis", method(C::kGetInvertXAxis, kI)},
    {"setInvertYAxis", method(C::kSetInvertYAxis, kNone, kInt)},
    {"getInvertYAxis", method(C::kGetInvertYAxis, kI)},
    {"getMinigameDifficulty", method(C::kGetMinigameDifficulty, kI)},
    {"setMinigameDifficulty", method(C::kSetMinigameDifficulty, kNone, kInt)},
    {"checkMinigameConfigCompleted", method(C::kCheckMinigameConfigCompleted, kI, kInt2)},
    {"setMinigameConfigCompleted", method(C::kSetMinigameConfigCompleted, kNone, kInt2)},
    {"checkMinigameBonusCollected", method(C::kCheckMinigameBonusCollected, kI, kInt)},
    {"setMinigameBonusCollected", method(C::kSetMinigameBonusCollected, kNone, kInt)},
    {"setPresenceMode", method(C::kSetPresenceMode, kNone, kInt2)},
    {"setPresenceContext", method(C::kSetPresenceContext, kNone, kInt3)},
    {"setPresenceProperty", method(C::kSetPresenceProperty, kNone, kInt3)},
    {"showWorldCoords", method(C::kShowWorldCoords, kNone, kInt)},
    {"checkShowWorldCoords", method(C::kCheckShowWorldCoords, kI)},
    {"setShowFps", method(C::kSetShowFps, kNone, kInt)},
    {"getShowFps", method(C::kGetShowFps, kI)},
    {"getFps", method(C::kGetFps, kF)},
    {"setShowSoundStats", method(C::kSetShowSoundStats, kNone, kInt)},
    {"getShowSoundStats", method(C::kGetShowSoundStats, kI)},
    {"getSoundStats", method(C::kGetSoundStats, kNone, kInt7)},
    {"wasLastLevelLoadedDirectly", method(C::kWasLastLevelLoadedDirectly, kI)},
    {"clearLastLevelLoadedDirectly", method(C::kClearLastLevelLoadedDirectly, kNone)},
    {"getCheatFlags", method(C::kGetCheatFlags, kI)},
    {"setCheatFlags", method(C::kSetCheatFlags, kNone, kInt)},
    {"setCheatFlagsI", method(C::kSetCheatFlagsI, kNone, kInt2)},
    {"clearCheatFlags", method(C::kClearCheatFlags, kNone, kInt)},
    {"getCheatParam", method(C::kGetCheatParam, kI, kInt)},
    {"dbgAssert", method(C::kDbgAssert, kNone, kIntText)},
    {"dbDisableSave", method(C::kDbDisableSave, kNone)},
    {"setProgressState", method(C::kSetProgressState, kNone, kText)},
    {"pauseSystemMusic", method(C::kPauseSystemMusic, kNone, kInt)},
    {"getNoClipVideoDimensions", method(C::kGetNoClipVideoDimensions, kNone, kFloat2)},
    {"isXRDemo", method(C::kIsXRDemo, kI)},
    {"getRealLanguage", method(C::kGetRealLanguage, kI)},
    {"enableHomeButtonMenu", method(C::kEnableHomeButtonMenu, kNone, kInt)},
    {"quitApplication", method(C::kQuitApplication, kNone)},
    {"enableEventMod", method(C::kEnableEventMod, kNone, kInt)},
};
// The first half checks the rows against the ids from kLocalizeString on, the second that there
// are as many rows as ids. kMethodEnd is one past the last id, so it counts as outside the range
// in callMethod too.
static_assert(pvRowsRunInOrder(kCommonMethods, C::kLocalizeString) &&
              std::size(kCommonMethods) == C::kMethodEnd - C::kLocalizeString);

// The methods of one QVGameStatus record. getLevelName takes no argument here and reads the
// record's own field, while the common junction's method of that name takes a level index.
constexpr PMethodEntry kStatusMethods[] = {
    {"setLevelName", method(G::kSetLevelName, kNone, kText)},
    {"getLevelName", method(G::kGetLevelName, kS)},
    {"isBacktracking", method(G::kIsBacktracking, kI)},
    {"setPuzzleState", method(G::kSetPuzzleState, kNone, kInt)},
    {"getPuzzleState", method(G::kGetPuzzleState, kI)},
    {"setLevelTransformName", method(G::kSetLevelTransformName, kNone, kText)},
    {"getLevelTransformName", method(G::kGetLevelTransformName, kS)},
    {"setDidDive", method(G::kSetDidDive, kNone, kInt)},
    {"getDidDive", method(G::kGetDidDive, kI)},
};
static_assert(pvRowsRunInOrder(kStatusMethods, G::kSetLevelName) &&
              std::size(kStatusMethods) == G::kMethodEnd - G::kSetLevelName);

// setFlags and clearFlags take masks: the first adds bits and the second removes them, so neither
// replaces the whole word. getPoints and addPoints reach the record's points only when their first
// argument is 0.
constexpr PMethodEntry kPlayerMethods[] = {
    {"setFlags", method(P::kSetFlags, kNone, kInt)},
    {"getFlags", method(P::kGetFlags, kI)},
    {"clearFlags", method(P::kClearFlags, kNone, kInt)},
    {"resetPoints", method(P::kResetPoints, kNone)},
    {"getPoints", method(P::kGetPoints, kI, kInt)},
    {"addPoints", method(P::kAddPoints, kNone, kInt2)},
};
static_assert(pvRowsRunInOrder(kPlayerMethods, P::kSetFlags) &&
              std::size(kPlayerMethods) == P::kMethodEnd - P::kSetFlags);

// Apart from the first two rows, the first argument is the index of a profile in the save image.
// The common junction's methods of the same names work on the profile in play instead.
constexpr PMethodEntry kProfileMethods[] = {
    {"setAllowSaving", method(M::kSetAllowSaving, kNone, kInt)},
    {"getActiveProfileIdx", method(M::kGetActiveProfileIdx, kI)},
    {"calculateGameProgress", method(M::kCalculateGameProgress, kF, kInt)},
    {"getLevelName", method(M::kGetLevelName, kS, kInt)},
    {"isIngotCollected", method(M::kIsIngotCollected, kI, kInt2)},
    {"isProfileEmpty", method(M::kIsProfileEmpty, kI, kInt)},
};
static_assert(pvRowsRunInOrder(kProfileMethods, M::kSetAllowSaving) &&
              std::size(kProfileMethods) == M::kMethodEnd - M::kSetAllowSaving);

// ---- Arguments and results ----------------------------------------------------------

// An absent or non-integer argument reads as `fallback`, out of every range the methods
// check.
int intArg(const PVMCallBlock& call, int i, int fallback = -1)
{
    const int32_t* value = call.argInt(i);
    // Callers that read a switch or an amount pass 0 as the fallback: spendPennies without a
    // number spends 0, and a missing switch reads as off, where -1 would read as on.
    return value ? *value : fallback;
}

// An argument that is missing or no float reads as 0.0f, and the caller cannot tell it from a zero
// that was passed.
float floatArg(const PVMCallBlock& call, int i)
{
    const float* value = call.argFloat(i);
    return value ? *value : 0.0f;
}

// A text argument that is no live string reads as "".
const char* textArg(const PVMCallBlock& call, int i)
{
    const char* text = call.argText(i);
    return text ? text : "";
}

// A half-open test: with a count of 3, the values 0, 1 and 2 pass, while -1 and 3 fail. This is
// what turns away the -1 that intArg gives for a missing index.
bool inRange(int value, int count)
{
    return value >= 0 && value < count;
}

// Stands in front of each use of an ingot number in a bit test or a collection here, since the
// number comes straight from a script.
bool isIngot(int ingot)
{
    return inRange(ingot, QVProfile::kIngotCount);
}

// The audio tours' bit set of the working profile.
constexpr int kAudioTourBits = 64;

// Does nothing when the call's result is no PPoint3. The components are script variables
// themselves, so each is set through its value member.
void setResultPoint(const PVMCallBlock& call, const Point3& point)
{
    if (auto* result = call.resultAs<PPoint3>()) {
        result->x.value = point.x;
        result->y.value = point.y;
        result->z.value = point.z;
    }
}

// Returns false and leaves `point` as it was when argument i is no PPoint3, so that a setter can
// skip its store instead of writing a made-up position.
bool pointArg(const PVMCallBlock& call, int i, Point3& point)
{
    const auto* value = call.argAs<PPoint3>(i);
    if (!value)
        return false;
    point = Point3(value->x.value, value->y.value, value->z.value);
    return true;
}

// The counterpart of pointArg: it stores into the argument object, not into the call's result, and
// passes over an argument that is no point.
void writePoint(const PVMCallBlock& call, int i, const Point3& point)
{
    if (auto* value = call.argAs<PPoint3>(i)) {
        value->x.value = point.x;
        value->y.value = point.y;
        value->z.value = point.z;
    }
}

// Serves an output argument. One that is missing or has no integer slot is passed over, and the
// outputs after it are still written.
void setOutInt(const PVMCallBlock& call, int i, int value)
{
    if (PVariable* out = call.arg(i)) {
        if (int32_t* slot = out->intValue())
            *slot = value;
    }
}

// The float form of setOutInt; an argument of another type is left alone, not converted.
void setOutFloat(const PVMCallBlock& call, int i, float value)
{
    if (PVariable* out = call.arg(i)) {
        if (float* slot = out->floatValue())
            *slot = value;
    }
}

// Copies `text` into a field of `size` bytes, cut to fit and always ended.
void copyName(char* field, int size, const char* text)
{
    // Stopping at size - 1 leaves at least one zero of the cleared field as the end mark: a size
    // of 8 keeps at most 7 characters. `size` must be at least 1.
    const size_t length = strnlen(text, size_t(size - 1));
    // The whole field is cleared, so no tail of a longer earlier name stays behind the new one.
    // `text` must not point into `field`, because the clearing would wipe it before the copy.
    std::memset(field, 0, size_t(size));
    std::memcpy(field, text, length);
}

// A name field read within its size, whatever it holds.
void setResultField(const PVMCallBlock& call, const char* field, int size)
{
    // Room for kLevelPathSize characters and the end mark, so `size` must not be greater than
    // kLevelPathSize.
    char text[QVProfile::kLevelPathSize + 1];
    // A field filled to its last byte has no end mark of its own. strnlen then gives `size`, and
    // the mark is added to the copy.
    const size_t length = strnlen(field, size_t(size));
    std::memcpy(text, field, length);
    text[length] = '\0';
    call.setResultText(text);
}

// The copy is needed because a string_view need not end in a zero, while setResultText takes a
// plain C string. Text longer than kLevelPathSize is cut to that length.
void setResultView(const PVMCallBlock& call, std::string_view text)
{
    char copy[QVProfile::kLevelPathSize + 1];
    const size_t length = text.size() < QVProfile::kLevelPathSize ? text.size() : QVProfile::kLevelPathSize;
    std::memcpy(copy, text.data(), length);
    copy[length] = '\0';
    call.setResultText(copy);
}

// ---- The application's settings ------------------------------------------------------

int registryValue(const char* name, int defaultValue)
{
    // Starting from the default gives an answer even when there is no application to ask.
    int value = defaultValue;
    if (gApp)
        gApp->getRegistryDword(name, &value, defaultValue);
    return value;
}

// Tells a stored setting from a default. With nothing stored the two reads give 0 and 1, so the
// answer is false; with a stored 5 they give 5 and 5, so it is true. Without an application the
// answer is false.
bool registryHas(const char* name)
{
    // A missing value gives each default back; a stored one gives itself both times.
    return gApp && registryValue(name, 0) == registryValue(name, 1);
}

// Without an application the value is dropped, and registryValue goes on giving its caller's
// default.
void setRegistryValue(const char* name, int value)
{
    if (gApp)
        gApp->setRegistryDword(name, value);
}

// Brings the display in line with the stored setting; it does not flip the setting. setWindowed
// only stores the choice, and this call carries it out.
void toggleFullscreen()
{
    AppDevice* device = appDevice();
    // A choice that was never stored is no reason to switch, so the display stays in its present
    // mode.
    if (!device || !registryHas("DisplayFullscreen"))
        return;
    const bool wantsFullscreen = registryValue("DisplayFullscreen", 1) != 0;
    // One side asks for fullscreen and the other reports a window, so equal values mean that wish
    // and device disagree. Fullscreen wanted (true) in a window (true) toggles; fullscreen wanted
    // (true) when already fullscreen (false) does nothing.
    if (wantsFullscreen == device->isWindowed())
        device->toggleFullscreen();
}

// Stores the choice and passes it to the running renderer. The cast gives null when there is no
// renderer or it is not the game's own, and then the setting alone changes.
void setRenderReflections(int value)
{
    setRegistryValue("DisplayEnableReflections", value);
    if (auto* renderer = dynamic_cast<QVWorldRenderer*>(gWorldRenderer))
        renderer->setReflectionsEnabled(value != 0);
}

// switchVideoRoot is handed no value, so the store has to stay ahead of it: whatever it reads from
// the settings is then the new choice. With no game world package, only the setting changes.
void setLowResVideos(int value)
{
    setRegistryValue("DisplayLowResVideos", value);
    if (auto* package = dynamic_cast<QVWorldPackage*>(gWorldPackage))
        package->switchVideoRoot();
}

// ---- The working profile's options -----------------------------------------------------

float option(uint32_t offset)
{
    // `offset` is the place of a field in the profile, such as QVProfile::kSoundVolume, not a
    // running number, and it must name a field that holds a float.
    return gCommonState.workingProfile.real(offset);
}

// The volumes, brightness and gamma are heard and seen at once.
void setAppliedOption(uint32_t offset, float value)
{
    gCommonState.workingProfile.setReal(offset, value);
    // Has to follow the store, because it is given no value and the working profile must already
    // hold the new one.
    gCommonState.applyOptions();
}

// Any non-zero byte counts as set, so scripts see just 0 or 1.
int flag(uint32_t offset)
{
    return gCommonState.workingProfile.byte(offset) != 0 ? 1 : 0;
}

// Rumble, subtitles and the inverts are read where they are used or at the next
// application of the options.
void setFlag(uint32_t offset, int value)
{
    // Brings whatever number the script gave down to 0 or 1, so 5 is stored as 1. applyOptions is
    // not called here; a script that wants that calls updateOptions afterwards.
    gCommonState.workingProfile.setByte(offset, value != 0 ? 1 : 0);
}

// Looks the key up in the application's language, or in language 0 when there is no application. A
// missing argument is looked up as an empty key.
void localizeString(const PVMCallBlock& call)
{
    const int language = gApp ? gApp->language : 0;
    const char* text = gLocalizationManager.lookup(textArg(call, 0), nullptr, language);
    // A null and an empty text are treated alike, so a string that is not there shows up as the
    // placeholder.
    call.setResultText(text && text[0] ? text : QVCommonJunction::kPlaceholderText);
}

// Hands a script one named set out of the common property book, through the PropertySetInterface
// that the call has as its result.
void getPropertySet(const PVMCallBlock& call)
{
    auto* result = call.resultAs<PropertySetInterface>();
    if (!result)
        return;
    ResourceBase* book = gCommonState.commonProperties.get();
    const PropertyBook* properties = asPropertyBook(gCommonState.commonProperties);
    // Two things can go wrong, a common resource that is no property book and a name the book does
    // not have. Both leave `set` null.
    const PropertySet* set = properties ? properties->findSet(textArg(call, 0)) : nullptr;
    // The set is part of the book, so the book goes along with it. When no set was found, both are
    // passed as null.
    result->setSet(set, set ? book : nullptr);
}

void getSoundStats(const PVMCallBlock& call)
{
    // The numbers are matched by position: the device's first is written to argument 0, its
    // seventh to argument 6.
    int stats[7] = {};
    gSoundDevice.getStats(stats[0], stats[1], stats[2], stats[3], stats[4], stats[5], stats[6]);
    for (int i = 0; i < 7; ++i)
        setOutInt(call, i, stats[i]);
}

void getNoClipVideoDimensions(const PVMCallBlock& call)
{
    const GuiDisplayPreset* preset = gGuiMgr ? gGuiMgr->getCurrentPreset() : nullptr;
    // The negated comparison also turns away a NaN, which `aspect <= 0` would let through, and it
    // keeps the division by the aspect away from zero. On this way out the script's two arguments
    // keep their old values.
    if (!preset || !(preset->aspect > 0.0f))
        return;
    float width = 0.0f, height = 0.0f;
    noClipVideoDimensions(preset->aspect, width, height);
    setOutFloat(call, 0, width);
    setOutFloat(call, 1, height);
}

// Expects level, marker and point, in that order.
void setMapMarker(const PVMCallBlock& call)
{
    const int level = intArg(call, 0), marker = intArg(call, 1);
    Point3 point;
    // Both indices and the point must be good before the profile is touched, so a faulty call
    // leaves the marker as it was.
    if (inRange(level, QVProfile::kLevelCount) && inRange(marker, QVProfile::kMarkersPerLevel) &&
        pointArg(call, 2, point))
        gCommonState.workingProfile.setMapMarker(level, marker, point);
}

void setIngotPosition(const PVMCallBlock& call)
{
    const int ingot = intArg(call, 0);
    Point3 point;
    // The same rule as for the map markers: an unknown ingot or a missing point changes nothing.
    if (inRange(ingot, QVProfile::kIngotCount) && pointArg(call, 1, point))
        gCommonState.workingProfile.setIngotPosition(ingot, point);
}

// The first group of the common junction's methods: tables, players, profiles, saving.
bool callTablesAndProfiles(int index, const PVMCallBlock& call)
{
    QVCommonState& s = gCommonState;
    // Each of the three group functions returns false for an index it has no case for, and
    // callMethod then tries the next. A case that breaks counts as handled even when it did
    // nothing.
    switch (index) {
    case C::kLocalizeString: localizeString(call); break;
    case C::kGetPropertySet: getPropertySet(call); break;
    case C::kGetNumPlayers: call.setResultInt(s.numPlayers); break;
    // Testing the pointer, rather than taking intArg's fallback, keeps a call without a number
    // from storing -1. kSetPlayType below does the same.
    case C::kSetNumPlayers: if (const int32_t* n = call.argInt(0)) s.numPlayers = *n; break;
    case C::kGetPlayer:
        if (auto* result = call.resultAs<PlayerJunction>()) {
            const int i = intArg(call, 0);
            // The script gets a pointer to the record in gCommonState, not a copy, so what it sets
            // there changes the game's own player. A bad index gives a null record, on which the
            // player methods do nothing and return no value.
            result->setRecord(inRange(i, QVCommonState::kPlayerCount) ? &s.players[i] : nullptr);
        }
        break;
    case C::kIsFirstTimeInShell: call.setResultInt(s.firstTimeInShell); break;
    case C::kUnsetFirstTimeInShell: s.firstTimeInShell = 0; break;
    case C::kSetShellTargetInterface:
        copyName(s.shellTargetInterface, QVCommonState::kLevelNameSize, textArg(call, 0));
        break;
    case C::kGetShellTargetInterface:
        setResultField(call, s.shellTargetInterface, QVCommonState::kLevelNameSize);
        break;
    case C::kCheckSignoutKickOccured: call.setResultInt(s.signOutKickOccurred); break;
    case C::kUnsetSignoutKickOccured: s.signOutKickOccurred = 0; break;
    case C::kIsDebug: call.setResultInt(0); break;
    // Like getPlayer, this hands out the shared record itself, here the single gameStatus.
    case C::kGetGameStatus:
        if (auto* result = call.resultAs<GameStatusJunction>())
            result->setRecord(&s.gameStatus);
        break;
    case C::kFixMousePoints: {
        // The point goes back as it came: the display needs no correction here.
        Point3 point;
        if (pointArg(call, 0, point))
            writePoint(call, 0, point);
        break;
    }
    case C::kGetPlayType: call.setResultInt(s.playType); break;
    case C::kGetLevelName: call.setResultText(s.getLevelName(intArg(call, 0))); break;
    case C::kGetLevelIdxFromName: call.setResultInt(s.findLevel(textArg(call, 0))); break;
    case C::kGetLevelSelectName: call.setResultText(s.getLevelSelectName(intArg(call, 0))); break;
    case C::kGetLevelSelectIdxFromName: call.setResultInt(s.findLevelSelect(textArg(call, 0))); break;
    case C::kGetMappedLevelSelect: {
        const int level = intArg(call, 0);
        // The level is checked before the mapping is asked; one outside 0 to kLevelCount - 1 gives
        // 0.
        call.setResultInt(inRange(level, QVCommonState::kLevelCount) ? s.getMappedLevelSelect(level) : 0);
        break;
    }
    case C::kGetCollectibleQuest: call.setResultText(s.getCollectibleQuest(intArg(call, 0))); break;
    case C::kGetDovricItemFromLevelSelect: {
        const int entry = intArg(call, 0);
        // `entry` counts places in the level selection, not levels, so its bound is
        // kLevelSelectCount and not the kLevelCount used above.
        call.setResultInt(inRange(entry, QVCommonState::kLevelSelectCount) ? s.getDovricItemFromLevelSelect(entry)
                                                                           : 0);
        break;
    }
    case C::kGetIngotName: call.setResultText(s.getIngotName(intArg(call, 0))); break;
    case C::kGetIngotIdFromName: call.setResultInt(s.findIngot(textArg(call, 0))); break;
    case C::kGetCurrentLevelIdx: call.setResultInt(s.getCurrentLevelIndex()); break;
    case C::kSetPlayType: if (const int32_t* n = call.argInt(0)) s.playType = *n; break;
    case C::kSwitchActiveProfile: s.switchActiveProfile(intArg(call, 0)); break;
    case C::kDoBootCheck: s.doBootCheck(); break;
    case C::kResetProfile: s.resetProfile(); break;
    case C::kResetProgress: s.resetProgress(); break;
    case C::kResetProfileOptions: s.resetProfileOptions(); break;
    case C::kUpdateOptions: s.applyOptions(); break;
    // Asks the working profile. The method of the same name on ProfileMgr asks a profile of the
    // save image by its index.
    case C::kIsProfileEmpty: call.setResultInt(s.workingProfile.isEmpty() ? 1 : 0); break;
    case C::kSetProfileEmpty: s.workingProfile.setEmpty(true); break;
    // Having no save popup counts as not busy.
    case C::kIsSaveUIActive: call.setResultInt(gSaveGame && gSaveGame->isBusy() ? 1 : 0); break;
    case C::kLoadProfileSet: s.loadProfileSet(); break;
    case C::kSaveProfile: s.saveProfile(); break;
    case C::kSaveOptionsOnly: s.saveOptionsOnly(); break;
    case C::kForceChangeDevice: break;
    case C::kCanPlayerSave: call.setResultInt(1); break;
    case C::kStartBacktrackingMode: s.startBacktrackingMode(textArg(call, 0)); break;
    case C::kEndBacktrackingMode: s.endBacktrackingMode(); break;
    case C::kSetActiveQuestID: s.setActiveQuestID(intArg(call, 0)); break;
    case C::kGetActiveQuestID: call.setResultInt(s.workingProfile.activeQuest()); break;
    case C::kRevertProfileToCheckpoint: s.revertProfileToCheckpoint(); break;
    case C::kUseCheckpoint: call.setResultInt(s.useCheckpoint() ? 1 : 0); break;
    case C::kStoreCheckpointData: s.storeCheckpointData(); break;
    // The fallback has to be 0 here: with the usual -1, a call without an argument would restore
    // with true.
    case C::kRestoreCheckpoint: s.restoreCheckpoint(intArg(call, 0, 0) != 0); break;
    case C::kCheckpointRestoreFinished: s.checkpointRestoreFinished(); break;
    case C::kGetStateVar: call.setResultInt(s.getStateVar(intArg(call, 0))); break;
    case C::kSetStateVar:
        // A missing value skips the store altogether, because any number put in its place would be
        // a real state. The index goes on as given, -1 when it is missing.
        if (const int32_t* value = call.argInt(1))
            s.setStateVar(intArg(call, 0), *value);
        break;
    case C::kGetCheckpointPlayerPosition: setResultPoint(call, s.getCheckpointPlayerPosition()); break;
    case C::kGetCheckpointPlayerFacing: setResultPoint(call, s.getCheckpointPlayerFacing()); break;
    case C::kGetMapMarkerPosition: {
        const int level = intArg(call, 0), marker = intArg(call, 1);
        // Both indices have to be good before mapMarker is called; otherwise the script gets a
        // default Point3.
        const bool known = inRange(level, QVProfile::kLevelCount) && inRange(marker, QVProfile::kMarkersPerLevel);
        setResultPoint(call, known ? s.workingProfile.mapMarker(level, marker) : Point3());
        break;
    }
    case C::kSetMapMarkerPosition: setMapMarker(call); break;
    case C::kGetIngotMapPosition: {
        const int ingot = intArg(call, 0);
        // An unknown ingot gives a default Point3, and the profile is not asked.
        setResultPoint(call, inRange(ingot, QVProfile::kIngotCount) ? s.workingProfile.ingotPosition(ingot) : Point3());
        break;
    }
    case C::kSetIngotMapPosition: setIngotPosition(call); break;
    default: return false;
    }
    return true;
}

// The second group: collectibles and the bit sets of the working profile.
bool callProgress(int index, const PVMCallBlock& call)
{
    QVCommonState& s = gCommonState;
    // Read with the -1 fallback for the methods that take an index. Those that take an amount read
    // the argument again with 0, because -1 would be a real amount there.
    const int a = intArg(call, 0);
    switch (index) {
    case C::kIsMuseumRevealed: call.setResultInt(s.isMuseumRevealed(a) ? 1 : 0); break;
    case C::kRevealMuseum: s.setMuseumRevealed(a, true); break;
    case C::kIsMuseumCompleted: call.setResultInt(s.isMuseumCompleted(a) ? 1 : 0); break;
    case C::kCompleteMuseum: s.completeMuseum(a); break;
    // The way back from revealMuseum: the same setter with the flag off.
    case C::kUnrevealMuseum: s.setMuseumRevealed(a, false); break;
    // Reads the bit straight from the working profile, with the offset of the set, its size in
    // bits and the bit wanted. Collecting a tour goes through gCommonState instead.
    case C::kIsAudioTourCollected: call.setResultInt(s.workingProfile.bit(QVProfile::kAudioTours, kAudioTourBits, a) ? 1 : 0); break;
    case C::kCollectAudioTour: s.collectAudioTour(a); break;
    // The second argument chooses between two counts and reads as false when it is missing. The
    // three methods after this one follow the same rule.
    case C::kGetNumPennies: call.setResultInt(s.getNumPennies(a, intArg(call, 1, 0) != 0)); break;
    case C::kGetNumQuarters: call.setResultInt(s.getNumQuarters(a, intArg(call, 1, 0) != 0)); break;
    case C::kGetNumAudioTours: call.setResultInt(s.getNumAudioTours(a, intArg(call, 1, 0) != 0)); break;
    case C::kGetNumRepairableObjects: call.setResultInt(s.getNumRepairableObjects(a, intArg(call, 1, 0) != 0)); break;
    case C::kIsCollected: call.setResultInt(s.isCollected(a, intArg(call, 1)) ? 1 : 0); break;
    case C::kCollect: s.collect(a, intArg(call, 1)); break;
    case C::kIsQuarterCollected: call.setResultInt(s.isQuarterCollected(a) ? 1 : 0); break;
    case C::kIsPennyCollected: call.setResultInt(s.isPennyCollected(a) ? 1 : 0); break;
    case C::kCollectQuarter: s.collectQuarter(a); break;
    case C::kCollectPenny: s.collectPenny(a); break;
    case C::kIsFirstTimePickup: call.setResultInt(s.isFirstTimePickup(a) ? 1 : 0); break;
    case C::kSpendPennies: s.spendPennies(intArg(call, 0, 0)); break;
    case C::kSpendQuarters: s.spendQuarters(intArg(call, 0, 0)); break;
    // This and the penny count are read straight from the working profile, while spending goes
    // through gCommonState.
    case C::kGetQuartersInInventory: call.setResultInt(s.workingProfile.integer(QVProfile::kQuartersInInventory)); break;
    case C::kGetPenniesInInventory: call.setResultInt(s.workingProfile.integer(QVProfile::kPenniesInInventory)); break;
    // isIngot comes first in the &&, so isIngotCollected is not called with a number out of range.
    // The ?: takes the whole && as its condition.
    case C::kIsIngotCollected: call.setResultInt(isIngot(a) && s.isIngotCollected(a) ? 1 : 0); break;
    case C::kGetLastIngotReceived: call.setResultInt(s.getLastIngotReceived()); break;
    // A number that is no ingot is ignored, so a mistaken call collects nothing.
    case C::kCollectIngot: if (isIngot(a)) s.collectIngot(a); break;
    case C::kClearCollectedIngots: s.clearCollectedIngots(); break;
    case C::kIsTriviaQuestionComplete: call.setResultInt(s.isTriviaQuestionComplete(a) ? 1 : 0); break;
    case C::kSetTriviaQuestionComplete: s.setTriviaQuestionComplete(a, true); break;
    case C::kIsTriviaQuestionAskedThisRound: call.setResultInt(s.isTriviaQuestionAskedThisRound(a) ? 1 : 0); break;
    case C::kSetTriviaQuestionAskedThisRound: s.setTriviaQuestionAskedThisRound(a, true); break;
    case C::kResetTriviaQuestionsAskedThisRound: s.resetTriviaQuestionsAskedThisRound(); break;
    case C::kIsGalleryItemUnlocked: call.setResultInt(s.isGalleryItemUnlocked(a) ? 1 : 0); break;
    case C::kSetGalleryItemUnlocked: s.setGalleryItemUnlocked(a, true); break;
    case C::kIsRepairableObjectFixed: call.setResultInt(s.isRepairableObjectFixed(a) ? 1 : 0); break;
    case C::kSetRepairableObject:
        // Object 0 stands for none.
        if (a != 0)
            s.setRepairableObject(a, intArg(call, 1, 0) != 0);
        break;
    case C::kSetNIVideoWatched: s.setNIVideoWatched(a, true); break;
    case C::kIsNIVideoWatched: call.setResultInt(s.isNIVideoWatched(a) ? 1 : 0); break;
    // Read from the working profile, as the coin counts are; awarding and spending go through
    // gCommonState, where a missing amount counts as 0.
    case C::kGetTokenPoints: call.setResultInt(s.workingProfile.integer(QVProfile::kTokenPoints)); break;
    case C::kAwardTokenPoints: s.awardTokenPoints(intArg(call, 0, 0), true); break;
    case C::kSpendTokenPoints: s.spendTokenPoints(intArg(call, 0, 0)); break;
    case C::kGetMaxRewards: call.setResultInt(s.getMaxRewards()); break;
    case C::kGetCompletedRewards: call.setResultInt(s.countCompletedRewards()); break;
    default: return false;
    }
    return true;
}

// The third group: options, display settings, debug switches, the application.
bool callOptionsAndDebug(int index, const PVMCallBlock& call)
{
    QVCommonState& s = gCommonState;
    // Here `a` is a switch, a mask or a number to store, so nothing passed reads as 0: off, or no
    // bits. The methods that take an index read it again with the -1 fallback.
    const int a = intArg(call, 0, 0);
    // Read for every method of the group, whatever its argument is. Another type just gives 0.0f,
    // and `f` is used only by the volume, brightness and gamma setters.
    const float f = floatArg(call, 0);
    switch (index) {
    case C::kSetSoundVolume: setAppliedOption(QVProfile::kSoundVolume, f); break;
    case C::kGetSoundVolume: call.setResultFloat(option(QVProfile::kSoundVolume)); break;
    case C::kSetVoicesVolume: setAppliedOption(QVProfile::kVoicesVolume, f); break;
    case C::kGetVoicesVolume: call.setResultFloat(option(QVProfile::kVoicesVolume)); break;
    case C::kSetMusicVolume: setAppliedOption(QVProfile::kMusicVolume, f); break;
    case C::kGetMusicVolume: call.setResultFloat(option(QVProfile::kMusicVolume)); break;
    case C::kGetBrightness: call.setResultFloat(option(QVProfile::kBrightness)); break;
    case C::kSetBrightness: setAppliedOption(QVProfile::kBrightness, f); break;
    case C::kGetGamma: call.setResultFloat(option(QVProfile::kGamma)); break;
    case C::kSetGamma: setAppliedOption(QVProfile::kGamma, f); break;
    // The setting is stored as its opposite: setWindowed(1) stores 0 under DisplayFullscreen, and
    // this reads the 0 and answers 1. With nothing stored, the default 1 means fullscreen and the
    // answer is 0. It tells the stored choice, not the device's present mode.
    case C::kGetWindowed: call.setResultInt(registryValue("DisplayFullscreen", 1) == 0 ? 1 : 0); break;
    case C::kSetWindowed: setRegistryValue("DisplayFullscreen", a == 0 ? 1 : 0); break;
    // The number comes back as it was stored, not brought down to 0 or 1 as the windowed and
    // low-resolution answers are.
    case C::kGetFullscreenAntiAliasing: call.setResultInt(registryValue("DisplayFullscreenAA", 1)); break;
    case C::kSetFullscreenAntiAliasing: setRegistryValue("DisplayFullscreenAA", a); break;
    case C::kGetRenderShadows: call.setResultInt(registryValue("DisplayEnableShadows", 1)); break;
    case C::kSetRenderShadows:
        setRegistryValue("DisplayEnableShadows", a);
        // Shadows switch at once as well as being stored. The setting keeps the number as given,
        // while the shadow manager is told only on or off.
        gShadowMapMgr.setShadowsOn(a != 0);
        break;
    case C::kGetRenderReflections: call.setResultInt(registryValue("DisplayEnableReflections", 1)); break;
    case C::kSetRenderReflections: setRenderReflections(a); break;
    // Alone among the display settings here, this one defaults to 0, so low-resolution videos have
    // to be asked for.
    case C::kGetLowResVideos: call.setResultInt(registryValue("DisplayLowResVideos", 0) != 0 ? 1 : 0); break;
    case C::kSetLowResVideos: setLowResVideos(a); break;
    case C::kToggleFullscreen: toggleFullscreen(); break;
    case C::kGetEnableRumble: call.setResultInt(flag(QVProfile::kRumble)); break;
    case C::kSetEnableRumble: setFlag(QVProfile::kRumble, a); break;
    case C::kCheckUseSubtitles: call.setResultInt(flag(QVProfile::kSubtitles)); break;
    case C::kSetUseSubtitles: setFlag(QVProfile::kSubtitles, a); break;
    case C::kSetInvertXAxis: setFlag(QVProfile::kInvertX, a); break;
    case C::kGetInvertXAxis: call.setResultInt(flag(QVProfile::kInvertX)); break;
    case C::kSetInvertYAxis: setFlag(QVProfile::kInvertY, a); break;
    case C::kGetInvertYAxis: call.setResultInt(flag(QVProfile::kInvertY)); break;
    case C::kGetMinigameDifficulty: call.setResultInt(s.minigameDifficulty); break;
    // `a` cannot show whether an argument came, since 0 is also its fallback, so the pointer is
    // tested before the difficulty is overwritten.
    case C::kSetMinigameDifficulty: if (call.argInt(0)) s.minigameDifficulty = a; break;
    case C::kCheckMinigameConfigCompleted:
        // Both arguments are read with the -1 fallback, because `a` would turn a missing first one
        // into 0, which looks like a real index.
        call.setResultInt(s.checkMinigameConfigCompleted(intArg(call, 0), intArg(call, 1)) ? 1 : 0);
        break;
    case C::kSetMinigameConfigCompleted: s.setMinigameConfigCompleted(intArg(call, 0), intArg(call, 1)); break;
    case C::kCheckMinigameBonusCollected: call.setResultInt(s.checkMinigameBonusCollected(intArg(call, 0)) ? 1 : 0); break;
    case C::kSetMinigameBonusCollected: s.setMinigameBonusCollected(intArg(call, 0)); break;
    case C::kSetPresenceMode:
    case C::kSetPresenceContext:
    case C::kSetPresenceProperty: break;
    case C::kShowWorldCoords: s.showWorldCoordinates = a != 0; break;
    case C::kCheckShowWorldCoords: call.setResultInt(s.showWorldCoordinates); break;
    case C::kSetShowFps: s.showFrameRate = a != 0; break;
    case C::kGetShowFps: call.setResultInt(s.showFrameRate); break;
    // Without an application there is no frame rate to give, so the answer is 0.
    case C::kGetFps: call.setResultFloat(gApp ? gApp->frameRate : 0.0f); break;
    case C::kSetShowSoundStats: s.showSoundStats = a != 0; break;
    case C::kGetShowSoundStats: call.setResultInt(s.showSoundStats); break;
    case C::kGetSoundStats: getSoundStats(call); break;
    case C::kWasLastLevelLoadedDirectly: call.setResultInt(s.lastLevelLoadedDirectly); break;
    case C::kClearLastLevelLoadedDirectly: s.lastLevelLoadedDirectly = 0; break;
    // The flags are an unsigned mask and a script integer is signed, so the casts carry the same
    // 32 bits across. A mask with the top bit alone, 0x80000000, reads as -2147483648 in a script.
    case C::kGetCheatFlags: call.setResultInt(static_cast<int32_t>(s.cheatFlags)); break;
    case C::kSetCheatFlags: s.setCheatFlags(static_cast<uint32_t>(a)); break;
    case C::kSetCheatFlagsI: break;
    case C::kClearCheatFlags: s.clearCheatFlags(static_cast<uint32_t>(a)); break;
    case C::kGetCheatParam: break;
    case C::kDbgAssert: break;
    case C::kDbDisableSave:
        // Stops writing at the save popup. ProfileMgr's setAllowSaving is a separate switch, kept
        // by the save image.
        if (gSaveGame)
            gSaveGame->setWriteAllowed(false);
        break;
    case C::kSetProgressState: s.applyDebugCheckpoints(textArg(call, 0)); break;
    case C::kPauseSystemMusic: break;
    case C::kGetNoClipVideoDimensions: getNoClipVideoDimensions(call); break;
    case C::kIsXRDemo: call.setResultInt(gDemoBundleMounted); break;
    // The same number that localizeString uses for its lookup, with the same 0 when there is no
    // application.
    case C::kGetRealLanguage: call.setResultInt(gApp ? gApp->language : 0); break;
    case C::kEnableHomeButtonMenu: break;
    case C::kQuitApplication:
        if (gApp)
            gApp->requestQuit();
        break;
    case C::kEnableEventMod: gKeyboardEventModEnabled = a != 0; break;
    default: return false;
    }
    return true;
}

} // namespace

// The object behind the script global gCommon. The symbol made in registerGameStateTypes is given
// its address, so it has to outlive the symbol table.
QVCommonJunction gCommonJunction;

// constinit has these built before any start-up code runs, so other globals may use them whatever
// the order of initialization. Scripts know the types by the names given here, such as Player for
// PlayerJunction, and a change of name would break the scripts that use it.
constinit TypeQVCommonJunction gTypeQVCommonJunction{"QVCommonJunction", &gTypePVariable, kCommonMethods, 8};
constinit TypeGameStatusJunction gTypeGameStatusJunction{"GameStatus", &gTypePVariable, kStatusMethods, 8};
constinit TypePlayerJunction gTypePlayerJunction{"Player", &gTypePVariable, kPlayerMethods, 8};
constinit TypeProfileMgrJunction gTypeProfileMgrJunction{"ProfileMgr", &gTypePVariable, kProfileMethods, 4,
                                                         "gProfileMgr"};

// ---- QVCommonJunction ------------------------------------------------------------------

ParserType* QVCommonJunction::getScriptType() const
{
    return &gTypeQVCommonJunction;
}

void QVCommonJunction::callMethod(int index, PVMContext& context)
{
    // An index outside this type's range belongs to PVariable. It is passed on before a
    // PVMCallBlock is made, so the base class starts from the context as it came.
    if (index < kLocalizeString || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    // The groups are tried in order, and && stops at the first that handles the index. The last
    // answer is dropped, so an index without a case simply ends with no result.
    if (!callTablesAndProfiles(index, call) && !callProgress(index, call))
        callOptionsAndDebug(index, call);
    // Closes the call once the result is set. The groups report back by returning, so this line is
    // reached whichever of them ran; a new case must not bypass it.
    call.finish();
}

// ---- GameStatusJunction ------------------------------------------------------------------

ParserType* GameStatusJunction::getScriptType() const
{
    return &gTypeGameStatusJunction;
}

// Copies the pointer and not the record, so both script variables then act on the same state. A
// variable of another kind leaves this one unchanged.
void GameStatusJunction::copyFrom(const PVariable& other)
{
    if (const auto* status = dynamic_cast<const GameStatusJunction*>(&other))
        record_ = status->record_;
}

void GameStatusJunction::callMethod(int index, PVMContext& context)
{
    if (index < kSetLevelName || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    // Without a record the switch is skipped: the call sets no result, but it is still finished
    // below.
    if (QVGameStatus* status = record_) {
        // Both name fields have this size, and the writers and readers below must use the same
        // one, or a name could be read past its field.
        constexpr int size = QVGameStatus::kNameSize;
        switch (index) {
        case kSetLevelName: copyName(status->levelName, size, textArg(call, 0)); break;
        case kGetLevelName: setResultField(call, status->levelName, size); break;
        case kIsBacktracking: call.setResultInt(status->backtracking); break;
        // A call without an integer keeps the old puzzle state, whereas setDidDive takes a missing
        // argument as 0 and clears its mark.
        case kSetPuzzleState: if (const int32_t* v = call.argInt(0)) status->puzzleState = *v; break;
        case kGetPuzzleState: call.setResultInt(status->puzzleState); break;
        case kSetLevelTransformName: copyName(status->levelTransformName, size, textArg(call, 0)); break;
        case kGetLevelTransformName: setResultField(call, status->levelTransformName, size); break;
        case kSetDidDive: status->didDive = intArg(call, 0, 0) != 0; break;
        case kGetDidDive: call.setResultInt(status->didDive); break;
        default: break;
        }
    }
    call.finish();
}

// ---- PlayerJunction ------------------------------------------------------------------------

ParserType* PlayerJunction::getScriptType() const
{
    return &gTypePlayerJunction;
}

// As with the game status, the two variables then share one player record, and points added
// through one are seen through the other.
void PlayerJunction::copyFrom(const PVariable& other)
{
    if (const auto* player = dynamic_cast<const PlayerJunction*>(&other))
        record_ = player->record_;
}

void PlayerJunction::callMethod(int index, PVMContext& context)
{
    if (index < kSetFlags || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    if (QVPlayerRecord* player = record_) {
        // The fallback is -1, which the points methods need: a missing first argument must not
        // pass for 0.
        const int a = intArg(call, 0);
        switch (index) {
        // The presence of the argument is tested because the fallback -1 has every bit set. As a
        // mask it would turn on all flags here and wipe them all in kClearFlags.
        case kSetFlags: if (call.argInt(0)) player->flags |= uint32_t(a); break;
        case kGetFlags: call.setResultInt(static_cast<int32_t>(player->flags)); break;
        case kClearFlags: if (call.argInt(0)) player->flags &= ~uint32_t(a); break;
        case kResetPoints: player->points = 0; break;
        // Points are kept for argument 0 alone. Any other number, or none, answers -1.
        case kGetPoints: call.setResultInt(a == 0 ? player->points : -1); break;
        case kAddPoints:
            // The sum is made in uint32_t because signed overflow is undefined. Unsigned, it
            // wraps: 2147483647 plus 1 becomes -2147483648. Negative amounts still subtract, so 10
            // and -3 give 7, and a missing amount adds 0.
            if (a == 0)
                player->points = int32_t(uint32_t(player->points) + uint32_t(intArg(call, 1, 0)));
            break;
        default: break;
        }
    }
    call.finish();
}

// ---- ProfileMgrJunction ----------------------------------------------------------------------

ParserType* ProfileMgrJunction::getScriptType() const
{
    return &gTypeProfileMgrJunction;
}

void ProfileMgrJunction::callMethod(int index, PVMContext& context)
{
    if (index < kSetAllowSaving || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    QVSaveImage& image = gCommonState.saveImage;
    // Looked up for every method, also for those whose first argument is no profile index. The
    // methods that use `profile` test it for null first and then answer 0, 0.0f or an empty text.
    const QVProfile* profile = image.profile(intArg(call, 0));
    switch (index) {
    // Argument 0 is a switch here and not an index, so it is read again with the fallback 0, and a
    // missing one passes false.
    case kSetAllowSaving: image.setSavingAllowed(intArg(call, 0, 0) != 0); break;
    case kGetActiveProfileIdx: call.setResultInt(image.activeProfile()); break;
    // The calculation takes the index, not the profile, so the null test on `profile` is what
    // keeps an unknown index away from it.
    case kCalculateGameProgress: call.setResultFloat(profile ? gCommonState.calculateGameProgress(intArg(call, 0)) : 0.0f); break;
    case kGetLevelName:
        if (profile)
            setResultView(call, profile->levelPath());
        else
            call.setResultText("");
        break;
    case kIsIngotCollected: {
        const int ingot = intArg(call, 1);
        // Each test guards the next: a profile, then a number in range, and only then the bit in
        // that profile's own ingot set. The common junction's method of this name asks
        // gCommonState instead.
        const bool collected = profile && isIngot(ingot) && profile->bit(QVProfile::kIngots, 32, ingot);
        call.setResultInt(collected ? 1 : 0);
        break;
    }
    // An index without a profile answers 0, so 0 does not prove that there is a profile.
    case kIsProfileEmpty: call.setResultInt(profile && profile->isEmpty() ? 1 : 0); break;
    default: break;
    }
    call.finish();
}

// ---- Registration ----------------------------------------------------------------------------

void noClipVideoDimensions(float aspect, float& width, float& height)
{
    // An aspect of 1.5 gives a width of 320 and a height of about 180; 4/3 gives 360 and about
    // 202.5. The wider the aspect, the smaller the picture, with height to width fixed at
    // practically 9 to 16. `aspect` must not be 0, which getNoClipVideoDimensions checks before it
    // calls.
    width = 480.0f / aspect;
    height = width * 0.5625002f;
}

void registerGameStateTypes(PSymbolTable& table)
{
    // The types go in ahead of the global, whose methods hand out players and the game status as
    // results.
    table.addType(&gTypeQVCommonJunction);
    table.addType(&gTypePlayerJunction);
    table.addType(&gTypeProfileMgrJunction);
    table.addType(&gTypeGameStatusJunction);
    registerQuestTypes(table);
    auto* common = new PGlobalVarSymbol(&gCommonJunction);
    // The symbol belongs to this function until the insert succeeds. When the table refuses it, it
    // is deleted here, and the types registered above stay in the table.
    if (!table.insert(common, "gCommon")) {
        delete common;
        return;
    }
    // Set only once the table has taken the symbol; after a refused insert the pointer is already
    // deleted.
    common->addFlags(PSymbol::kModuleMade);
}
