// The game state's script types: "QVCommonJunction" (the global "gCommon": the game-wide
// state, its tables, progress, options and debug switches), "GameStatus" (the current
// level's record), "Player" (one player record) and "ProfileMgr" (the global "gProfileMgr":
// questions about the three stored profiles). With the quest types and "GuiAnimator" they
// are entered into every world, shell and GUI script by registerGameStateTypes.
//
// Every index a script passes is checked against its table or field: outside it a setter
// changes nothing and a getter gives the empty value (0, 0.0, "", (0, 0, 0)). Names are cut
// to their fields. A "GameStatus" or "Player" value a script made itself refers to no
// record: its methods do nothing and leave the result as the script preset it.
//
// Main thread only.
#pragma once

#include "parser/PBinding.h"
#include "parser/PVariable.h"

class PSymbolTable;
struct QVGameStatus;
struct QVPlayerRecord;

class QVCommonJunction : public PVariable {
public:
    // The methods, in the table's order from 0x100 to 0x1a1.
    enum Method : int32_t {
        kLocalizeString = PMethodIndex::kBindingBase,
        kGetPropertySet, kGetNumPlayers, kSetNumPlayers, kGetPlayer, kIsFirstTimeInShell,
        kUnsetFirstTimeInShell, kSetShellTargetInterface, kGetShellTargetInterface,
        kCheckSignoutKickOccured, kUnsetSignoutKickOccured, kIsDebug, kGetGameStatus,
        kFixMousePoints, kGetPlayType, kGetLevelName, kGetLevelIdxFromName, kGetLevelSelectName,
        kGetLevelSelectIdxFromName, kGetMappedLevelSelect, kGetCollectibleQuest,
        kGetDovricItemFromLevelSelect, kGetIngotName, kGetIngotIdFromName, kGetCurrentLevelIdx,
        kSetPlayType, kSwitchActiveProfile, kDoBootCheck, kResetProfile, kResetProgress,
        kResetProfileOptions, kUpdateOptions, kIsProfileEmpty, kSetProfileEmpty, kIsSaveUIActive,
        kLoadProfileSet, kSaveProfile, kSaveOptionsOnly, kForceChangeDevice, kCanPlayerSave,
        kStartBacktrackingMode, kEndBacktrackingMode, kSetActiveQuestID, kGetActiveQuestID,
        kRevertProfileToCheckpoint, kUseCheckpoint, kStoreCheckpointData, kRestoreCheckpoint,
        kCheckpointRestoreFinished, kGetStateVar, kSetStateVar, kGetCheckpointPlayerPosition,
        kGetCheckpointPlayerFacing, kGetMapMarkerPosition, kSetMapMarkerPosition,
        kGetIngotMapPosition, kSetIngotMapPosition, kIsMuseumRevealed, kRevealMuseum,
        kIsMuseumCompleted, kCompleteMuseum, kUnrevealMuseum, kIsAudioTourCollected,
        kCollectAudioTour, kGetNumPennies, kGetNumQuarters, kGetNumAudioTours,
        kGetNumRepairableObjects, kIsCollected, kCollect, kIsQuarterCollected, kIsPennyCollected,
        kCollectQuarter, kCollectPenny, kIsFirstTimePickup, kSpendPennies, kSpendQuarters,
        kGetQuartersInInventory, kGetPenniesInInventory, kIsIngotCollected, kGetLastIngotReceived,
        kCollectIngot, kClearCollectedIngots, kIsTriviaQuestionComplete,
        kSetTriviaQuestionComplete, kIsTriviaQuestionAskedThisRound,
        kSetTriviaQuestionAskedThisRound, kResetTriviaQuestionsAskedThisRound,
        kIsGalleryItemUnlocked, kSetGalleryItemUnlocked, kIsRepairableObjectFixed,
        kSetRepairableObject, kSetNIVideoWatched, kIsNIVideoWatched, kGetTokenPoints,
        kAwardTokenPoints, kSpendTokenPoints, kGetMaxRewards, kGetCompletedRewards,
        kSetSoundVolume, kGetSoundVolume, kSetVoicesVolume, kGetVoicesVolume, kSetMusicVolume,
        kGetMusicVolume, kGetBrightness, kSetBrightness, kGetGamma, kSetGamma, kGetWindowed,
        kSetWindowed, kGetFullscreenAntiAliasing, kSetFullscreenAntiAliasing, kGetRenderShadows,
        kSetRenderShadows, kGetRenderReflections, kSetRenderReflections, kGetLowResVideos,
        kSetLowResVideos, kToggleFullscreen, kGetEnableRumble, kSetEnableRumble,
        kCheckUseSubtitles, kSetUseSubtitles, kSetInvertXAxis, kGetInvertXAxis, kSetInvertYAxis,
        kGetInvertYAxis, kGetMinigameDifficulty, kSetMinigameDifficulty,
        kCheckMinigameConfigCompleted, kSetMinigameConfigCompleted, kCheckMinigameBonusCollected,
        kSetMinigameBonusCollected, kSetPresenceMode, kSetPresenceContext, kSetPresenceProperty,
        kShowWorldCoords, kCheckShowWorldCoords, kSetShowFps, kGetShowFps, kGetFps,
        kSetShowSoundStats, kGetShowSoundStats, kGetSoundStats, kWasLastLevelLoadedDirectly,
        kClearLastLevelLoadedDirectly, kGetCheatFlags, kSetCheatFlags, kSetCheatFlagsI,
        kClearCheatFlags, kGetCheatParam, kDbgAssert, kDbDisableSave, kSetProgressState,
        kPauseSystemMusic, kGetNoClipVideoDimensions, kIsXRDemo, kGetRealLanguage,
        kEnableHomeButtonMenu, kQuitApplication, kEnableEventMod,
        kMethodEnd
    };
    static_assert(kEnableEventMod == 0x1a1 && kMethodEnd - kLocalizeString == 162);

    // What "localizeString" gives for a key without a text.
    static constexpr const char* kPlaceholderText = "PLACEHOLDER TEXT";

    ParserType* getScriptType() const override;
    // The junction stands for the one game state: nothing to copy.
    void copyFrom(const PVariable&) override {}
    // The one further slot of the junction; it has nothing to take.
    virtual void acceptValue(int) {}
    void callMethod(int index, PVMContext& context) override;
};

// The one junction, the value of "gCommon".
extern QVCommonJunction gCommonJunction;

// "gCommon" is the only junction: a script cannot make another (construct gives null).
class TypeQVCommonJunction final : public TypePBindingBase {
public:
    using TypePBindingBase::TypePBindingBase;
    int getInstanceSize() const override { return static_cast<int>(sizeof(QVCommonJunction)); }
    PVariable* construct(void*) const override { return nullptr; }
};

class GameStatusJunction : public PVariable {
public:
    enum Method : int32_t {
        kSetLevelName = PMethodIndex::kBindingBase,
        kGetLevelName, kIsBacktracking, kSetPuzzleState, kGetPuzzleState, kSetLevelTransformName,
        kGetLevelTransformName, kSetDidDive, kGetDidDive,
        kMethodEnd
    };

    ParserType* getScriptType() const override;
    bool isValid() const override { return record_ != nullptr; }
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;

    QVGameStatus* record() const { return record_; }
    void setRecord(QVGameStatus* record) { record_ = record; }

private:
    QVGameStatus* record_ = nullptr;
};

class PlayerJunction : public PVariable {
public:
    enum Method : int32_t {
        kSetFlags = PMethodIndex::kBindingBase,
        kGetFlags, kClearFlags, kResetPoints, kGetPoints, kAddPoints,
        kMethodEnd
    };

    ParserType* getScriptType() const override;
    bool isValid() const override { return record_ != nullptr; }
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;

    QVPlayerRecord* record() const { return record_; }
    void setRecord(QVPlayerRecord* record) { record_ = record; }

private:
    QVPlayerRecord* record_ = nullptr;
};

class ProfileMgrJunction : public PVariable {
public:
    enum Method : int32_t {
        kSetAllowSaving = PMethodIndex::kBindingBase,
        kGetActiveProfileIdx, kCalculateGameProgress, kGetLevelName, kIsIngotCollected,
        kIsProfileEmpty,
        kMethodEnd
    };

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable&) override {}
    void callMethod(int index, PVMContext& context) override;
};

class TypeGameStatusJunction final : public TypePBinding<GameStatusJunction> {
public:
    using TypePBinding::TypePBinding;
};

class TypePlayerJunction final : public TypePBinding<PlayerJunction> {
public:
    using TypePBinding::TypePBinding;
};

class TypeProfileMgrJunction final : public TypePBinding<ProfileMgrJunction> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeQVCommonJunction gTypeQVCommonJunction;
extern TypeGameStatusJunction gTypeGameStatusJunction;
extern TypePlayerJunction gTypePlayerJunction;
extern TypeProfileMgrJunction gTypeProfileMgrJunction;

// The no-clip video size for a display of `aspect` (height over width): 480 / aspect wide,
// that times 0.5625002 high.
void noClipVideoDimensions(float aspect, float& width, float& height);

// Enters "QVCommonJunction", "Player", "ProfileMgr" (with "gProfileMgr"), "GameStatus",
// "GuiAnimator" once it exists, the quest types, then the global "gCommon" on the one
// junction, made by the module system.
void registerGameStateTypes(PSymbolTable& table);
