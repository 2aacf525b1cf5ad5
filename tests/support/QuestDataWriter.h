// Quest data books ("\Common\QuestData.prx.prd") and their string tables for tests, the
// benchmark and the fuzz seeds, written with the property-book and string-table writers.
//
// The fixture, quests in table order (level names are questLevelName(row)):
//   A  kind 0, "Museum" row 2, "NumItems" 3
//   B  kind 1, "Parent" "A", "Museum" "NegativeOne", "Museum2" row 5
//   RWD_Pin  kind 2
//   D  kind 0, "Type" "CollectObjects", "Museum2" "All"
//   E  kind 0, a key the string table does not hold
//   F  kind 0, "Parent" "Nope"
// and "MuseumMappings" maps row 5 to row 2. Its string table: "A" "Alpha" (French "Alpha",
// other languages "Alpha-<index>"), "ADesc" "First", and "<key> title" for B, RWD_Pin, D,
// F and the reward tests' "RWD_Cup" and "RWD_BeenThereDoneThat" (E has no row).
#pragma once

#include "tests/support/BookFuzzSeeds.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"

#include <string>
#include <vector>

namespace testsupport {

// "Level00" to "Level20": the level table's rows the fixtures name.
std::string questLevelName(int row);

// The quest set of the fixture's quests, added in order to "QuestsByMuseum".
PropertyBookWriter::Set& addQuestFixture(PropertyBookWriter& writer);
Bytes questFixtureBook();
Bytes questFixtureStrings();

// `count` quests "Q0000", "Q0001", ... of one reward kind, each with "Museum" row
// (i mod 21) and "NumItems" 24.
Bytes questBookOf(int count, int rewardKind);

// The quest data fuzz target's seeds: the fixture, 600 quests, entries of the wrong kinds,
// "All" as the first further museum, deep nesting, objective counts past 32; and a book
// that does not load.
std::vector<BookSeed> questDataFuzzSeeds();

} // namespace testsupport
