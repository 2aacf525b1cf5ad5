// The video renderer's conversion of a 1280x720 bottom-up RGB24 frame into A8R8G8B8,
// beside libswscale's BGR24 to BGRA of the same frame; and a clip played through the
// decoding worker into a sink, reporting the C++ allocations made while it played
// (expected: none).
#include "Framework/PC/video/DSTextureRenderer.h"
#include "platform/video/Video.h"
#include "tests/support/TempTree.h"
#include "tests/support/VideoClipWriter.h"
#include "bench/BenchAllocations.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Feeds one synthetic frame to the renderer's converter and to libswscale, both writing to a
// buffer of the same size, so their throughput can be compared directly. A separate benchmark
// writes a short clip to a temporary folder and plays it into a sink that notes the allocation
// count at its first frame. Once the clip reports an event, the growth since that first frame is
// added to the result.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Fills the frame with a repeatable pattern: i * 31 repeats every 256 bytes, and i / 4096 shifts
// it by one every 4096 bytes. Byte 0 is 0 and byte 4096 is 1.
std::vector<uint8_t> frame()
{
    const int stride = platform::video::sampleStride(kWidth);
    std::vector<uint8_t> sample(static_cast<size_t>(stride) * kHeight);
    for (size_t i = 0; i < sample.size(); ++i)
        sample[i] = static_cast<uint8_t>(i * 31 + i / 4096);
    return sample;
}

void BM_RendererConvert720p(benchmark::State& state)
{
    const std::vector<uint8_t> sample = frame();
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        DSTextureRenderer::convertRows(sample.data(), platform::video::sampleStride(kWidth), kWidth, kHeight,
                                       out.data(), kWidth * 4);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the bytes of the source, not of the larger output; the libswscale benchmark does the
    // same, so the two rates are comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample.size()));
}
BENCHMARK(BM_RendererConvert720p);

void BM_SwscaleBgr24ToBgra720p(benchmark::State& state)
{
    const std::vector<uint8_t> sample = frame();
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    // Source and destination have the same size, so the call converts the pixel format without
    // resizing. The context is created outside the timed loop.
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR24, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    const int stride = platform::video::sampleStride(kWidth);
    // The same bottom-up rows: start at the last row, step backwards.
    const uint8_t* source[1] = {sample.data() + static_cast<size_t>(kHeight - 1) * stride};
    const int sourceStride[1] = {-stride};
    uint8_t* dest[1] = {out.data()};
    const int destStride[1] = {kWidth * 4};
    for (auto _ : state) {
        sws_scale(context, source, sourceStride, 0, kHeight, dest, destStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample.size()));
}
BENCHMARK(BM_SwscaleBgr24ToBgra720p);

// Takes its baseline at the first frame, which leaves the cost of opening the clip and starting
// playback out of the count. The members are atomic because frames arrive on the decoding worker
// while the benchmark's thread waits and reads them.
class CountingSink : public platform::video::FrameSink {
public:
    bool renderSample(const uint8_t*, size_t, double) override
    {
        if (frames++ == 0)
            allocationsAtFirst = benchcompare::allocationCount();
        return true;
    }
    std::atomic<int> frames{0};
    std::atomic<uint64_t> allocationsAtFirst{0};
};

void BM_ClipPlaybackAllocations(benchmark::State& state)
{
    testsupport::TempTree tree;
    testsupport::ClipSpec spec;
    spec.colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    testsupport::writeClip(tree.path("bench.wmv"), spec);
    std::string error;
    uint64_t allocations = 0;
    int frames = 0;
    for (auto _ : state) {
        auto clip = platform::video::Clip::open(tree.path("bench.wmv"), 4096, error);
        if (!clip) {
            state.SkipWithError(error.c_str());
            return;
        }
        CountingSink sink;
        clip->setSink(&sink);
        clip->run();
        int code = 0;
        // Playback runs on its own thread, so this polls every 2 ms until the clip posts an event,
        // whatever its code.
        while (!clip->takeEvent(code))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        allocations += benchcompare::allocationCount() - sink.allocationsAtFirst;
        frames += sink.frames;
    }
    // Both counters are totals over the iterations, not averages per playback.
    state.counters["frames"] = frames;
    state.counters["allocations while playing"] = double(allocations);
}
// The iteration count is fixed at 3, so the totals do not depend on how fast the machine plays the
// clip.
BENCHMARK(BM_ClipPlaybackAllocations)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
