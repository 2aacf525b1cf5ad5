// The fuzz corpus in fuzz/corpus/NavGraph is written by this test when
// NAVGRAPH_FUZZ_SEED_DIR names a folder; every run checks that each seed loads as the writer
// meant and that a search between its graph's first and last nodes ends.
#include "NavWorld.h"

#include "World/AStarPathFinder.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace worldtest {
namespace {

using NavGraphFuzzSeeds = NavTest;

TEST_F(NavGraphFuzzSeeds, LoadAsWrittenAndSearchToTheEnd)
{
    const char* folder = std::getenv("NAVGRAPH_FUZZ_SEED_DIR");
    for (const testsupport::BookSeed& seed : testsupport::navGraphFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        images_.push_back(seed.bytes);
        testsupport::Bytes& image = images_.back();
        PropertyBookTables tables;
        const bool located = PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables);
        PropertyBook* book = located ? PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables)
                                     : nullptr;
        EXPECT_EQ(book != nullptr, seed.loads);
        if (book) {
            books_.emplace_back(book);
            book->unlinkDynamic();
            auto* graph = allocate<WNavGraph>();
            ASSERT_NE(graph, nullptr);
            graph->init(book->findSet("__PRDLevel__")->getPropertySet("Graph"));
            ASSERT_GT(graph->getNavNodeCount(), 0);
            AStarPathFinder finder;
            PtrArray path;
            bool done = false;
            WNavNode* first = graph->getNavNode(0);
            WNavNode* last = graph->getNavNode(graph->getNavNodeCount() - 1);
            int calls = 0;
            while (finder.findPath(graph, first, last, path, done, 0, 0) && !done)
                ++calls;
            EXPECT_LT(calls, 100);
            EXPECT_FALSE(finder.isSuspended());
        }
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
} // namespace worldtest
