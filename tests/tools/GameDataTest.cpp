// game_data: the bundle and module the build made from tests/tools/data.
#include "ToolRun.h"

#include "tests/parser/ModuleSamples.h"
#include "tests/support/TempTree.h"
#include "tools/book/BookXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GameData, TheBuildAssemblesModulesBesideTheBundleAndPacksTheCompiledBook)
{
    EXPECT_EQ(readBytes(SAMPLE_DATA_DIR "/fib.pvm"), modulesample::fib().bytes);

    std::ifstream source(ENGINE_SOURCE_ROOT "/tests/tools/data/Sample.prx.xml");
    const std::string xml((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> book;
    tools::SourceError error;
    ASSERT_TRUE(tools::compileBookXml(xml, "Sample.prx.xml", book, error)) << error.message;
    const std::vector<uint8_t> bundle = readBytes(SAMPLE_DATA_DIR "/Sample.bd9");
    ASSERT_FALSE(bundle.empty());
    // Parts are stored as they are: the book's image is inside the bundle, after its
    // 32 reserved bytes, under the name "\sample.prx.prd".
    EXPECT_NE(std::search(bundle.begin(), bundle.end(), book.begin() + 32, book.end()), bundle.end());
    const std::string name = "sample";
    EXPECT_NE(std::search(bundle.begin(), bundle.end(), name.begin(), name.end()), bundle.end());
}

// Names differing only in case give one id: the second file is refused and nothing is
// written.
TEST(BundlePack, TwoFilesGivingOneIdAreRefused)
{
    testsupport::TempTree tree;
    tree.write("data/Books/Door.prx", std::string(64, '\0'));
    tree.write("data/books/door.prx", std::string(64, '\0'));
    const tooltest::ToolRun run = tooltest::runTool(BUNDLEPACK_EXECUTABLE, {tree.path("data"), tree.path("out.bd9")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("gives the id"), std::string::npos) << run.errors;
    EXPECT_FALSE(tree.exists("out.bd9"));
}


// A bundle lists only the kinds its files use, so a program that knows no characters
// still mounts a bundle of books and levels; the character bundle lists the character's.
TEST(BundlePack, ABundleListsTheKindsItsFilesUse)
{
    const auto lists = [](const std::vector<uint8_t>& bundle, const std::string& kind) {
        const std::string text = kind + '\0';
        return std::search(bundle.begin(), bundle.end(), text.begin(), text.end()) != bundle.end();
    };
    const std::vector<uint8_t> sample = readBytes(SAMPLE_DATA_DIR "/Sample.bd9");
    const std::vector<uint8_t> walker = readBytes(SAMPLE_DATA_DIR "/Walker.bd9");
    ASSERT_FALSE(sample.empty());
    ASSERT_FALSE(walker.empty());
    for (const char* kind : {"PropertyBook", "Shape", "KDTree"})
        EXPECT_TRUE(lists(sample, kind)) << kind;
    for (const char* kind : {"Character", "NodeTree", "NodeTreeAnim", "Skin", "Shader", "Font"})
        EXPECT_FALSE(lists(sample, kind)) << kind;
    for (const char* kind : {"Character", "NodeTree", "NodeTreeAnim", "Skin", "StdMaterial"})
        EXPECT_TRUE(lists(walker, kind)) << kind;
    EXPECT_FALSE(lists(walker, "PropertyBook"));
}

} // namespace
