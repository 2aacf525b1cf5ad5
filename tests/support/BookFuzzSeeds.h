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
// ancestor, nesting 10,000 deep, both displacement signs; and broken ones.
std::vector<BookSeed> propertyBookFuzzSeeds();
// String tables: a few rows in 13 languages, an empty table; and broken ones.
std::vector<BookSeed> localizerTableFuzzSeeds();

// Render configurations: a "WorldRenderPasses" set of shared, named and unnamed lists,
// sortings, group names (known, unknown, commented out), a reflection pass, 300 passes,
// entries of other types where strings belong, and a book without the set.
std::vector<BookSeed> renderPassFuzzSeeds();

// Books that other books name templates in ("path:id"): ids 0x7001 and 0x7002, the second
// naming templates in the first and in itself.
struct LibraryBook {
    uint32_t id;
    std::string name;
    Bytes bytes;
};
constexpr uint32_t kTemplateLibraryFirst = 0x7001;
std::vector<LibraryBook> templateLibraryBooks();
// For the fuzz targets' set-up: links the application's kinds (property books building
// books) and mounts the library books as an image in memory, once; the
// templates of every book loaded afterwards resolve against them.
void mountTemplateLibrary();

} // namespace testsupport
