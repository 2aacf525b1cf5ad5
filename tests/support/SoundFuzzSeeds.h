// Seeds for the sound project fuzz target, made by the project writer. They name the
// waves that soundFuzzWaves writes beside them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct SoundSeed {
    std::string fileName;
    std::string text;
};

std::vector<SoundSeed> soundFuzzSeeds();
// Writes the waves the seeds name into <folder>/waves.
void writeSoundFuzzWaves(const std::string& folder);

} // namespace testsupport
