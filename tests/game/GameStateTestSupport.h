// The game-state tests' pieces: the quest fixture's GUI manager and HUD log, a second
// interface whose assembled module logs every other GUI function the game state calls
// ("Hud::hudMessage", "TitleScreen::CB_loadProfileSet", "Pause::saveGameCompletionCB", ...),
// the real save popup answering its dialogs from a queue, and the data folder
// (XDG_DATA_HOME) inside the fixture's tree.
#pragma once

#include "game/QVCommonState.h"
#include "gui/SaveGame.h"
#include "tests/game/QuestTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/RomBundle.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GuiInterface;

namespace gamestatetest {

// The popup as the game's own would be: it records each dialog's title and answers it
// from a queue (2 don't save, 3 delete); without an answer the dialog waits.
class RecordingSaveGame : public SaveGame {
public:
    void showDialog(const char* title, const char* message, float countdown, bool visible, const char* button0,
                    const char* button1, const char* button2) override;
    std::vector<std::string> dialogs;
    std::deque<int> answers;
};

class GameStateTest : public questtest::QuestTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // gCommonState reset and initialised as at start-up, with the fixture's level names.
    void startUp();
    // GUI updates of the popup until it is idle (a generous bound of steps).
    void runPopup();
    // The calls the log module received since the last take ("hudMessage text",
    // "CB_loadProfileSet 1 0", "saveGameCompletionCB"), emptied.
    std::vector<std::string> takeCalls();
    // The save file, as host path and contents.
    std::string savePath() const;
    std::string saveFile() const;
    bool saveExists() const;
    void writeSave(const testsupport::Bytes& bytes) const;
    // A bundle of the resources (localized tables and property books) mounted for the
    // rest of the test.
    void mount(const std::vector<testsupport::BundleResource>& resources);
    // A bundle holding a string table of the texts as id 0x7000, pushed for the test.
    void pushTexts(const testsupport::LocalizerTableWriter& texts);
    // The files of the save folder, sorted.
    std::vector<std::string> saveFolder() const;
    // The log interface, to rename it ("Options") and focus it.
    GuiInterface* logInterface = nullptr;

    RecordingSaveGame popup;

private:
    std::optional<testsupport::ScopedEnv> dataHome_;
    std::vector<std::unique_ptr<testsupport::RomBundle>> bundles_;
};

// The little-endian word of a file's bytes.
uint32_t wordOf(const std::string& bytes, size_t offset);

} // namespace gamestatetest
