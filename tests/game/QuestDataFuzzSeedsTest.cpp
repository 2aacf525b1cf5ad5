/*
 * Runs each seed book through the same two steps, locating its tables and then constructing it in
 * place, and compares the outcome with what the seed declares. When the environment variable names
 * a folder, the same bytes are also written there as corpus files.
 */
#include "Framework/PropertyBook.h"
#include "tests/support/QuestDataWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The quest data fuzz target's seeds load as they should; with BOOK_FUZZ_SEED_DIR naming
// the corpus folder (fuzz/corpus) they are written into its "QuestData" folder.
TEST(QuestDataFuzzSeeds, BooksLoadAsExpected)
{
    const auto seeds = testsupport::questDataFuzzSeeds();
    const char* folder = std::getenv("BOOK_FUZZ_SEED_DIR");
    if (folder)
        std::filesystem::create_directories(std::string(folder) + "/QuestData");
    for (const testsupport::BookSeed& seed : seeds) {
        const auto size = static_cast<uint32_t>(seed.bytes.size());
        PropertyBookTables tables;
        // A seed whose tables can't be located never reaches construction and counts as not
        // loading, the same as one that construction refuses.
        const bool located = PropertyBook::locateTables(seed.bytes.data(), size, tables);
        std::unique_ptr<PropertyBook> book(located ? PropertyBook::constructInPlace(seed.bytes.data(), size, 0, tables)
                                                   : nullptr);
        EXPECT_EQ(book != nullptr, seed.loads) << seed.fileName;
        if (book)
            book->unlinkDynamic();
        if (!folder)
            continue;
        // Binary mode keeps the bytes unchanged. Seeds that should not load are written as well.
        std::ofstream out(std::string(folder) + "/QuestData/" + seed.fileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        EXPECT_TRUE(out.good()) << seed.fileName;
    }
}

} // namespace
