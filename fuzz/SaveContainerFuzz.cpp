// Feeds arbitrary bytes to the save popup as the save file: loads into blocks of 64 and of
// 19312 bytes (the game's), each answered both ways where the dialog offers two ("don't
// save" and "delete", which writes a fresh file). Every operation must end.
#include "Framework/FileManager.h"
#include "gui/SaveGame.h"
#include "platform/files/Files.h"
#include "tests/support/PlatformTestEnv.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Answers every dialog with its last button of the two it may have.
class AnsweringSaveGame : public SaveGame {
public:
    void showDialog(const char*, const char*, float, bool, const char*, const char* button1, const char*) override
    {
        setDialogAnswer(button1 && deletes ? 3 : 2);
    }
    bool deletes = false;
};

struct Scratch {
    testsupport::TempFolder folder;
    std::string hostPath = folder / "QVSave.dat";
    std::string enginePath = platform::toEngineForm(hostPath);

    Scratch() { gFileManager.init(); }
};

void ignore(int) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    const std::string file(reinterpret_cast<const char*>(data), size);
    fuzzReached();
    for (const uint32_t blockSize : {64u, 19312u}) {
        for (const bool deletes : {false, true}) {
            if (!testsupport::writeFile(scratch.hostPath, file))
                return 0;
            AnsweringSaveGame popup;
            SaveDescription description;
            std::snprintf(description.path, sizeof description.path, "%s", scratch.enginePath.c_str());
            popup.setSaveDescription(13, description, nullptr);
            popup.deletes = deletes;
            std::vector<uint8_t> block(blockSize, 0xA5);
            for (int i = 0; i < 4; ++i)
                block[4 + i] = uint8_t(blockSize >> (8 * i));
            popup.load(block.data(), ignore, 0);
            for (int i = 0; i < 64 && popup.isBusy(); ++i)
                popup.update(1.0f / 60.0f);
            if (popup.isBusy())
                std::abort();
        }
    }
    return 0;
}
