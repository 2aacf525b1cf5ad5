/*
 * Holds the state shared across the game and the code that fills and queries it. Start-up loads
 * the resident string tables and common properties, fills the content tables, derives the level
 * map from them and then prepares the save device and working profile. Lookups turn names into row
 * indexes and back, with -1 or an empty string for no match. Level subtitles are a second pair of
 * string tables, swapped according to the current level.
 */
#include "game/QVCommonState.h"

#include "Framework/BundleManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/PackageApp.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "gui/GuiManager.h"
#include "gui/SaveGame.h"

#include <cstdio>
#include <cstring>

QVCommonState gCommonState;
SaveGameBase* gSaveGame = nullptr;

namespace {

bool isValidTable(uint32_t id)
{
    return id != 0 && id != 0xFFFFFFFFu;
}

// Resolves a table name, keeps its id and pushes a valid one.
void pushTable(const char* name, uint32_t& id)
{
    id = gBundleManager.nameToId(name);
    if (isValidTable(id))
        gLocalizationManager.pushTable(id);
}

void popTable(uint32_t& id)
{
    if (isValidTable(id))
        gLocalizationManager.popTable(id);
    // Clearing the id makes a second pop do nothing.
    id = 0;
}

// Row of the first name equal to `name` within its row, -1.
template <int Rows, int Size>
int findRow(const char (&table)[Rows][Size], const char* name)
{
    // A name that cannot fit a row matches none.
    if (!name || std::strlen(name) >= size_t(Size))
        return -1;
    for (int i = 0; i < Rows; ++i) {
        // The comparison is case-sensitive and bounded by the row size, so a row that fills its
        // array without a terminator is not read past its end. The first match wins, which means
        // an empty name matches the first empty row.
        if (std::strncmp(table[i], name, Size) == 0)
            return i;
    }
    return -1;
}

template <int Rows, int Size>
const char* rowOf(const char (&table)[Rows][Size], int index)
{
    // An index out of range yields an empty string and not null, so callers can use the result as
    // text directly.
    return index >= 0 && index < Rows ? table[index] : "";
}

// The hooks the popup keeps.
void resetStoredProfiles()
{
    gCommonState.saveImage.resetProfiles(gCommonState.firstLevel());
}
void deviceReset()
{
    gCommonState.onSaveDeviceReset();
}
// These live at namespace scope because init hands out their addresses, which must stay valid
// after it returns.
const QVSaveHook kResetHook{resetStoredProfiles};
const QVSaveHook kDeviceResetHook{deviceReset};

} // namespace

// ---- Start-up ---------------------------------------------------------------------------

void QVCommonState::staticReset()
{
    // Every part value-initialised: the tables empty, the save image cleared (its header
    // zero until init sets it up), the references released.
    *this = QVCommonState();
}

void QVCommonState::init()
{
    pushTable("\\Common\\Common.loc.prd", commonStringsTable);
    pushTable("\\Localization\\Trivia.loc.prd", triviaTable);
    residentPushed = true;
    const ResourceId properties = gBundleManager.nameToId("\\Common\\CommonProps.prx.prd");
    if (isValidTable(properties))
        gResourceManager.getResource(properties, commonProperties);
    fillContentTables();
    // Must follow both the loading of the common properties and the filling of the content tables,
    // since it reads the two together.
    fillLevelMap();
    // Without a save game object the device set-up is not attempted and deviceReady is false.
    deviceReady = gSaveGame && saveImage.setUpDevice(*gSaveGame, firstLevel(), &kResetHook, &kDeviceResetHook);
    saveImage.setActiveProfile(-1);
    workingProfile.resetProgress(firstLevel());
    setDefaultOptions();
    workingProfile.setEmpty(false);
    // Comes after the progress, options and empty flag are set, so that the checkpoint is
    // synchronised with the finished profile.
    syncCheckpoint(true);
    if (gGuiMgr)
        gGuiMgr->srand(0);
}

void QVCommonState::fillLevelMap()
{
    const PropertyBook* book = asPropertyBook(commonProperties);
    const PropertySet* mappings = book ? book->findSet("LevelSelectMappings") : nullptr;
    if (!mappings)
        return;
    for (int level = 0; level < kLevelCount; ++level) {
        // Goes from level name to a property holding a level-select name, then to that name's row.
        // If level 2's property holds the name in level-select row 5, levelMap[2] becomes 5. An
        // unused level row, a missing property or an unknown name gives -1.
        const int index = levelTable[level][0] ? mappings->findIndex(levelTable[level]) : -1;
        const char* name = index >= 0 ? PropertySet::stringOf(mappings->getEntry(index), nullptr) : nullptr;
        levelMap[level] = name ? findLevelSelect(name) : -1;
    }
}

void QVCommonState::releaseResidentData()
{
    // The flag lets this be called before init or twice without popping again. The level subtitle
    // tables are not released here; popLevelSubtitles does that.
    if (residentPushed) {
        popTable(commonStringsTable);
        popTable(triviaTable);
        residentPushed = false;
    }
    commonProperties.release();
}

// ---- Lookups ------------------------------------------------------------------------------

int QVCommonState::findLevel(const char* name) const
{
    return findRow(levelTable, name);
}

int QVCommonState::findLevelSelect(const char* name) const
{
    return findRow(levelSelectTable, name);
}

int QVCommonState::findIngot(const char* name) const
{
    return findRow(ingotTable, name);
}

int QVCommonState::findStateVar(const char* name) const
{
    // The empty rows name nothing.
    return name && *name ? findRow(stateVarTable, name) : -1;
}

const char* QVCommonState::getLevelName(int index) const
{
    return rowOf(levelTable, index);
}

const char* QVCommonState::getLevelSelectName(int index) const
{
    return rowOf(levelSelectTable, index);
}

const char* QVCommonState::getIngotName(int index) const
{
    return rowOf(ingotTable, index);
}

const char* QVCommonState::getCollectibleQuest(int kind) const
{
    return rowOf(rewardTable, kind);
}

const char* QVCommonState::getGalleryName(int index) const
{
    return rowOf(galleryTable, index);
}

int QVCommonState::getMappedLevelSelect(int level) const
{
    return level >= 0 && level < kLevelCount ? levelMap[level] : -1;
}

int QVCommonState::getDovricItemFromLevelSelect(int levelSelect) const
{
    return levelSelect >= 0 && levelSelect < kLevelSelectCount ? levelSelectItemMap[levelSelect] : -1;
}

int QVCommonState::getCurrentLevelIndex() const
{
    // At most 149 characters of the name take part (it has 64 at most).
    char name[150];
    // The precision bounds the read, because the level name may fill its array with no terminator.
    std::snprintf(name, sizeof name, "%.*s", QVGameStatus::kNameSize, gameStatus.levelName);
    const char* slash = std::strrchr(name, '\\');
    if (!slash || !slash[1])
        return -1;
    // Cuts at the first dot after the last backslash: "\Levels\Abc.x.y" is looked up as "Abc". A
    // name with no backslash, nothing after it or no dot gives -1.
    char* dot = std::strchr(name + (slash + 1 - name), '.');
    if (!dot)
        return -1;
    *dot = 0;
    return findLevel(slash + 1);
}

// ---- Level subtitles ------------------------------------------------------------------------

void QVCommonState::pushLevelSubtitles()
{
    // The previous level's tables go first, so the early returns below leave no subtitles from
    // another level behind.
    popLevelSubtitles();
    const PropertyBook* book = asPropertyBook(commonProperties);
    const PropertySet* locations = book ? book->findSet("LevelSubLocs") : nullptr;
    const int level = getCurrentLevelIndex();
    if (!locations || level < 0)
        return;
    const int index = locations->findIndex(levelTable[level]);
    const char* base = index >= 0 ? PropertySet::stringOf(locations->getEntry(index), nullptr) : nullptr;
    if (!base || !*base)
        return;
    char name[300];
    // The property supplies the middle of both file names: "Abc" gives AbcVO.loc.prd and
    // AbcNI.loc.prd. A file that is not found leaves an invalid id, which a later pop ignores.
    std::snprintf(name, sizeof name, "\\Localization\\LevelSubtitles\\%sVO.loc.prd", base);
    pushTable(name, levelSubtitleVoiceTable);
    std::snprintf(name, sizeof name, "\\Localization\\LevelSubtitles\\%sNI.loc.prd", base);
    pushTable(name, levelSubtitleTable);
}

void QVCommonState::popLevelSubtitles()
{
    popTable(levelSubtitleVoiceTable);
    popTable(levelSubtitleTable);
}

// ---- Cheat flags ------------------------------------------------------------------------------

namespace {

// Each overlay bit present switches its overlay display.
void switchOverlays(uint32_t bits, bool on)
{
    // Without an app there is nothing to switch, but the callers have already updated cheatFlags
    // by then.
    if (!gApp)
        return;
    if (bits & QVCommonState::kCheatFrameRate)
        gApp->overlayFrameRate = on;
    if (bits & QVCommonState::kCheatSoundMemory)
        gApp->overlaySoundMemory = on;
    if (bits & QVCommonState::kCheatVersion)
        gApp->overlayVersion = on;
    if (bits & QVCommonState::kCheatSoundStats)
        gApp->overlaySoundStats = on;
}

} // namespace

void QVCommonState::setCheatFlags(uint32_t bits)
{
    cheatFlags |= bits;
    // Passes on the bits given and not the whole of cheatFlags, so displays for other bits keep
    // their state.
    switchOverlays(bits, true);
}

void QVCommonState::clearCheatFlags(uint32_t bits)
{
    // Removes just the given bits: flags 5 with bits 4 cleared leaves 1.
    cheatFlags &= ~bits;
    switchOverlays(bits, false);
}
