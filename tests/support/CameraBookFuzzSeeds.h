// Seed inputs of the camera book fuzz target, made by the book writer: every set the game
// cameras read with every key, keys of the wrong kinds, unnamed and unknown sets, deep
// nesting, and a broken book.
#pragma once

#include "tests/support/BookFuzzSeeds.h"

#include <vector>

namespace testsupport {

std::vector<BookSeed> cameraBookFuzzSeeds();

} // namespace testsupport
