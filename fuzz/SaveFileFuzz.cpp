// Feeds arbitrary bytes to save storage as a ".sav" file: opened with its own kind and
// with another, with a buffer of its own and with caller's buffers around the payload
// size, read, written back and listed.
#include "Framework/PC/Win32MemoryCardManager.h"
#include "tests/support/PlatformTestEnv.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Scratch {
    testsupport::TempFolder data;
    testsupport::ScopedEnv home{"XDG_DATA_HOME", data.path().c_str()};
    Win32MemoryCardManager manager;

    // init only works out the save folder (the first save makes it), so the folder is
    // made here for the input to be written into.
    Scratch()
    {
        manager.setSaveFolderName("Fuzz");
        if (!manager.init() || !std::filesystem::create_directories(manager.saveFolder()))
            std::abort();
    }
};

void readAndClose(Win32MemoryCardManager& manager, MemoryCardFile* file, bool writeBack)
{
    if (!file)
        return;
    if (manager.readFile(file, nullptr) && writeBack)
        manager.writeFile(file, nullptr);
    manager.closeFile(file, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    Win32MemoryCardManager& manager = scratch.manager;
    if (!testsupport::writeFile(manager.saveFolder() + "/fuzz.sav", std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    fuzzReached();

    uint32_t kind = 0;
    uint32_t payloadSize = 0;
    if (size >= 12) {
        std::memcpy(&payloadSize, data, 4);
        std::memcpy(&kind, data + 8, 4);
    }
    readAndClose(manager, manager.openFile("fuzz", kind, 0, nullptr, 0), false);
    readAndClose(manager, manager.openFile("FUZZ", kind + 1, 0, nullptr, 0), false);

    // Caller's buffers one byte short, exact and one byte over, for payloads of sane size.
    if (payloadSize < (1u << 16)) {
        for (int delta : {-1, 0, 1}) {
            const int64_t bufferSize = int64_t(payloadSize) + delta;
            if (bufferSize < 0)
                continue;
            std::vector<uint8_t> buffer(size_t(bufferSize) + 1);
            MemoryCardFile* file = manager.openFile("fuzz", kind, 0, buffer.data(), uint32_t(bufferSize));
            readAndClose(manager, file, delta == 1);
        }
    }
    manager.fileExists("fuzz", 0);
    manager.refreshFileList();
    manager.fileBlocks(0, "fuzz");
    return 0;
}
