// Loads a bundle of a few hundred resources of mixed sizes (stored and compressed) through
// load batches pumped as the blocking get pumps them, and, in the same run, unpacks the
// same parts straight from memory (inflating the compressed ones, copying the stored ones).
// Prints both throughputs in unpacked bytes per second and their ratio (load / raw).
#include "Framework/BMountedBundle.h"
#include "Framework/BundleInflate.h"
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

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// One batch for every id, pumped until done, finished, then everything evicted again.
bool loadAll()
{
    Fixture& f = fixture();
    LoadBatch* batch = gResourceManager.createLoadBatch(f.ids.data(), int(f.ids.size()), false);
    while (!gResourceManager.isBatchDone(batch)) {
        gResourceManager.pump();
        gReadRequestQueue.pump();
    }
    const bool ok = gResourceManager.finishLoadBatch(batch, nullptr);
    gResourceManager.flush();
    return ok;
}

// The same parts unpacked from the image in memory into buffers of their own.
bool unpackAll()
{
    Fixture& f = fixture();
    const BundleDirEntry* records = f.bundle->directory();
    bool ok = true;
    for (uint32_t i = 0; i < f.bundle->directoryCount(); ++i) {
        const BundleDirEntry& r = records[i];
        uint8_t* buffer = allocPartBuffer(r.unpackedSize());
        const uint32_t stored = r.storedSize();
        std::memcpy(buffer + (r.unpackedSize() - stored), f.image.data() + r.offset, stored);
        ok = inflatePart(r, buffer) && ok;
        benchmark::DoNotOptimize(buffer);
        freePartBuffer(buffer);
    }
    return ok;
}

template <bool (*Run)()>
void bench(benchmark::State& state)
{
    for (auto _ : state)
        if (!Run())
            state.SkipWithError("a load failed");
    state.SetBytesProcessed(int64_t(state.iterations() * fixture().unpackedBytes));
}

double bestSeconds(bool (*run)())
{
    double best = 1e30;
    for (int i = 0; i < 15; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

BENCHMARK(bench<loadAll>)->Name("LoadBatches")->Unit(benchmark::kMillisecond);
BENCHMARK(bench<unpackAll>)->Name("UnpackFromMemory")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    registerTestKinds();
    gResourceManager.init();
    if (!fixture().bundle) {
        std::fprintf(stderr, "the bench bundle did not mount\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double bytes = double(fixture().unpackedBytes);
    const double load = bytes / bestSeconds(loadAll);
    const double raw = bytes / bestSeconds(unpackAll);
    std::printf("load batches: %.1f MB/s, straight from memory: %.1f MB/s, ratio %.2f\n", load / 1e6, raw / 1e6,
                load / raw);
    gBundleManager.unmountAll();
    gResourceManager.freeLoadBatches();
    gResourceManager.freeReadBuffer();
    stopFileManager();
    benchmark::Shutdown();
    return 0;
}
