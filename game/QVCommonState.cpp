#include "game/QVCommonState.h"

#include "Framework/BundleManager.h"
#include "Framework/LocalizationManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/SoundDevice.h"
#include "game/Quests.h"

#include <bit>
#include <cstdio>
#include <cstring>

QVCommonState gCommonState;

int QVCommonState::findLevel(const char* name) const
{
    // A name that cannot fit a row matches none (rows are compared within their size).
    if (!name || std::strlen(name) >= kLevelNameSize)
        return -1;
    for (int i = 0; i < kLevelCount; ++i) {
        if (std::strncmp(levelTable[i], name, kLevelNameSize) == 0)
            return i;
    }
    return -1;
}

const PropertySet* QVCommonState::rewardsSet() const
{
    const PropertyBook* book = asPropertyBook(commonProperties);
    return book ? book->findSet("Rewards") : nullptr;
}

void QVCommonState::awardReward(const char*)
{
}

int QVCommonState::countCompletedRewards() const
{
    const PropertySet* rewards = rewardsSet();
    if (!rewards)
        return 0;
    int completed = 0;
    for (int i = 0; i < rewards->getNumEntries(); ++i) {
        const char* name = rewards->getEntry(i)->getName();
        const QuestRecord* quest = name ? getQuestRecord(findQuestByName(name)) : nullptr;
        if (quest && quest->complete)
            ++completed;
    }
    return completed;
}

int QVCommonState::getMaxRewards() const
{
    const PropertySet* rewards = rewardsSet();
    return rewards ? rewards->getNumEntries() : 1;
}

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
    id = 0;
}

// Profile option floats.
constexpr uint32_t kSoundVolume = 0x18f0;
constexpr uint32_t kVoicesVolume = 0x18f4;
constexpr uint32_t kMusicVolume = 0x18f8;
constexpr uint32_t kGamma = 0x1900;
constexpr uint32_t kOptionFlags = 0x1904;  // rumble, subtitles, invert X, invert Y bytes

void setCategoryVolume(const char* name, float volume)
{
    if (SoundCategory* category = gSoundDevice.getCategory(name))
        category->setVolume(volume);
}

} // namespace

int QVCommonState::getCurrentLevelIndex() const
{
    // At most 149 characters of the name take part.
    char name[150];
    std::snprintf(name, sizeof name, "%.*s", QVGameStatus::kNameSize, gameStatus.levelName);
    const char* slash = std::strrchr(name, '\\');
    if (!slash || !slash[1])
        return -1;
    char* dot = std::strchr(const_cast<char*>(slash + 1), '.');
    if (!dot)
        return -1;
    *dot = 0;
    return findLevel(slash + 1);
}

void QVCommonState::pushLevelSubtitles()
{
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

void QVCommonState::setDefaultOptions()
{
    for (uint32_t offset = kSoundVolume; offset <= kGamma; offset += 4)
        workingProfile.setWord(offset, std::bit_cast<uint32_t>(1.0f));
    workingProfile.setWord(kOptionFlags, 0x00000101u);  // rumble, subtitles; no inverts
}

void QVCommonState::applyOptions()
{
    const float sound = std::bit_cast<float>(workingProfile.word(kSoundVolume));
    setCategoryVolume("Sounds", sound);
    setCategoryVolume("GUI", sound);
    setCategoryVolume("Music", std::bit_cast<float>(workingProfile.word(kMusicVolume)));
    setCategoryVolume("Voices", std::bit_cast<float>(workingProfile.word(kVoicesVolume)));
}
