// Seeds of the character-build fuzz target (fuzz/corpus/CharacterBuild): character data
// over the fixture's skeleton that builds, with modifier cycles, states that switch each
// other, spheres on extra bones, and layers, transitions, delays and groups.
#pragma once

#include "tests/support/CharacterFixture.h"

#include <vector>

namespace testsupport {

std::vector<CharacterSeed> characterBuildSeeds();

} // namespace testsupport
