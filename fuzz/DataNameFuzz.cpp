// Feeds arbitrary bytes to the file names of data: the input (up to its first NUL) is a
// name given to the checked entries for names from data (isDataName, openDataFile,
// getDataFileInfo), to the unchecked ones, to the disk volume's resolution and to the
// files stand-in's name translation and wildcard matching. A name that the checked entry
// opens must be a data name and must never reach the file lying beside the search root.
#include "Framework/FileManager.h"
#include "platform/files/Files.h"
#include "tests/support/TempTree.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kInside = "inside the search root";
constexpr std::string_view kSecret = "beside the search root, outside every data name";

// "game" is the search root; "secret.txt" lies beside it. (The working folder stays as it
// is: libFuzzer reads its corpus and writes its findings relative to it.)
struct Tree {
    testsupport::TempTree tree;
    std::string rootHost;

    Tree()
    {
        tree.write("game/Data/Levels/Cave.lvl", kInside);
        tree.write("game/Data/Levels/CAVE.LVL.bak", kInside);
        tree.write("game/readme.txt", kInside);
        tree.write("secret.txt", kSecret);
        rootHost = tree.path("game");
        startFileManager();
        if (!gFileManager.addSearchRoot(tree.enginePath("game").c_str()))
            std::abort();
    }
};

bool isSecret(const OpenFile& file)
{
    return file.data && file.size == kSecret.size() && std::memcmp(file.data, kSecret.data(), kSecret.size()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tree tree;
    if (size > 600)
        return 0;
    fuzzReached();
    const char* text = reinterpret_cast<const char*>(data);
    const std::string name(text, text ? strnlen(text, size) : 0);

    const bool dataName = FileManager::isDataName(name.c_str());
    OpenFile file;
    if (gFileManager.openDataFile(name.c_str(), file) && (!dataName || isSecret(file)))
        std::abort();
    FileInfo info;
    if (gFileManager.getDataFileInfo(name.c_str(), info) && !dataName)
        std::abort();
    gFileManager.open(name.c_str(), file);
    gFileManager.getInfo(name.c_str(), info);
    file.close();

    std::string host;
    platform::toHostPath(name, host, platform::PathMode::Existing);
    platform::toHostPath(name, host, platform::PathMode::Create);
    platform::toHostPathBelow(tree.rootHost, name, host, platform::PathMode::Create);
    platform::toEngineForm(name);
    platform::matchPattern(name, "cave.lvl");
    platform::matchPattern("*.l?l", name);
    platform::matchPattern(name, name);
    return 0;
}
