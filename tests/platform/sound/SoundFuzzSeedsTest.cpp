#include "platform/sound/Sound.h"
#include "tests/support/SoundFuzzSeeds.h"
#include "tests/support/SoundTestRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

// The fuzz corpus in fuzz/corpus/SoundProject is written by this test when
// SOUND_FUZZ_SEED_DIR names a folder; every run checks that each seed loads as it should.
TEST(SoundFuzzSeeds, LoadAsExpectedAndCanBeWritten)
{
    testsupport::SoundTestRig rig;
    testsupport::writeSoundFuzzWaves(rig.tree.root());
    sound::System* system = nullptr;
    ASSERT_EQ(sound::System::create(&system), sound::kOk);
    ASSERT_EQ(system->init(64, 2, 2), sound::kOk);
    const char* folder = std::getenv("SOUND_FUZZ_SEED_DIR");
    for (const testsupport::SoundSeed& seed : testsupport::soundFuzzSeeds()) {
        rig.file(seed.fileName, seed.text);
        sound::Project* project = nullptr;
        const bool loads = system->loadProject(rig.tree.path(seed.fileName).c_str(), &project) == sound::kOk;
        const bool shouldLoad = seed.fileName == "small.fev" || seed.fileName == "full.fev";
        EXPECT_EQ(loads, shouldLoad) << seed.fileName;
        if (project)
            project->release();
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out << seed.text;
            EXPECT_TRUE(out.good()) << seed.fileName;
        }
    }
    system->release();
}
