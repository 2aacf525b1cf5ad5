// Seeds of the GUI types' fuzz target that call the "GuiObject" and "GuiManager" methods
// from scripts: per GuiObject method a function "calls_<method>" that makes a node with
// "gGuiMgr".createObject(0), a second one it copies into another value and deletes, and
// calls the method with default arguments of the declared types on an empty, the stale
// and the bound value; per GuiManager method one that calls it on "gGuiMgr". At most 32
// functions a module ("GuiObjectCalls0.pvm" ...), as the target runs 64 of a module.
// Written from the type objects' method tables.
#pragma once

#include "tests/support/BookFuzzSeeds.h"

#include <vector>

class ParserType;

namespace testsupport {

std::vector<BookSeed> guiCallFuzzSeeds(const ParserType& objectType, const ParserType& managerType);

} // namespace testsupport
