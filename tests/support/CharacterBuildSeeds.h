// Seeds of the character-build fuzz target (fuzz/corpus/CharacterBuild): character data
// over the fixture's skeleton that builds, with modifier cycles, states that switch each
// other, and spheres on extra bones.
#pragma once

#include "tests/support/CharacterFixture.h"

#include <vector>

namespace testsupport {

std::vector<CharacterSeed> characterBuildSeeds();

} // namespace testsupport
