// Mounts arbitrary bytes as a bundle and loads its resources, three ways: as an image in
// memory alone (names, dependencies, loads through the test kinds, one of which fetches the
// ids its image names); from a file through the PC streamer and the read queue, mounted over
// the same image in memory so that the file's resources override the image's; and, once
// the file is unmounted, from the image again. The application's own kinds (property
// books, string tables, shaders) build what names them. The managers must be left empty.
#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/BundleFuzzSeeds.h"
#include "tests/support/TempTree.h"
#include "fuzz/FuzzReach.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kFileName = "fuzz.bd9";

// The real kinds, handed in before the test kinds link the application's, and a search
// root holding the bundle file.
struct Disk {
    testsupport::TempTree tree;

    Disk()
    {
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        provideGraphicsResourceTypes();
        tree.write(kFileName, "");
        startFileManager();
        if (!gFileManager.addSearchRoot(tree.enginePath("").c_str()))
            std::abort();
    }
};

// Loads the first ids of the image's directory, all held at once so that dependencies
// are shared, then lets them go.
void loadAll(const BMountedBundle& directory)
{
    const uint32_t count = std::min<uint32_t>(directory.directoryCount(), 64);
    std::vector<ResourceRef> held(count);
    for (uint32_t i = 0; i < count; ++i)
        gResourceManager.getResource(directory.directory()[i].id, held[i]);
}

bool managersEmpty()
{
    return gBundleManager.getBundleCount() == 0 && gResourceManager.getBatchCount() == 0 &&
           gResourceManager.getUnreferencedCount() == 0 && !gResourceManager.isReadInFlight();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Disk disk;
    if (size > 0xFFFFFFFFu)
        return 0;
    fuzzReached();
    if (!testsupport::exerciseBundle(data, size))
        std::abort();

    const std::vector<uint8_t> image(data, data + size);
    disk.tree.write(kFileName, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    BMountedBundleBase* inMemory = gBundleManager.mountRomBundle(image.data(), uint32_t(image.size()));
    BMountedBundleBase* file = gBundleManager.mountBundle(kFileName);
    if (inMemory) {
        const auto& directory = *static_cast<BMountedBundle*>(inMemory);
        loadAll(directory);
        if (file) {
            gBundleManager.unmountBundle(file);
            file = nullptr;
            loadAll(directory);
        }
        gBundleManager.unmountBundle(inMemory);
    }
    if (file)
        gBundleManager.unmountBundle(file);
    if (!managersEmpty())
        std::abort();
    return 0;
}
