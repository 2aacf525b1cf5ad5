// The sound device's per-frame update with 64 live events, beside OpenAL Soft mixing
// those 64 sources for one 1/60 s frame on the loopback output. The create, start,
// update and stop cycle reports the C++ allocations it made (expected: none).
#include "Framework/FileManager.h"
#include "Framework/Point3.h"
#include "Framework/SoundDevice.h"
#include "platform/sound/Sound.h"
#include "tests/support/FakeCounter.h"
#include "tests/support/SoundTestRig.h"
#include "bench/BenchAllocations.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Fixture that each benchmark builds outside its timed loop. The project has to be in place before
// loadProject asks for it by name, and the destructor shuts the device down before the file
// manager it was started after; rig, being a member, outlives both shutdowns.
struct SoundScene {
    FakeCounter counter;
    testsupport::SoundTestRig rig;
    std::vector<SoundEventHandle> handles;

    SoundScene()
    {
        gFileManager.init();
        gFileManager.addSearchRoot(rig.tree.enginePath("").c_str());
        const std::string tone = rig.wave("tone.wav", testsupport::WaveSpec{4.0, 440, 0.2});
        testsupport::EventSpec e;
        e.name = "loop";
        e.loop = true;
        e.is3D = true;
        e.sounds = {{tone}};
        rig.project("bench.fev", testsupport::ProjectSpec{"bench", {}, {}, {testsupport::GroupSpec{"g", {e}}}});
        gSoundDevice.init(0);
        gSoundDevice.loadProject("bench");
    }
    ~SoundScene()
    {
        gSoundDevice.shutdown();
        gFileManager.shutdown();
    }
    // Hands the events the addresses of the caller's points, so positions must hold at least 64
    // elements and must not be resized while the events play.
    void startAll(const Point3* positions)
    {
        for (int i = 0; i < 64; ++i) {
            SoundEventHandle handle = gSoundDevice.createEvent("loop", &positions[i], nullptr, nullptr);
            handle.instance->set3DAttributePointers(&positions[i], nullptr, nullptr);
            gSoundDevice.startEvent(handle, true, -1.0f);
            handles.push_back(handle);
        }
    }
};

void BM_SoundDeviceUpdate64(benchmark::State& state)
{
    SoundScene scene;
    std::vector<Point3> positions(64);
    // An 8 by 8 grid in the z = 0 plane: i = 10 gives (-2, 2, 0) and i = 63 gives (3, 8, 0).
    for (int i = 0; i < 64; ++i)
        positions[size_t(i)].set(float(i % 8) - 4.0f, float(i / 8) + 1.0f, 0.0f);
    scene.startAll(positions.data());
    for (auto _ : state) {
        // Steps the fake counter by one frame, so the simulated time per update does not depend on
        // how fast the loop runs.
        scene.counter.advanceSeconds(1.0 / 60.0);
        gSoundDevice.update();
    }
}
BENCHMARK(BM_SoundDeviceUpdate64);

void BM_OpenALMix64OneFrame(benchmark::State& state)
{
    SoundScene scene;
    std::vector<Point3> positions(64);
    for (int i = 0; i < 64; ++i)
        positions[size_t(i)].set(float(i % 8) - 4.0f, float(i / 8) + 1.0f, 0.0f);
    scene.startAll(positions.data());
    // Two floats for each of 800 sample frames; 800 in 1/60 s is 48000 a second.
    std::vector<float> samples(800 * 2);
    for (auto _ : state) {
        // The device's update is left out of this loop, so only the mixing is timed.
        sound::renderOutput(samples.data(), 800);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_OpenALMix64OneFrame);

void BM_CreateStartUpdateStop(benchmark::State& state)
{
    SoundScene scene;
    Point3 position(0, 2, 0);
    long allocations = 0;
    long cycles = 0;
    for (auto _ : state) {
        const long before = benchcompare::allocationCount();
        SoundEventHandle handle = gSoundDevice.createEvent("loop", &position, nullptr, nullptr);
        gSoundDevice.startEvent(handle, true, -1.0f);
        scene.counter.advanceSeconds(1.0 / 60.0);
        gSoundDevice.update();
        gSoundDevice.stopEvent(handle, 0.0f);
        allocations += benchcompare::allocationCount() - before;
        ++cycles;
    }
    // The average keeps rare allocations visible: 3 in 1000 cycles reports 0.003. With no cycles
    // it reports 0 instead of dividing by zero.
    state.counters["allocations_per_cycle"] = cycles ? double(allocations) / double(cycles) : 0.0;
}
BENCHMARK(BM_CreateStartUpdateStop);

} // namespace


BENCHMARK_MAIN();
