/*
 * Feeds the fuzz seeds for property books and string tables to their loaders and compares the
 * outcome with what each seed declares, so that seeds meant to be refused are checked as well as
 * good ones. Each test then hands its seeds to a writer that saves them as corpus files on
 * request.
 */
#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "tests/support/BookFuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Writes the seeds into <BOOK_FUZZ_SEED_DIR>/<corpus>/ when the variable names the corpus
// folder (fuzz/corpus).
void writeSeeds(const char* corpus, const std::vector<testsupport::BookSeed>& seeds)
{
    const char* folder = std::getenv("BOOK_FUZZ_SEED_DIR");
    if (!folder)
        return;
    for (const testsupport::BookSeed& seed : seeds) {
        // Binary mode keeps the bytes unchanged. The stream does not create folders, so a missing
        // corpus folder shows up as a failed check below.
        std::ofstream out(std::string(folder) + "/" + corpus + "/" + seed.fileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        EXPECT_TRUE(out.good()) << seed.fileName;
    }
}

} // namespace

TEST(BookFuzzSeeds, PropertyBooksLoadAsExpected)
{
    const auto seeds = testsupport::propertyBookFuzzSeeds();
    for (const testsupport::BookSeed& seed : seeds) {
        const auto size = static_cast<uint32_t>(seed.bytes.size());
        PropertyBookTables tables;
        const bool located = PropertyBook::locateTables(seed.bytes.data(), size, tables);
        // Construction needs the tables that locateTables fills in, so it is tried only after that
        // succeeded. A refusal at either step counts as not loading.
        std::unique_ptr<PropertyBook> book(located ? PropertyBook::constructInPlace(seed.bytes.data(), size, 0, tables)
                                                   : nullptr);
        const bool loads = book != nullptr;
        EXPECT_EQ(loads, seed.loads) << seed.fileName;
    }
    writeSeeds("PropertyBook", seeds);
}

TEST(BookFuzzSeeds, StringTablesLoadAsExpected)
{
    const auto seeds = testsupport::localizerTableFuzzSeeds();
    for (const testsupport::BookSeed& seed : seeds) {
        std::unique_ptr<LocalizerTable> table(
            LocalizerTable::constructInPlace(seed.bytes.data(), static_cast<uint32_t>(seed.bytes.size())));
        const bool loads = table != nullptr;
        EXPECT_EQ(loads, seed.loads) << seed.fileName;
    }
    writeSeeds("LocalizerTable", seeds);
}
