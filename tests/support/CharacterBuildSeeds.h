// Seeds of the character-build fuzz target (fuzz/corpus/CharacterBuild): character data
// over the fixture's skeleton that builds, with modifier cycles, states that switch each
// other, spheres on extra bones, layers, transitions, delays and groups, and bodies whose
// radii are 0, negative and 1e30; two layers posing the skeleton with weighted actions and
// a mirror table of every record kind; point trackers and two-bone IKs started by the
// initial commands, with mistyped keys, unknown nodes, axes 7, chains folded on themselves
// and sibling sets of strings (the fixture's bones all have length, so zero-length bones
// are the unit tests' own); every collideable shape with good and bad properties; every
// effect kind switched on and off by commands, with definitions loaded and missing,
// mistyped keys and unknown nodes.
#pragma once

#include "tests/support/CharacterFixture.h"

#include <vector>

namespace testsupport {

std::vector<CharacterSeed> characterBuildSeeds();

} // namespace testsupport
