// Feeds arbitrary bytes to the sound stand-in as an event project beside two waves; a
// project that loads has its events created, started, updated and released.
#include "platform/sound/Sound.h"
#include "tests/support/SoundFuzzSeeds.h"
#include "tests/support/SoundTestRig.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One folder and one sound system serve every input: the static instance is built on the first
// call and torn down at process exit, so only the project file changes between runs.
struct Fixture {
    std::string folder;
    std::string project;
    sound::System* system = nullptr;

    Fixture()
    {
        char pattern[] = "/tmp/sound-fuzz-XXXXXX";
        folder = mkdtemp(pattern);
        project = folder + "/fuzz.fev";
        testsupport::writeSoundFuzzWaves(folder);
        sound::setOutputMode(sound::OutputMode::CallerRenders);
        sound::setRefillInUpdate(true);
        sound::System::create(&system);
        system->init(64, 2, 2);
    }
    ~Fixture()
    {
        if (system)
            system->release();
        // std::remove deletes a directory only when it is empty, so the waves go before their
        // folder, and that folder before the root.
        std::remove((folder + "/waves/mono.wav").c_str());
        std::remove((folder + "/waves/stereo.wav").c_str());
        std::remove(project.c_str());
        std::remove((folder + "/waves").c_str());
        std::remove(folder.c_str());
    }
};

// Walks the group tree depth first. Depth starts at 0 and 9 returns at once, so at most nine
// levels are visited; with eight events and eight subgroups per group, this bounds the work a
// file's counts can ask for.
void exercise(sound::Group* group, int depth)
{
    if (!group || depth > 8)
        return;
    for (int i = 0; i < group->getNumEvents() && i < 8; ++i) {
        sound::Event event;
        if (group->createEvent(group->getEventDefByIndex(i), &event) != sound::kOk)
            continue;
        sound::eventSetParameter(event, nullptr, sound::kPrimaryParameter, 0.5f);
        sound::eventStart(event);
    }
    for (int i = 0; i < group->getNumGroups() && i < 8; ++i)
        exercise(group->getGroupByIndex(i), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    // Mode "wb" truncates, so a short input keeps no tail of a longer earlier one.
    std::FILE* file = std::fopen(fixture.project.c_str(), "wb");
    if (!file)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes before loadProject opens the file by its path.
    std::fclose(file);
    fuzzReached();
    sound::Project* project = nullptr;
    if (fixture.system->loadProject(fixture.project.c_str(), &project) != sound::kOk)
        return 0;
    for (int i = 0; i < project->getNumGroups(); ++i)
        exercise(project->getGroupByIndex(i), 0);
    // Two floats for each of the 256 frames requested.
    float samples[2 * 256];
    sound::renderOutput(samples, 256);
    fixture.system->update();
    sound::ReverbProperties reverb;
    if (fixture.system->getReverbPreset("hall", &reverb) == sound::kOk)
        fixture.system->setReverbProperties(reverb);
    project->release();
    return 0;
}
