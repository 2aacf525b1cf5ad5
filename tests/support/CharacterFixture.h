// A character data fixture over every record kind, with its skeleton and animations, shared
// by the character tests and the seeds of the character-data fuzz target
// (fuzz/corpus/CharacterData), all made by the writers.
#pragma once

#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/PropertyBookWriter.h"

#include <string>
#include <vector>

namespace testsupport {

constexpr uint32_t kFixtureCharacterId = 0x7100;
constexpr uint32_t kFixtureTreeId = 0x7101;
constexpr uint32_t kFixtureWalkId = 0x7102;
constexpr uint32_t kFixtureRunId = 0x7103;
constexpr int kFixtureBones = 40;

// The writer and the book it embeds. Three layers, three states, sequence trees of both
// mixing kinds, three actions with transitions and conditions, a transition group, two
// reaction tables (one the other's parent), part definitions of each kind, a procedural
// animation, collision spheres, extra bones, a mirror table, and commands of every type.
struct CharacterFixture {
    PropertyBookWriter book;
    CharacterDataWriter writer;

    CharacterFixture();
    CharacterFixture(const CharacterFixture&) = delete;
    CharacterFixture& operator=(const CharacterFixture&) = delete;
};

// The fixture's 40-node tree and its two animations over it.
Bytes fixtureTree(int nodes = kFixtureBones);
Bytes fixtureAnim(uint32_t id, uint32_t treeId = kFixtureTreeId, int nodes = kFixtureBones);
// A bundle of the tree and the animations, and the character when given (with its
// dependencies on them).
Bytes fixtureBundle(const Bytes* character);

// The hand-checked 289-byte image: the header and a string table with the one string
// "Hero" (the name); every other string field -1, every count 0, no book.
Bytes heroImage();

struct CharacterSeed {
    std::string fileName;
    Bytes bytes;
    bool loads;  // with the fixture's tree and animations mounted
};
std::vector<CharacterSeed> characterFuzzSeeds();

} // namespace testsupport
