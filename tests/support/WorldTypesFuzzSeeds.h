// Seeds of the world types' fuzz target: one module per script type, each a function per
// method of the type and its bases (not the member-access protocol), "call_<method>"
// taking a value of the type and calling the method with default arguments of the
// declared types into a result local. Written from the type objects' method tables, so a
// seed calls every method a type has when it is written.
#pragma once

#include "tests/support/BookFuzzSeeds.h"

#include <span>
#include <vector>

class ParserType;

namespace testsupport {

// "<type name>.pvm" per type; `loads` is true for every seed (each links).
std::vector<BookSeed> worldTypesFuzzSeeds(std::span<ParserType* const> types);

} // namespace testsupport
