/*
 * Checks the order in which a folder walk reports files and folders, and what prunes or ends it.
 * Each case builds a small tree on disk, starts a walk with begin and lets run feed a Recorder,
 * whose event list is then compared with the expected one. One iterator serves several walks in a
 * row, so begin must also clear what the last walk left behind. Expected paths start with the
 * tree's engine-style path and use backslashes.
 */
#include "Framework/PC/Win32FileIterator.h"

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::TempTree;

namespace {

// Records the walk; can refuse a folder or stop at a file.
struct Recorder : FileProcessor {
    bool onFile(const char* name, const char* folder) override
    {
        // The event is stored before the answer is given, so the file that stops the walk is still
        // the last one in the list.
        events.push_back("file " + std::string(folder) + name);
        return stopAt.empty() || stopAt != name;
    }
    bool onFolder(const char* folder) override
    {
        const std::string f(folder);
        events.push_back("folder " + f);
        // Returning false refuses a folder whose path ends in skip. The length test comes first
        // because the unsigned subtraction would wrap for a shorter path and make compare throw.
        return skip.empty() || f.size() < skip.size() || f.compare(f.size() - skip.size(), skip.size(), skip) != 0;
    }
    std::vector<std::string> events;
    std::string stopAt;
    std::string skip;
};

} // namespace

TEST(Win32FileIteratorTest, DepthFirstWithPatternsAndRecursion)
{
    TempTree tree;
    tree.write("README", "");
    tree.write("b.txt", "");
    tree.write("A.TXT", "");
    tree.write("x.dat", "");
    tree.write("sub1/c.txt", "");
    tree.write("sub1/deep/d.txt", "");
    tree.write("sub2/e.TXT", "");
    const std::string base = tree.enginePath("");

    Win32FileIterator walk;
    Recorder all;
    ASSERT_TRUE(walk.begin("*.*", base.c_str(), false));
    EXPECT_TRUE(walk.run(all));
    // README has no dot and still matches *.*, as on Windows. Names sort without regard to case:
    // by plain bytes, README would come before b.txt.
    EXPECT_EQ(all.events, (std::vector<std::string>{
                              "folder " + base + "\\",
                              "file " + base + "\\A.TXT",
                              "file " + base + "\\b.txt",
                              "file " + base + "\\README",
                              "file " + base + "\\x.dat",
                          }));

    Recorder texts;
    ASSERT_TRUE(walk.begin("*.txt", base.c_str(), true));
    EXPECT_TRUE(walk.run(texts));
    // Subfolders are pushed in name order and the last pushed is walked first.
    EXPECT_EQ(texts.events, (std::vector<std::string>{
                                "folder " + base + "\\",
                                "file " + base + "\\A.TXT",
                                "file " + base + "\\b.txt",
                                "folder " + base + "\\sub2\\",
                                "file " + base + "\\sub2\\e.TXT",
                                "folder " + base + "\\sub1\\",
                                "file " + base + "\\sub1\\c.txt",
                                "folder " + base + "\\sub1\\deep\\",
                                "file " + base + "\\sub1\\deep\\d.txt",
                            }));
}

TEST(Win32FileIteratorTest, FolderPartsSkippedFoldersAndStops)
{
    TempTree tree;
    tree.write("sub1/c.txt", "");
    tree.write("sub1/deep/d.txt", "");
    tree.write("sub1/z.txt", "");
    const std::string base = tree.enginePath("");
    Win32FileIterator walk;

    Recorder inSub;
    // The pattern's folder part is added to the base, and the events keep its spelling SUB1
    // although the disk has sub1.
    ASSERT_TRUE(walk.begin("SUB1/*.txt", base.c_str(), false));
    EXPECT_TRUE(walk.run(inSub));
    EXPECT_EQ(inSub.events, (std::vector<std::string>{"folder " + base + "\\SUB1\\", "file " + base + "\\SUB1\\c.txt",
                                                      "file " + base + "\\SUB1\\z.txt"}));

    Recorder absolute;
    // A full path in the pattern replaces the folder argument.
    ASSERT_TRUE(walk.begin((base + "\\sub1\\deep\\*.*").c_str(), "ignored", false));
    EXPECT_TRUE(walk.run(absolute));
    EXPECT_EQ(absolute.events.back(), "file " + base + "\\sub1\\deep\\d.txt");

    Recorder skipping;
    skipping.skip = "\\deep\\";
    ASSERT_TRUE(walk.begin("*.txt", (base + "\\sub1").c_str(), true));
    EXPECT_TRUE(walk.run(skipping));
    EXPECT_EQ(skipping.events.size(), 4u); // sub1, c.txt, z.txt, deep (refused)

    Recorder stopping;
    stopping.stopAt = "c.txt";
    ASSERT_TRUE(walk.begin("*.txt", (base + "\\sub1").c_str(), true));
    EXPECT_FALSE(walk.run(stopping));
    EXPECT_EQ(stopping.events.back(), "file " + base + "\\sub1\\c.txt");

    EXPECT_FALSE(walk.begin(std::string(260, 'p').c_str(), base.c_str(), false));
    EXPECT_FALSE(walk.begin("*.*", std::string(256, 'f').c_str(), false));
    Recorder missing;
    // A missing folder is no error: run succeeds and reports just the folder itself.
    ASSERT_TRUE(walk.begin("*.*", (base + "\\none").c_str(), false));
    EXPECT_TRUE(walk.run(missing));
    EXPECT_EQ(missing.events.size(), 1u);
}
