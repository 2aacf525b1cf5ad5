// The game-wide state that outlives a level, `gCommonState`: the content tables through
// which scripts and the save data name levels, level-select entries, ingots, state
// variables, collectibles, rewards and gallery videos; the resident string tables and the
// common property book; the save image with its three stored profiles and the working
// profile the game plays on; the checkpoint and the backtracking backup; the game status;
// the player records; settings and debug flags.
//
// Indices that come from scripts or files are checked against their table or field:
// outside it, reads give 0, false, "" or the unset position and writes do nothing.
//
// Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "game/QVCheckpoint.h"
#include "game/QVProfile.h"
#include "game/QVSaveImage.h"

#include <cstdint>

class PropertySet;
class SaveGameBase;

// The current level and its transient state ("GameStatus" to scripts).
struct QVGameStatus {
    static constexpr int kNameSize = 64;

    uint32_t seedA = 0xA0A0A0A0u;  // the world's seed word
    uint32_t seedB = 0x1111u;      // the world's additive generator's seed
    char levelName[kNameSize] = {};  // the resource name of the level the world package loads
    char levelTransformName[kNameSize] = {};
    uint8_t didDive = 0;
    uint8_t backtracking = 0;
    int32_t puzzleState = 0;
};

// One player's flags and points ("Player" to scripts).
struct QVPlayerRecord {
    static constexpr int kLevelValueCount = 5;

    // The five per-level values, cleared whenever the world package enters a level.
    void clearLevelValues()
    {
        for (int32_t& value : levelValues)
            value = 0;
    }

    uint32_t flags = 0;
    int32_t levelValues[kLevelValueCount] = {};
    uint8_t shellByte = 0;  // cleared by the shell
    int32_t points = 0;
};

class QVCommonState {
public:
    static constexpr int kLevelCount = 21;
    static constexpr int kLevelSelectCount = 12;
    static constexpr int kIngotCount = 10;
    static constexpr int kStateVarNameCount = 91;
    static constexpr int kItemKindCount = 12;
    static constexpr int kGalleryCount = 46;
    static constexpr int kLevelNameSize = 50;
    static constexpr int kShortNameSize = 32;
    static constexpr int kPlayerCount = 8;
    static constexpr int kStateVariableCount = QVProfile::kStateVariableCount;
    static constexpr uint32_t kStateVariables = QVProfile::kStateVariables;

    // Collectible item kinds.
    static constexpr int kItemNone = 0;
    static constexpr int kItemQuarter = 1;
    static constexpr int kItemPenny = 2;
    static constexpr int kItemPlain = 11;  // a plain bit set of 51 bits
    static constexpr int kQuarterCount = 36;
    static constexpr int kPennyCount = 9;
    static constexpr int kPlainItemCount = 51;

    // Cheat bits that also switch the application's debug overlay.
    static constexpr uint32_t kCheatFrameRate = 0x40000;
    static constexpr uint32_t kCheatSoundMemory = 0x8000;
    static constexpr uint32_t kCheatVersion = 0x80000;
    static constexpr uint32_t kCheatSoundStats = 0x400000;

    // The two levels backtracking knows that the level table does not hold.
    static constexpr const char* kPuzzleLevel = "Puzzlebox";
    static constexpr const char* kAwardsRoom = "AwardsRoom";

    // ---- Start-up ------------------------------------------------------------------
    // Start-up row 2: every part value-initialised (the save image cleared), one player,
    // the seeds, first time in the shell, the shell's target "TitleScreen".
    void staticReset();
    // QVApp's start-up, once the bundles are mounted: the resident string tables pushed,
    // the common properties loaded, the content tables and the level map filled, the save
    // image and device set up, the working profile reset and stored as the checkpoint, the
    // GUI manager's random generator seeded.
    void init();
    // The content rows from the program's own lists.
    void fillContentTables();
    // The level map from the common properties' set "LevelSelectMappings" (zero without).
    void fillLevelMap();
    // Pops the two resident string tables and releases the common properties; once,
    // however many callers (the application's shutdown, the world package's).
    void releaseResidentData();

    // ---- Lookups: exact comparisons, the first matching row, -1 when none ----------
    int findLevel(const char* name) const;
    int findLevelSelect(const char* name) const;
    int findIngot(const char* name) const;
    int findStateVar(const char* name) const;
    // The row of an index, "" outside the table.
    const char* getLevelName(int index) const;
    const char* getLevelSelectName(int index) const;
    const char* getIngotName(int index) const;
    const char* getCollectibleQuest(int kind) const;
    const char* getGalleryName(int index) const;
    // -1 outside the tables.
    int getMappedLevelSelect(int level) const;
    int getDovricItemFromLevelSelect(int levelSelect) const;
    // The level table's row that the game status's level name names (the part after its
    // last backslash, cut at the first '.'), or -1.
    int getCurrentLevelIndex() const;

    // Pops the level subtitle tables still pushed, then pushes the current level's two
    // tables named by "LevelSubLocs" of the common properties (none when the level is not
    // in the level table or the entry is missing, not a string or empty).
    void pushLevelSubtitles();
    // Pops each of the two level subtitle tables whose id is valid and forgets it.
    void popLevelSubtitles();

    // ---- Progress on the working profile ------------------------------------------
    // n >= 0 adds to both token counters; with `message`, "TokenPoints" through the HUD.
    void awardTokenPoints(int n, bool message);
    void spendTokenPoints(int n);
    void spendQuarters(int n);
    void spendPennies(int n);
    // A reward quest completed: its "Token" value from "Rewards" paid, told to the HUD.
    void awardReward(const char* questName);
    // The common properties' top-level set "Rewards", or null.
    const PropertySet* rewardsSet() const;
    // Entries of "Rewards" whose names name a complete quest; 0 without the set.
    int countCompletedRewards() const;
    // The entry count of "Rewards"; 1 without the set.
    int getMaxRewards() const;
    bool isCollected(int kind, int number) const;
    void collect(int kind, int number);
    void collectQuarter(int number);
    void collectPenny(int number);
    bool isQuarterCollected(int number) const;
    bool isPennyCollected(int number) const;
    // True, and the bit set, when first-pickup bit `number` was clear.
    bool isFirstTimePickup(int number);
    void collectAudioTour(int number);
    // The size of a level-select entry's range (0 to 10), or with `collectedOnly` the
    // collected numbers in it; 0 for another entry.
    int getNumPennies(int levelSelect, bool collectedOnly) const;
    int getNumQuarters(int levelSelect, bool collectedOnly) const;
    int getNumAudioTours(int levelSelect, bool collectedOnly) const;
    int getNumRepairableObjects(int levelSelect, bool collectedOnly) const;
    // Bit sets by number.
    bool isGalleryItemUnlocked(int n) const;
    void setGalleryItemUnlocked(int n, bool on);
    bool isRepairableObjectFixed(int n) const;
    void setRepairableObject(int n, bool fixed);
    bool isNIVideoWatched(int n) const;
    void setNIVideoWatched(int n, bool on);
    bool isTriviaQuestionComplete(int n) const;
    void setTriviaQuestionComplete(int n, bool on);
    bool isTriviaQuestionAskedThisRound(int n) const;
    void setTriviaQuestionAskedThisRound(int n, bool on);
    void resetTriviaQuestionsAskedThisRound();
    // Museums by level index, ingots by ingot index.
    bool isMuseumRevealed(int level) const;
    void setMuseumRevealed(int level, bool on);
    bool isMuseumCompleted(int level) const;
    void completeMuseum(int level);
    bool isIngotCollected(int ingot) const;
    void collectIngot(int ingot);
    void clearCollectedIngots();
    // The largest k in 0 to 9 with ingot bits 1 to k all set.
    int getLastIngotReceived() const;
    bool checkMinigameConfigCompleted(int game, int config) const;
    void setMinigameConfigCompleted(int game, int config);
    bool checkMinigameBonusCollected(int game) const;
    void setMinigameBonusCollected(int game);

    // ---- Cheat flags --------------------------------------------------------------
    void setCheatFlags(uint32_t bits);
    void clearCheatFlags(uint32_t bits);

    // ---- Profiles, saving, checkpoints (the save popup is `gSaveGame`) --------------
    // The popup's boot check; "BrandIntros::CB_bootCheck" when it ends.
    void doBootCheck();
    // Reads the save file into the save image ("TitleScreen::CB_loadProfileSet" or the
    // options screen's reset when it ends); a missing file is written new.
    void loadProfileSet();
    void onProfileSetLoaded(int result);
    void switchActiveProfile(int index);
    void saveProfile();
    void saveOptionsOnly();
    void resetProfile();
    void resetProgress();
    void resetProfileOptions();
    // The working profile's options: the sound categories, the rumble callback, the
    // display values derived from brightness and gamma.
    void applyOptions();
    // The working profile's options: the five values 1.0, rumble and subtitles on, both
    // inverts off.
    void setDefaultOptions() { workingProfile.setDefaultOptions(); }
    // The working profile's invert-X and invert-Y options.
    bool invertXOption() const { return workingProfile.bytes()[QVProfile::kInvertX] != 0; }
    bool invertYOption() const { return workingProfile.bytes()[QVProfile::kInvertY] != 0; }
    // Profile 0-2's completed share of the rewards; 0 for another index.
    float calculateGameProgress(int index);
    void syncCheckpoint(bool toCheckpoint);
    void storeCheckpointData();
    void restoreCheckpoint(bool reload);
    void revertProfileToCheckpoint() { syncCheckpoint(false); }
    bool useCheckpoint() const { return checkpoint.used != 0; }
    void checkpointRestoreFinished() { checkpoint.used = 0; }
    Point3 getCheckpointPlayerPosition() const;
    // (pitch, roll, yaw) of the checkpoint transform.
    Point3 getCheckpointPlayerFacing() const;
    void setActiveQuestID(int index);
    int32_t getStateVar(int index) const { return workingProfile.stateVariable(index); }
    void setStateVar(int index, int32_t value);
    void startBacktrackingMode(const char* levelPath);
    void endBacktrackingMode();
    void loadStoryQuestWords();
    void loadRewardQuestWords();
    // "\Props\DebugCheckpoints.prx.prd": every checkpoint before `name` applied.
    void applyDebugCheckpoints(const char* name);
    void onSaveDeviceReset();

    // The working profile's state variable 0 to 511; 0 outside.
    int32_t stateVariable(int index) const { return workingProfile.stateVariable(index); }
    void setStateVariable(int index, int32_t value) { workingProfile.setStateVariable(index, value); }

    // The level path "\Levels\<first level>.lvl.prd" profiles start at.
    const char* firstLevel() const { return levelTable[0]; }

    // ---- The parts, in order ------------------------------------------------------
    char levelTable[kLevelCount][kLevelNameSize] = {};
    char levelSelectTable[kLevelSelectCount][kLevelNameSize] = {};
    char ingotTable[kIngotCount][kLevelNameSize] = {};
    char stateVarTable[kStateVarNameCount][kLevelNameSize] = {};
    char itemTable[kItemKindCount][kShortNameSize] = {};
    char rewardTable[kItemKindCount][kShortNameSize] = {};
    int32_t levelSelectItemMap[kLevelSelectCount] = {};
    char galleryTable[kGalleryCount][kShortNameSize] = {};
    int32_t levelMap[kLevelCount] = {};
    uint32_t commonStringsTable = 0;
    uint32_t triviaTable = 0;
    uint32_t levelSubtitleVoiceTable = 0;  // 0 when none is pushed
    uint32_t levelSubtitleTable = 0;
    // "\Common\CommonProps.prx.prd", loaded by the start-up.
    ResourceRef commonProperties;
    QVSaveImage saveImage;
    QVProfile workingProfile;
    QVCheckpoint checkpoint;
    uint8_t backtrackingBackup[QVProfile::kProgressSize] = {};
    QVGameStatus gameStatus;
    QVPlayerRecord players[kPlayerCount];
    int32_t numPlayers = 1;
    int32_t minigameDifficulty = 0;
    int32_t playType = 0;
    uint8_t showWorldCoordinates = 0;
    uint8_t showFrameRate = 0;
    uint8_t showSoundStats = 0;
    uint8_t lastLevelLoadedDirectly = 0;
    uint32_t cheatFlags = 0;
    uint8_t firstTimeInShell = 1;
    char shellTargetInterface[kLevelNameSize] = "TitleScreen";
    uint8_t signOutKickOccurred = 0;

    // ---- What the flows keep besides -----------------------------------------------
    // A load succeeded in this run: until then nothing is written over the file.
    bool loadedThisRun = false;
    bool toldNotLoaded = false;
    // The save file's path could be made.
    bool deviceReady = false;
    // A save asked while the popup was busy: it runs when the operation ends.
    bool savePending = false;
    // The resident string tables were pushed and not yet popped.
    bool residentPushed = false;
    // Derived by applyOptions; nothing in the system reads them yet.
    float brightnessOffset = 0.0f;
    float gammaFactor = 1.0f;
};

extern QVCommonState gCommonState;
// The game's save popup (start-up row 5), until the game's own popup takes its place.
extern SaveGameBase* gSaveGame;
