// Loads a bundle of 300 resources of mixed sizes (a third compressed) through one load
// batch pumped as the blocking get pumps it, against zlib's own inflate (whole input,
// an output buffer of the unpacked size) and a memcpy for stored parts, of the same
// parts in memory. The timed load is the batch alone (creation, merged reads through
// the read queue, inflation, the resources' creation, finishing); evicting the loaded
// resources again (the resource manager's flush, with its pause) is outside the timed
// region. The bundle file is warm in the page cache after the first run.
#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LoadBatch.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "tests/support/TestResourceKinds.h"

#include "bench/BenchCompare.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr uint32_t kResourceCount = 300;

struct Fixture {
    TempTree tree;
    Bytes image;
    std::vector<ResourceId> ids;
    uint64_t unpackedBytes = 0;
    BMountedBundle* bundle = nullptr;

    Fixture()
    {
        std::mt19937 random(7);
        BundleWriter w;
        w.addType("TestBlob", 1);
        for (uint32_t i = 0; i < kResourceCount; ++i) {
            // Mostly small and middling, some large; a third compressed.
            const uint32_t size = i % 10 == 0 ? 60000 + random() % 90000 : 200 + random() % 12000;
            Bytes data(size);
            for (uint32_t b = 0; b < size; ++b)
                data[b] = uint8_t((b % 97 < 60) ? b / 13 : random());
            w.addResource(0x100 + i, "TestBlob", data, i % 3 == 0);
            ids.push_back(0x100 + i);
            unpackedBytes += size;
        }
        image = w.build();
        tree.write("bench.bd9", std::string(image.begin(), image.end()));
        startFileManager();
        gFileManager.addSearchRoot(tree.enginePath("").c_str());
        bundle = static_cast<BMountedBundle*>(gBundleManager.mountBundle("bench.bd9"));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// One batch for every id, pumped until done and finished.
bool loadAll()
{
    Fixture& f = fixture();
    LoadBatch* batch = gResourceManager.createLoadBatch(f.ids.data(), int(f.ids.size()), false);
    while (!gResourceManager.isBatchDone(batch)) {
        gResourceManager.pump();
        gReadRequestQueue.pump();
    }
    return gResourceManager.finishLoadBatch(batch, nullptr);
}

// Evicts what loadAll loaded, so the next run loads again.
void evictAll()
{
    gResourceManager.flush();
}

// The same parts unpacked by zlib straight from the image in memory.
bool unpackWithZlib()
{
    Fixture& f = fixture();
    const BundleDirEntry* records = f.bundle->directory();
    bool ok = true;
    for (uint32_t i = 0; i < f.bundle->directoryCount(); ++i) {
        const BundleDirEntry& r = records[i];
        const uint32_t size = r.unpackedSize();
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
        const uint8_t* stored = f.image.data() + r.offset;
        if (!r.isCompressed()) {
            std::memcpy(buffer.get(), stored, size);
        } else {
            uLongf length = size;
            ok = uncompress(buffer.get(), &length, stored, r.storedSize()) == Z_OK && length == size && ok;
        }
        benchcompare::doNotOptimize(buffer.get());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    registerTestKinds();
    gResourceManager.init();
    if (!fixture().bundle) {
        std::fprintf(stderr, "the bench bundle did not mount\n");
        return 1;
    }
    char title[200];
    std::snprintf(title, sizeof title,
                  "Load batches of %u resources (%.1f MB unpacked, file warm in the page cache) against zlib inflate "
                  "+ memcpy of the same parts in memory; the eviction after each load is not timed",
                  kResourceCount, double(fixture().unpackedBytes) / 1e6);
    const int status = benchcompare::run(title, "zlib", {{"load 300 mixed parts", loadAll, unpackWithZlib, evictAll}},
                                         options);
    gBundleManager.unmountAll();
    gResourceManager.freeLoadBatches();
    gResourceManager.freeReadBuffer();
    stopFileManager();
    return status;
}
