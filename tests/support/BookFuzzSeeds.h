// Seed inputs of the property-book and string-table fuzz targets, made by the writers.
#pragma once

#include "tests/support/BundleWriter.h"

#include <string>
#include <vector>

namespace testsupport {

struct BookSeed {
    std::string fileName;
    Bytes bytes;
    bool loads;  // whether the loader accepts it
};

// Books: every entry type, tags, templates (also looping ones), a set leading back to an
// ancestor, nesting past the depth bound, both displacement signs; and broken ones.
std::vector<BookSeed> propertyBookFuzzSeeds();
// String tables: a few rows in 13 languages, an empty table; and broken ones.
std::vector<BookSeed> localizerTableFuzzSeeds();

} // namespace testsupport
