/*
 * Puts each seed through the table locator and the in-place constructor and compares the outcome
 * with what the seed expects. A book is constructed only once its tables have been located, and it
 * is unlinked before the next seed is tried. The same bytes can also be saved as corpus files, so
 * the test doubles as the corpus generator.
 */
#include "Framework/PropertyBook.h"
#include "tests/support/CameraBookFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The camera book fuzz target's seeds load as they should; with BOOK_FUZZ_SEED_DIR naming
// the corpus folder (fuzz/corpus) they are written into its "CameraBook" folder.
TEST(CameraBookFuzzSeeds, BooksLoadAsExpected)
{
    const auto seeds = testsupport::cameraBookFuzzSeeds();
    const char* folder = std::getenv("BOOK_FUZZ_SEED_DIR");
    if (folder)
        std::filesystem::create_directories(std::string(folder) + "/CameraBook");
    for (const testsupport::BookSeed& seed : seeds) {
        const auto size = static_cast<uint32_t>(seed.bytes.size());
        PropertyBookTables tables;
        const bool located = PropertyBook::locateTables(seed.bytes.data(), size, tables);
        std::unique_ptr<PropertyBook> book(located ? PropertyBook::constructInPlace(seed.bytes.data(), size, 0, tables)
                                                   : nullptr);
        // A failed table lookup and a failed construction both leave book null, so a seed meant to
        // be rejected passes either way.
        EXPECT_EQ(book != nullptr, seed.loads) << seed.fileName;
        if (book)
            book->unlinkDynamic();
        if (!folder)
            continue;
        std::ofstream out(std::string(folder) + "/CameraBook/" + seed.fileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        EXPECT_TRUE(out.good()) << seed.fileName;
    }
}

} // namespace
