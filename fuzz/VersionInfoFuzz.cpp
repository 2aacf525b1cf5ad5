// Feeds arbitrary bytes to the version record as "Version.txt": the record always ends
// with a version text or an info line, the version text fits its 64-byte buffer and the
// info line holds no line end.
#include "Framework/FileManager.h"
#include "Framework/app/VersionInfo.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/TempTree.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The record reads "Version.txt" in the working folder, so each input is read inside a
// scratch folder; the working folder is restored at once (libFuzzer writes its findings
// relative to it).
struct Scratch {
    testsupport::TempTree tree;
    std::string home;

    Scratch()
    {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd)
            std::abort();
        home = cwd;
        std::free(cwd);
        startFileManager();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    if (size > 4096)
        return 0;
    scratch.tree.write("Version.txt", std::string(reinterpret_cast<const char*>(data), size));
    if (chdir(scratch.tree.root().c_str()) != 0)
        std::abort();
    fuzzReached();
    gVersionInfo.load("Font");
    if (chdir(scratch.home.c_str()) != 0 || !gVersionInfo.isLoaded())
        std::abort();
    const char* version = gVersionInfo.versionText();
    const char* info = gVersionInfo.infoLine();
    if (!version && !info)
        std::abort();
    if (version && std::strlen(version) > 63)
        std::abort();
    if (info && (!*info || std::strpbrk(info, "\r\n")))
        std::abort();
    gVersionInfo.release();
    return 0;
}
