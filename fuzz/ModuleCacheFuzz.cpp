// Feeds arbitrary bytes to the module cache and the script's module loading as a module
// file on disk: a cache with a byte budget preloads, opens (the kept image and the
// open-file slot) and releases it, every byte of what it hands out read; then a script
// loads it by name (the size header, the link, the initialiser run under the run bound)
// and unloads it, twice, so that the second load meets the first one's functions.
#include "Framework/AssertionHandler.h"
#include "Framework/FileManager.h"
#include "parser/PModuleCache.h"
#include "parser/PScript.h"
#include "parser/PVMContext.h"
#include "platform/system/System.h"
#include "tests/support/TempTree.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

int quietReport(const char*)
{
    return AssertionHandler::ContinueAnswer;
}

// A search root holding the module file; the linker's and the loader's messages go
// nowhere.
struct Scripts {
    testsupport::TempTree tree;

    Scripts()
    {
        tree.write("scripts/fuzz.pvm", "");
        startFileManager();
        if (!gFileManager.addSearchRoot(tree.enginePath("").c_str()))
            std::abort();
        platform::setDebugSink([](std::string_view) {});
        gAssertionHandler.setHook(&quietReport);
    }
};

volatile uint32_t gSink = 0;

// Reads every byte of an image the cache handed out.
void touch(const uint8_t* image, uint32_t size)
{
    for (uint32_t i = 0; image && i < size; ++i)
        gSink = gSink + image[i];
}

void throughCache()
{
    PModuleCache cache(1 << 20);
    cache.preload("scripts\\fuzz.pvm");
    for (int round = 0; round < 2; ++round) {
        uint32_t size = 0;
        const uint8_t* image = cache.open("SCRIPTS\\Fuzz.pvm", &size);
        touch(image, size);
        cache.release(image);
    }
    // A cache too small to keep it reads it into the slot each time.
    PModuleCache small(64);
    uint32_t size = 0;
    const uint8_t* image = small.open("scripts\\fuzz.pvm", &size);
    touch(image, size);
    small.release(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scripts scripts;
    scripts.tree.write("scripts/fuzz.pvm", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzzReached();
    throughCache();

    PScript script;
    PVMContext::setRunBound(20000);
    for (int round = 0; round < 2; ++round)
        script.loadModule("scripts\\fuzz");
    script.unloadModules();
    PVMContext::clearRunBound();
    return 0;
}
