// Feeds arbitrary bytes to the game as its save file "QVSave.dat" (for half the inputs with
// the container's CRC made right, so the bytes get past the popup's checks): the save image
// is loaded through the real save popup, answering its dialogs from the input, and then
// the flows run over what was loaded: every profile switched to, its progress worked out,
// saved, checkpointed, restored and backtracked, with the progress operations called on
// its fields. The save image's header must stay the game's and the working profile's
// level path must stay inside its field.
#include "Framework/FileManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "game/QVCommonState.h"
#include "game/Quests.h"
#include "gui/SaveGame.h"
#include "tests/support/QuestDataWriter.h"
#include "tests/support/SaveContainerWriter.h"
#include "tests/support/TempTree.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers every dialog with the input's choice: 2 don't save, 3 delete.
class AnsweringSaveGame : public SaveGame {
public:
    void showDialog(const char*, const char*, float, bool, const char*, const char*, const char*) override
    {
        setDialogAnswer(answer);
    }
    int answer = 2;
};

struct Setup {
    Setup()
    {
        setenv("XDG_DATA_HOME", tree.path("Data").c_str(), 1);
        startFileManager();
        gSaveGame = &popup;
        gCommonState.staticReset();
        gCommonState.init();
        for (int row = 0; row < QVCommonState::kLevelCount; ++row)
            copyString(gCommonState.levelTable[row], QVCommonState::kLevelNameSize,
                       testsupport::questLevelName(row).c_str());
        bookImage = testsupport::questFixtureBook();
        stringImage = testsupport::questFixtureStrings();
        strings.set(LocalizerTable::constructInPlace(stringImage.data(), static_cast<uint32_t>(stringImage.size())));
        book = fuzzBook(bookImage);
        initQuests(book.get(), strings);
        ready = gCommonState.deviceReady && gQuestTable.questCount > 0;
    }

    testsupport::TempTree tree;
    AnsweringSaveGame popup;
    testsupport::Bytes bookImage;
    testsupport::Bytes stringImage;
    ResourceRef strings;
    std::unique_ptr<PropertyBook> book;
    bool ready = false;
};

Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

void run(SaveGameBase& popup)
{
    for (int i = 0; i < 256 && popup.isBusy(); ++i)
        popup.update(1.0f / 60.0f);
    if (popup.isBusy())
        std::abort();
}

void checkImage()
{
    const QVSaveImage& image = gCommonState.saveImage;
    if (image.headerWord(0) != QVSaveImage::kFormat || image.headerWord(4) != QVSaveImage::kSize)
        std::abort();
    if (gCommonState.workingProfile.levelPath().size() > QVProfile::kLevelPathSize)
        std::abort();
    if (std::memchr(gCommonState.gameStatus.levelName, 0, QVGameStatus::kNameSize) == nullptr)
        std::abort();
}

void workOnProfile(Setup& s, int index)
{
    QVCommonState& state = gCommonState;
    state.switchActiveProfile(index);
    checkImage();
    for (int other = -1; other <= 3; ++other) {
        const float progress = state.calculateGameProgress(other);
        if (!(progress >= 0.0f && progress <= 1.0f))
            std::abort();
    }
    state.getCurrentLevelIndex();
    state.getCheckpointPlayerPosition();
    state.getCheckpointPlayerFacing();
    state.storeCheckpointData();
    run(s.popup);
    state.restoreCheckpoint(false);
    state.checkpointRestoreFinished();
    checkImage();
    const std::string_view path = state.workingProfile.levelPath();
    state.startBacktrackingMode(std::string(path).c_str());
    state.setStateVar(3, 1);
    state.saveProfile();
    run(s.popup);
    state.endBacktrackingMode();
    for (int kind = -1; kind <= 12; ++kind) {
        state.isCollected(kind, 3);
        state.collect(kind, kind * 5);
    }
    for (int entry = -1; entry <= 11; ++entry) {
        state.getNumQuarters(entry, true);
        state.getNumPennies(entry, true);
        state.getNumAudioTours(entry, true);
        state.getNumRepairableObjects(entry, true);
    }
    state.getLastIngotReceived();
    state.applyOptions();
    state.saveOptionsOnly();
    run(s.popup);
    checkImage();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Setup& s = setup();
    if (!s.ready)
        return 0;
    fuzzReached();
    testsupport::Bytes file(data, data + size);
    const bool fixCrc = size > 0 && (data[size - 1] & 1) != 0;
    if (fixCrc && file.size() >= 44) {
        const uint32_t crc = testsupport::saveContainerCrc(file);
        for (int i = 0; i < 4; ++i)
            file[40 + size_t(i)] = uint8_t(crc >> (8 * i));
    }
    s.tree.write("Data/Glasshollow/QVSave.dat", std::string(file.begin(), file.end()));
    s.popup.answer = size > 1 && (data[size - 2] & 1) ? 3 : 2;
    s.popup.setWriteAllowed(true);
    gCommonState.loadedThisRun = false;
    gCommonState.loadProfileSet();
    run(s.popup);
    checkImage();
    for (int index = 0; index < QVSaveImage::kProfileCount; ++index)
        workOnProfile(s, index);
    gCommonState.onSaveDeviceReset();
    checkImage();
    return 0;
}
