// The game state's profile flows: loading the save file into the save image, switching,
// saving and resetting profiles, the options, checkpoints, backtracking into earlier
// levels and the debug checkpoints. The save popup (gSaveGame) owns the file; only its
// operations are used here, so the game's own popup takes its place unchanged.
//
// Nothing is written over the file until a load has succeeded in this run: a file the
// popup could not read is never replaced by empty profiles behind the player's back.
#include "game/QVCommonState.h"

#include "Framework/BundleManager.h"
#include "Framework/PackageApp.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/SoundDevice.h"
#include "Framework/String.h"
#include "Framework/app/LoadScreen.h"
#include "World/WChaseCam.h"
#include "World/WorldBase.h"
#include "character/CharacterBase.h"
#include "game/QVCameraMgr.h"
#include "game/QVShellPackage.h"
#include "game/QVWorld.h"
#include "game/QVWorldPackage.h"
#include "game/Quests.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScreen.h"
#include "gui/SaveGame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

QVCommonState& state()
{
    return gCommonState;
}

void callGui(const char* function)
{
    if (gGuiMgr)
        gGuiMgr->vCallScriptV(function);
}

// The rumble the sound device's sync points ask for; the game makes none.
void noRumble(int, float)
{
}

// A category the device does not know is passed over. The volume may come straight from a file's
// bytes, so an infinity or NaN is replaced by full volume.
void setCategoryVolume(const char* name, float volume)
{
    if (SoundCategory* category = gSoundDevice.getCategory(name))
        category->setVolume(std::isfinite(volume) ? volume : 1.0f);
}

bool isQuitting()
{
    return gApp && gApp->isQuitting();
}

// Declared early because the callbacks and the writer form a circle: a write ends in
// onProfileSaved, which calls this, which may start the next write.
void runPendingSave();

// The result is not looked at here. A save that was asked for while the boot check kept the popup
// busy is written now.
void onBootChecked(int)
{
    callGui("BrandIntros::CB_bootCheck");
    runPendingSave();
}

void onProfileSetRead(int result)
{
    state().onProfileSetLoaded(result);
}

void onProfileSaved(int)
{
    callGui("Pause::saveGameCompletionCB");
    runPendingSave();
}

// Writes the save image when writing is allowed; a popup that is busy writes it when its
// operation ends.
void writeSaveImage()
{
    QVCommonState& s = state();
    // A request refused here is dropped, not remembered: savePending stays as it was.
    if (!s.saveImage.isSavingAllowed() || !s.deviceReady || !gSaveGame || isQuitting())
        return;
    // The message is printed once per run, however often the game tries to save.
    if (!s.loadedThisRun) {
        if (!s.toldNotLoaded)
            std::fprintf(stderr, "The game does not save: the save file has not been read in this run.\n");
        s.toldNotLoaded = true;
        return;
    }
    // Only a flag is kept, not a copy of the data. Several requests during one operation therefore
    // become a single write, and it takes the save image as it stands by then.
    if (gSaveGame->isBusy()) {
        s.savePending = true;
        return;
    }
    gSaveGame->write(s.saveImage.data(), onProfileSaved);
}

void runPendingSave()
{
    if (!state().savePending)
        return;
    // Cleared before the write is tried, because writeSaveImage sets it again when the popup is
    // still busy; clearing it afterwards would lose that request.
    state().savePending = false;
    writeSaveImage();
}

// The quest words of a profile into the quest table, in the order the refresh writes them:
// story quests (kind 0) from the story words, kinds 1 and 2 from the reward words.
void loadQuestWords(const QVProfile& from, bool story, bool reward)
{
    // A quest's word is found by its rank among the quests of its block, not by its place in the
    // table. With kinds 0, 1, 0, 2 in the table, the quests take story word 0, reward word 0,
    // story word 1 and reward word 1. Reordering the table therefore changes which saved word
    // belongs to which quest.
    int storyPosition = 0;
    int rewardPosition = 0;
    for (int k = 0; k < gQuestTable.questCount; ++k) {
        QuestRecord& quest = gQuestTable.quests[k];
        uint32_t word = 0;
        if (quest.rewardKind == QuestRecord::kRequired) {
            // Quests beyond the block's capacity have no word and keep the state they have in the
            // table.
            if (storyPosition >= QVProfile::kStoryQuestCapacity)
                continue;
            word = from.storyQuestWord(storyPosition++);
            if (!story)
                continue;
        } else if (quest.rewardKind == QuestRecord::kOptional || quest.rewardKind == QuestRecord::kReward) {
            if (rewardPosition >= QVProfile::kRewardQuestCapacity)
                continue;
            word = from.rewardQuestWord(rewardPosition++);
            if (!reward)
                continue;
        } else {
            continue;
        }
        // Bit 0 is assigned, bit 1 complete, and the objectives start at bit 8. The word 0x0503
        // gives assigned 1, complete 1 and objective bits 5.
        quest.assigned = word & 1u;
        quest.complete = word >> 1 & 1u;
        quest.objectiveBits = word >> 8;
    }
    refreshQuests(false);
}

// The game status's level name, refused (and told) when it does not fit.
bool setLevelName(const char* path)
{
    // The search stops at the field's size, so a length equal to it means no end was found in
    // time. What passes leaves room for the closing zero.
    const size_t length = path ? strnlen(path, QVGameStatus::kNameSize) : 0;
    if (length >= size_t(QVGameStatus::kNameSize)) {
        std::fprintf(stderr, "The level path \"%.64s...\" is too long for a level name; the level stays.\n", path);
        return false;
    }
    std::memset(state().gameStatus.levelName, 0, QVGameStatus::kNameSize);
    std::memcpy(state().gameStatus.levelName, path, length);
    return true;
}

// The world transform of the world's first player character; false without one.
bool firstPlayerTransform(XForm3& transform)
{
    // Ports are tried from 0 upwards and the first one that holds a character wins. Without a
    // world or a character the caller's transform is left untouched.
    for (int port = 0; gWorld && port < WorldBase::kPortCount; ++port) {
        if (const auto* player = dynamic_cast<const CharacterBase*>(gWorld->getPortObject(port))) {
            transform = player->getTransform();
            return true;
        }
    }
    return false;
}

// The world package replays the game status's level at its next update.
void requestLevelReload()
{
    if (auto* package = dynamic_cast<QVWorldPackage*>(gWorldPackage))
        package->reloadRequested = true;
}

// The world is told of a changed state variable.
void notifyStateVariable(int index)
{
    if (auto* world = dynamic_cast<QVWorld*>(gWorld))
        world->notifyStateVariables(index);
}

// The swap is its own inverse: a second call puts both sides back. It makes sense only while the
// backup holds the progress from before backtracking.
void swapProgress()
{
    uint8_t* progress = state().workingProfile.bytes() + QVProfile::kProgress;
    std::swap_ranges(progress, progress + QVProfile::kProgressSize, state().backtrackingBackup);
}

// The load screen hid after a sign-out during a level's load.
void restartShellAfterLoad()
{
    // The mode is read afresh: it was 4 when the sign-out registered this callback, and the load
    // may have changed it since.
    if (gApp && gApp->appMode == 2)
        callGui("WorldGuiDriver::restartShell");
    copyString(state().shellTargetInterface, sizeof state().shellTargetInterface, "TitleScreen");
    if (gApp)
        gApp->pendingPackage = gShellPackage;
}

} // namespace

// ---- Loading and switching --------------------------------------------------------------

void QVCommonState::doBootCheck()
{
    if (gSaveGame)
        gSaveGame->bootCheck(QVSaveImage::kSize, onBootChecked);
}

// The popup reads into the save image itself and reports through onProfileSetRead. Without a popup
// or a device the failure path runs at once, inside this call, so whoever waits for the answer
// still gets one.
void QVCommonState::loadProfileSet()
{
    if (gSaveGame && deviceReady)
        gSaveGame->load(saveImage.data(), onProfileSetRead, 0);
    else
        onProfileSetLoaded(SaveGameBase::kGivenUp);
    saveImage.setActiveProfile(-1);
}

void QVCommonState::onProfileSetLoaded(int result)
{
    const bool loaded = result == SaveGameBase::kSuccess;
    // A later failure does not take this back: one successful load permits writing for the rest of
    // the run.
    if (loaded)
        loadedThisRun = true;
    // Allowed after a failure too; it is loadedThisRun that then keeps writeSaveImage from
    // touching the file.
    saveImage.setSavingAllowed(true);
    saveImage.setActiveProfile(-1);
    // Until a profile is chosen the game runs on a fresh one, and the checkpoint is taken from it
    // so that a restore cannot bring back older progress.
    workingProfile.reset(firstLevel());
    syncCheckpoint(true);
    const GuiScreen* screen = gGuiMgr ? gGuiMgr->getActiveScreen() : nullptr;
    const GuiInterface* focus = screen ? screen->getFocus() : nullptr;
    const char* focusName = focus ? focus->getName() : nullptr;
    // With the focus on the interface named "Options" there is no title screen to answer. Profile
    // 0 becomes active directly, after a failed load has been replaced by three reset profiles in
    // memory.
    if (focusName && std::strcmp(focusName, "Options") == 0) {
        if (!loaded) {
            saveImage.resetProfiles(firstLevel());
            workingProfile.reset(firstLevel());
        }
        switchActiveProfile(0);
    } else if (gGuiMgr) {
        gGuiMgr->vCallScriptI("TitleScreen::CB_loadProfileSet", loaded ? 1 : 0, 0);
    }
    // Comes last, so that a waiting save is judged by the outcome of this load.
    runPendingSave();
}

void QVCommonState::switchActiveProfile(int index)
{
    // -1 is valid and means no profile; other numbers outside the image change nothing.
    if (index < -1 || index >= QVSaveImage::kProfileCount)
        return;
    saveImage.setActiveProfile(index);
    if (index == -1) {
        workingProfile.reset(firstLevel());
    } else {
        // This is a copy: play changes only the working profile until saveProfile copies it back.
        // Unsaved changes of the profile used before are dropped here. The quest table and the
        // options in effect live outside the profile, so they are loaded from it next.
        workingProfile = saveImage.profiles[index];
        loadStoryQuestWords();
        loadRewardQuestWords();
        applyOptions();
    }
    // Without this the checkpoint would still hold the former profile's data, and a restore would
    // mix it into this one.
    syncCheckpoint(true);
}

// ---- Saving and resetting ------------------------------------------------------------

void QVCommonState::saveProfile()
{
    QVProfile* stored = saveImage.profile(saveImage.activeProfile());
    if (!stored)
        return;
    // The stored profile keeps the progress from before backtracking.
    const bool backtracking = gameStatus.backtracking != 0;
    // While backtracking, the working profile holds the replayed level's progress and the backup
    // holds the real one. The swap brings the real one in for the copy. Collectibles lie outside
    // the swapped block, so those found while backtracking are saved.
    if (backtracking)
        swapProgress();
    *stored = workingProfile;
    writeSaveImage();
    // Swapped back so that play goes on in the replayed level. The write just started uses the
    // save image, not the working profile, so this does not disturb it.
    if (backtracking)
        swapProgress();
}

// Unlike saveProfile, this takes only the options over to the stored profile, so unsaved progress
// in the working profile stays unsaved.
void QVCommonState::saveOptionsOnly()
{
    QVProfile* stored = saveImage.profile(saveImage.activeProfile());
    if (!stored)
        return;
    // Copied as words, which keeps the exact bits of the five floats; the four option bytes follow
    // one by one.
    for (uint32_t offset = QVProfile::kSoundVolume; offset <= QVProfile::kGamma; offset += 4)
        stored->setWord(offset, workingProfile.word(offset));
    for (uint32_t offset = QVProfile::kRumble; offset <= QVProfile::kInvertY; ++offset)
        stored->setByte(offset, workingProfile.byte(offset));
    writeSaveImage();
}

// The working profile is put in order first and saved, then the quest table is loaded from its
// cleared words. Without those last two calls the table would still show the old quests.
void QVCommonState::resetProfile()
{
    setDefaultOptions();
    workingProfile.resetProgress(firstLevel());
    workingProfile.setEmpty(false);
    applyOptions();
    saveProfile();
    loadStoryQuestWords();
    loadRewardQuestWords();
}

// The options and the empty flag stay as they are, which is the difference from resetProfile.
void QVCommonState::resetProgress()
{
    workingProfile.resetProgress(firstLevel());
    saveProfile();
    loadStoryQuestWords();
    loadRewardQuestWords();
}

// The save at the end covers the whole working profile, so progress not yet saved goes to the
// stored profile along with the options.
void QVCommonState::resetProfileOptions()
{
    setDefaultOptions();
    applyOptions();
    saveProfile();
}

void QVCommonState::applyOptions()
{
    const float sound = workingProfile.real(QVProfile::kSoundVolume);
    setCategoryVolume("Sounds", sound);
    // Interface sounds have no option of their own and follow the sound volume.
    setCategoryVolume("GUI", sound);
    setCategoryVolume("Music", workingProfile.real(QVProfile::kMusicVolume));
    setCategoryVolume("Voices", workingProfile.real(QVProfile::kVoicesVolume));
    // Rumble on installs a callback that does nothing; rumble off removes it.
    gSoundDevice.setRumbleCallback(workingProfile.byte(QVProfile::kRumble) ? noRumble : nullptr);
    // The follow camera turns the way the profile asks from the next step on.
    if (WChaseCam* chase = gameChaseCam()) {
        chase->setInvertX(invertXOption());
        chase->setInvertY(invertYOption());
    }
    // Kept for the display; nothing reads them yet.
    brightnessOffset = std::max(workingProfile.real(QVProfile::kBrightness) - 1.0f, -0.9f);
    // The option's default of 1.0 gives a factor of 1.0, and 0 gives 0.5. For brightness, 1.0
    // gives offset 0, and 0.05 would give -0.95 but is held at -0.9.
    gammaFactor = 0.5f + 0.5f * workingProfile.real(QVProfile::kGamma);
}

// Completed rewards are counted in the shared quest table, so the stored profile's reward words
// are loaded into it for the count and the working profile's are put back afterwards. An early
// return between those steps would leave the game with another profile's rewards.
float QVCommonState::calculateGameProgress(int index)
{
    const QVProfile* stored = saveImage.profile(index);
    if (!stored)
        return 0.0f;
    const int32_t remembered = saveImage.activeProfile();
    saveImage.setActiveProfile(index);
    loadQuestWords(*stored, false, true);
    const PropertySet* rewards = rewardsSet();
    // A missing rewards set counts as one entry and an empty one gives 0, so nothing is divided by
    // zero. With 12 of 48 rewards complete the result is 0.25.
    const int total = rewards ? rewards->getNumEntries() : 1;
    const float progress = total > 0 ? float(countCompletedRewards()) / float(total) : 0.0f;
    saveImage.setActiveProfile(remembered);
    // The working profile's words, not the stored ones: its unsaved rewards stay.
    loadQuestWords(workingProfile, false, true);
    return progress;
}

// ---- Checkpoints ---------------------------------------------------------------------

void QVCommonState::syncCheckpoint(bool toCheckpoint)
{
    // True copies from the working profile into the checkpoint, false the other way.
    if (toCheckpoint) {
        checkpoint.store(workingProfile);
        return;
    }
    checkpoint.restore(workingProfile);
    // Only the story quests are brought back in line with the restored words; the reward quests
    // keep their state in the table.
    loadStoryQuestWords();
}

// The transform and the level path must be in the working profile before syncCheckpoint copies it
// and saveProfile stores it, otherwise both would keep the previous checkpoint's place.
void QVCommonState::storeCheckpointData()
{
    callGui("Map::CB_checkpoint");
    XForm3 transform = workingProfile.checkpointTransform();
    // Without a player in the world the transform of the last checkpoint stays.
    if (firstPlayerTransform(transform))
        workingProfile.setCheckpointTransform(transform);
    // One byte longer than the name field, so the text ends even if the field is filled to its
    // last byte.
    char path[QVGameStatus::kNameSize + 1] = {};
    std::memcpy(path, gameStatus.levelName, QVGameStatus::kNameSize);
    workingProfile.setLevelPath(path);
    syncCheckpoint(true);
    saveProfile();
}

void QVCommonState::restoreCheckpoint(bool reload)
{
    syncCheckpoint(false);
    const std::string_view path = workingProfile.levelPath();
    // The path is a view that may fill all 128 bytes of its field without a closing zero; the
    // extra zeroed byte supplies one.
    char name[QVProfile::kLevelPathSize + 1] = {};
    std::memcpy(name, path.data(), path.size());
    setLevelName(name);
    checkpoint.used = 1;
    // This only raises a flag for the world package. Without it the data is restored but the
    // running level goes on.
    if (reload)
        requestLevelReload();
}

Point3 QVCommonState::getCheckpointPlayerPosition() const
{
    // Row 3 of the transform is its translation.
    const Point3 at = workingProfile.checkpointTransform().row[3];
    return Point3(at.x, at.y, at.z);
}

Point3 QVCommonState::getCheckpointPlayerFacing() const
{
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    workingProfile.checkpointTransform().getYawPitchRoll(yaw, pitch, roll);
    // The order differs from the call above: x is pitch, y is roll and z is yaw.
    return Point3(pitch, roll, yaw);
}

void QVCommonState::setActiveQuestID(int index)
{
    // Compared before the new number is stored, so the script runs only on a change; setting the
    // same quest again leaves the title alone.
    if (index != workingProfile.activeQuest() && gGuiMgr)
        gGuiMgr->vCallScriptI("Hud::setActiveQuestTitle", -1, 1);
    workingProfile.setActiveQuest(index);
}

void QVCommonState::setStateVar(int index, int32_t value)
{
    // Stops the notice to the world as well as the write. For a valid index the value is stored
    // first, so whoever is notified can read the new one.
    if (index < 0 || index >= kStateVariableCount)
        return;
    workingProfile.setStateVariable(index, value);
    notifyStateVariable(index);
}

void QVCommonState::loadStoryQuestWords()
{
    loadQuestWords(workingProfile, true, false);
}

void QVCommonState::loadRewardQuestWords()
{
    loadQuestWords(workingProfile, false, true);
}

// ---- Backtracking ------------------------------------------------------------------------

void QVCommonState::startBacktrackingMode(const char* levelPath)
{
    gameStatus.backtracking = 1;
    uint8_t* progress = workingProfile.bytes() + QVProfile::kProgress;
    // The backup must be taken before the block is overwritten: saveProfile and
    // endBacktrackingMode get the real progress from it.
    std::memcpy(backtrackingBackup, progress, QVProfile::kProgressSize);
    // A scratch profile supplies the progress of a new game, including the -1 and -10000 values
    // that a plain clear would miss. Only the progress block is taken from it, so collectibles and
    // map markers stay.
    QVProfile fresh;
    fresh.resetProgress(firstLevel());
    std::memcpy(progress, fresh.bytes() + QVProfile::kProgress, QVProfile::kProgressSize);
    setLevelName(levelPath ? levelPath : "");
    loadStoryQuestWords();
    loadRewardQuestWords();
    const int level = getCurrentLevelIndex();
    if (level >= 0) {
        applyDebugCheckpoints(levelTable[level]);
        return;
    }
    // These two levels are looked for only when the table gives no index. The full path is
    // compared, but the bare name is passed on, since debug checkpoints are matched by name.
    for (const char* special : {kPuzzleLevel, kAwardsRoom}) {
        char path[QVProfile::kLevelPathSize];
        std::snprintf(path, sizeof path, "\\Levels\\%s.lvl.prd", special);
        if (levelPath && std::strcmp(levelPath, path) == 0) {
            applyDebugCheckpoints(special);
            return;
        }
    }
    // A name that matches no debug checkpoint does not stop the walk, so the whole list is
    // applied.
    applyDebugCheckpoints(levelPath ? levelPath : "");
}

// Call this only after startBacktrackingMode, since the backup is copied without a check. Progress
// made in the replayed level is dropped, while collectibles, outside the copied block, are kept.
// The checkpoint and the quest table are then brought in line with the returned progress.
void QVCommonState::endBacktrackingMode()
{
    gameStatus.backtracking = 0;
    std::memcpy(workingProfile.bytes() + QVProfile::kProgress, backtrackingBackup, QVProfile::kProgressSize);
    syncCheckpoint(true);
    loadStoryQuestWords();
    loadRewardQuestWords();
}

// ---- Debug checkpoints -------------------------------------------------------------------

namespace {

QuestRecord* questNamed(const PropertyEntry& entry)
{
    return getQuestRecord(findQuestByName(PropertySet::stringOf(&entry, nullptr)));
}

// A name without a state variable is ignored. Going through setStateVar means the world is
// notified, as for a change during play.
void setStateVarNamed(const PropertyEntry& entry, int32_t value)
{
    const int index = state().findStateVar(PropertySet::stringOf(&entry, nullptr));
    if (index >= 0)
        state().setStateVar(index, value);
}

// One entry of a debug checkpoint: its name is the action, its value the argument.
void applyCheckpointEntry(const PropertyEntry& entry)
{
    const char* action = entry.getName();
    if (!action)
        return;
    QVCommonState& s = state();
    if (std::strcmp(action, "QuestUnassigned") == 0) {
        if (QuestRecord* quest = questNamed(entry)) {
            quest->assigned = quest->complete = 0;
            refreshQuests(true);
        }
    } else if (std::strcmp(action, "QuestAssigned") == 0) {
        if (QuestRecord* quest = questNamed(entry)) {
            // The quest is first refreshed as unassigned and then as assigned, so even one that
            // was already assigned or complete passes through both states.
            quest->assigned = quest->complete = 0;
            refreshQuests(true);
            quest->assigned = 1;
            refreshQuests(true);
        }
    } else if (std::strcmp(action, "QuestComplete") == 0 || std::strcmp(action, "RewardComplete") == 0) {
        if (QuestRecord* quest = questNamed(entry)) {
            // Completion goes through onQuestCompleted instead of a refresh, and the assigned flag
            // is left as it is.
            quest->complete = 1;
            onQuestCompleted(*quest, true);
        }
    } else if (std::strcmp(action, "SetActiveQuest") == 0) {
        // Written straight to the profile, so the HUD's title script is not called as it is by
        // setActiveQuestID.
        s.workingProfile.setActiveQuest(findQuestByName(PropertySet::stringOf(&entry, nullptr)));
    } else if (std::strcmp(action, "SetStateVarTrue") == 0 || std::strcmp(action, "SetStateVarAssigned") == 0) {
        // Both actions store 1; the complete action below stores 2.
        setStateVarNamed(entry, 1);
    } else if (std::strcmp(action, "SetStateVarComplete") == 0) {
        setStateVarNamed(entry, 2);
    } else if (std::strcmp(action, "IngotCollected") == 0) {
        s.collectIngot(s.findIngot(PropertySet::stringOf(&entry, nullptr)));
    } else if (std::strcmp(action, "QuarterCollected") == 0) {
        // The default of -1 lies outside the range, so an entry that yields no number collects
        // nothing.
        const int number = PropertySet::intOf(&entry, -1);
        if (number >= 0 && number < QVCommonState::kQuarterCount)
            s.collectQuarter(number);
    } else if (std::strcmp(action, "PennyCollected") == 0) {
        const int number = PropertySet::intOf(&entry, -1);
        if (number >= 0 && number < QVCommonState::kPennyCount)
            s.collectPenny(number);
    }
}

// For these checkpoints no museum is revealed or completed; their entries are applied all the
// same.
bool isMuseumLess(const char* name)
{
    for (const char* other : {"StartOfGame", "CharacterViewerDemo", QVCommonState::kPuzzleLevel, QVCommonState::kAwardsRoom}) {
        if (std::strcmp(name, other) == 0)
            return true;
    }
    return false;
}

} // namespace

// Brings the game to the state a player would have on reaching the named checkpoint, by applying
// the ones listed before it in list order. For a list A, B, C and the name C, A and B are applied
// and C is not. A null name applies the whole list, and a missing book or set applies nothing.
void QVCommonState::applyDebugCheckpoints(const char* name)
{
    ResourceRef book;
    const ResourceId id = gBundleManager.nameToId("\\Props\\DebugCheckpoints.prx.prd");
    if (id != 0 && id != 0xFFFFFFFFu)
        gResourceManager.getResource(id, book);
    const PropertyBook* checkpoints = asPropertyBook(book);
    const PropertySet* list = checkpoints ? checkpoints->findSet("DebugCheckpoints") : nullptr;
    for (int i = 0; list && i < list->getNumEntries(); ++i) {
        const PropertySet* point = list->getPropertySetByIndex(i);
        const char* pointName = point ? point->getName() : nullptr;
        if (!pointName)
            continue;
        // The test comes before the set is applied, so the named checkpoint's own entries stay
        // undone.
        if (name && std::strcmp(pointName, name) == 0)
            break;
        if (!isMuseumLess(pointName)) {
            const int level = findLevel(pointName);
            if (level >= 0) {
                setMuseumRevealed(level, true);
                completeMuseum(level);
            }
        }
        for (int e = 0; e < point->getNumEntries(); ++e)
            applyCheckpointEntry(*point->getEntry(e));
    }
}

// ---- Sign-out ------------------------------------------------------------------------------

void QVCommonState::onSaveDeviceReset()
{
    // Read before the profiles are reset, so that the reset cannot change the answer.
    const bool wasActive = saveImage.activeProfile() != -1;
    saveImage.resetProfiles(firstLevel());
    workingProfile.reset(firstLevel());
    syncCheckpoint(true);
    loadStoryQuestWords();
    loadRewardQuestWords();
    // With no active profile there is no game to leave: the data is reset, but the player stays
    // where he is. Nothing in this function writes the file.
    if (!wasActive)
        return;
    const int mode = gApp ? gApp->appMode : 0;
    // A package change already under way is cancelled first; mode 1 then asks for the shell
    // itself.
    if (gApp && mode != 0)
        gApp->pendingPackage = nullptr;
    if (gGuiMgr)
        gGuiMgr->getControllerTable().resetMapping();
    switch (mode) {
    case 1:
        copyString(shellTargetInterface, sizeof shellTargetInterface, "TitleScreen");
        if (gApp)
            gApp->pendingPackage = gShellPackage;
        break;
    case 2:
        if (SoundCategory* master = gSoundDevice.getCategory("master"))
            master->setPaused(true);
        if (gApp)
            gApp->setPaused(false);
        callGui("WorldGuiDriver::restartShell");
        copyString(shellTargetInterface, sizeof shellTargetInterface, "TitleScreen");
        break;
    case 3:
        copyString(shellTargetInterface, sizeof shellTargetInterface, "TitleScreen");
        if (gGuiMgr)
            gGuiMgr->vCallScriptS("FrontEndHub::showInterface", "FrontEndHub");
        break;
    case 4:
        // During a level's load the return to the shell waits until the load screen is done, and
        // restartShellAfterLoad then carries it out.
        gLoadScreen.setCompletionCallback(restartShellAfterLoad);
        break;
    default:
        break;
    }
    signOutKickOccurred = 1;
}
