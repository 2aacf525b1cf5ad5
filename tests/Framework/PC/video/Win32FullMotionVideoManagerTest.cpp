// Name resolution: the order of the variants tried, PAL variants by display rate, the
// format codes; and the manager's shared opening of real clips.
#include "tests/Framework/PC/video/VideoTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace videotest;

// Answers getInfo for the names it is given and records every name asked for.
class RecordingVolume : public FVolume {
public:
    // The list of asked names is held by reference, so the record survives when the file manager
    // drops the volume.
    RecordingVolume(std::vector<std::string>& asked, std::set<std::string> present)
        : asked_(asked), present_(std::move(present))
    {
    }
    void close(OpenFile&) override {}
    bool openFromInfo(const FileInfo&, OpenFile&) override { return false; }
    bool open(const char*, OpenFile&) override { return false; }
    bool getInfo(const char* name, FileInfo& info) override
    {
        asked_.push_back(name);
        // The set compares exactly, so "Intro.AVI" does not answer for "Intro.avi"; the tests rely
        // on this to tell spellings apart.
        if (!present_.count(name))
            return false;
        // resolve reads the found name back from here.
        std::snprintf(info.name, sizeof info.name, "%s", name);
        return true;
    }
    uint32_t checksumOpenFiles() override { return 0; }

private:
    std::vector<std::string>& asked_;
    std::set<std::string> present_;
};

class VideoNameTest : public VideoTest {
protected:
    // Resolves with a recording volume in front that holds the given names.
    int resolve(const char* name, std::set<std::string> present = {})
    {
        asked.clear();
        auto* volume = new RecordingVolume(asked, std::move(present));
        gFileManager.addVolume(volume);
        FileInfo info;
        // Reset so that a rate left by an earlier call cannot pass for this one's.
        frameRate = -1;
        const int format = manager.resolveVideoFile(name, info, frameRate);
        // The info is read only on success, since a failed search may not have filled it.
        found = format ? info.name : "";
        stopFileManager();  // drops the volume
        // Started again so that the next resolve, and the stop in TearDown, find a running file
        // manager.
        startFileManager();
        return format;
    }

    // Kept in order with duplicates, because the tests compare the whole search sequence.
    std::vector<std::string> asked;
    std::string found;
    int32_t frameRate = -1;
};

TEST_F(VideoNameTest, At60HzTheVariantsAreTriedWithoutPal)
{
    start(60);
    EXPECT_EQ(resolve("Intro.wmv"), 0);
    // Combinations 4 to 7; the region suffix is empty, so 4 repeats 6 and 5 repeats 7.
    const std::vector<std::string> once = {"Intro_e.wmv", "Intro_e.WMV", "Intro_e.AVI",
                                           "Intro.wmv",   "Intro.WMV",   "Intro.AVI"};
    // Nothing is found, so the search runs to its end: four combinations with three extensions
    // each (the given one, then .WMV and .AVI) make twelve names, the six above twice.
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(asked, expected);

    EXPECT_EQ(resolve("Intro.wmv", {"Intro.AVI"}), Win32FullMotionVideoManager::AVI);
    EXPECT_EQ(found, "Intro.AVI");
    EXPECT_EQ(frameRate, 30);
}

TEST_F(VideoNameTest, At50HzThePalVariantsComeFirst)
{
    start(50);
    EXPECT_EQ(resolve("Intro"), 0);
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(asked[0], "Intro_e_pal.WMV");  // no given extension: the manager's only
    EXPECT_EQ(asked[1], "Intro_e_pal.AVI");
    // Eight combinations with the manager's two extensions; at 50 Hz the search starts at
    // combination 0 instead of 4.
    EXPECT_EQ(asked.size(), 16u);

    struct Case {
        const char* file;
        int32_t frameRate;
    };
    // Combinations 0 and 1 give 25, 2 and 3 (without a region) 30.
    for (const Case& c : {Case{"Intro_e_pal.wmv", 25}, Case{"Intro_pal.wmv", 25}, Case{"Intro_e.wmv", 30}}) {
        EXPECT_EQ(resolve("Intro.wmv", {c.file}), Win32FullMotionVideoManager::WMV) << c.file;
        EXPECT_EQ(found, c.file);
        EXPECT_EQ(frameRate, c.frameRate) << c.file;
    }
}

TEST_F(VideoNameTest, TheFoundExtensionGivesTheFormat)
{
    start(60);
    struct Case {
        const char* name;
        int format;
    };
    // The volume holds exactly the name asked for, so the plain variant with the given extension
    // matches. "a.mov" is present too and still gives 0, the same result as a name not found.
    for (const Case& c : {Case{"a.bik", 3}, Case{"a.H4M", 1}, Case{"a.thp", 2}, Case{"a.xmv", 4}, Case{"a.pss", 5},
                          Case{"a.pmf", 5}, Case{"a.mpg", 5}, Case{"a.avi", 6}, Case{"a.pam", 7}, Case{"a.mov", 0}})
        EXPECT_EQ(resolve(c.name, {c.name}), c.format) << c.name;
}

TEST_F(VideoNameTest, NamesFromDataAreCheckedAndNeverCut)
{
    start(60);
    EXPECT_EQ(resolve("..\\secret.wmv", {"..\\secret.wmv"}), 0);
    // The name is refused before a volume is asked, even though this one holds it.
    EXPECT_TRUE(asked.empty());
    // With ".wmv" the name has 254 characters and fits the limit of 255; with "_e.wmv" it would
    // have 256. The volume holds the 255-character cut form, so a search that shortened names
    // would wrongly succeed.
    const std::string longName(250, 'v');
    // Each candidate is whole: the language variant would fit only cut ("..._e.wm").
    EXPECT_EQ(resolve((longName + ".wmv").c_str(), {longName + "_e.wm"}), 0);
    ASSERT_FALSE(asked.empty());
    for (const std::string& name : asked)
        EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(asked.back(), longName + ".AVI");
    // 260 characters are too long even without a suffix.
    EXPECT_EQ(resolve((std::string(256, 'v') + ".wmv").c_str()), 0);
    EXPECT_EQ(resolve("a.extensionmuchtoolong"), 0);
    // Wrapping one side in std::string compares the text, not the pointers.
    EXPECT_EQ(manager.getExtension(0), std::string(".WMV"));
    EXPECT_EQ(manager.getExtension(1), std::string(".AVI"));
    EXPECT_EQ(manager.getExtension(2), nullptr);
}

class VideoOpenTest : public VideoTest {};

TEST_F(VideoOpenTest, OnlyPlayableFormatsOpen)
{
    start(60);
    // The .bik extension is a known format, yet only WMV and AVI clips open here.
    tree.write("Movie.bik", "not played here");
    EXPECT_EQ(manager.openShared("Movie.bik", 0, 0), nullptr);
    EXPECT_EQ(manager.openShared("Missing.wmv", 0, 0), nullptr);
    // This name resolves as WMV, so the failure comes from the contents, which are not a clip.
    tree.write("Broken.wmv", std::string(2048, '\x11'));
    EXPECT_EQ(manager.openShared("Broken.wmv", 0, 0), nullptr);
    EXPECT_EQ(manager.videoCount(), 0);
}

TEST_F(VideoOpenTest, OneVideoIsSharedByItsNames)
{
    start(60);
    // Only the language variant exists, so opening "Intro.wmv" has to resolve to it.
    clip("Intro_e.wmv");
    FullMotionVideo* first = manager.openShared("Intro.wmv", 9, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getState(), FullMotionVideo::kStopped);
    EXPECT_EQ(compareNoCase(first->shortName(), "Intro_e"), 0);
    EXPECT_EQ(first->frameRate, 30);
    // Four colours held for four frames each.
    EXPECT_EQ(first->totalFrames, 16);
    // The name it was opened by, its short name and its file name all find it.
    EXPECT_EQ(manager.openShared("Intro.wmv", 9, 0), first);
    EXPECT_EQ(manager.findVideo("INTRO_E"), first);
    EXPECT_EQ(manager.findVideo("somewhere\\intro_e.wmv"), first);
    EXPECT_EQ(manager.findVideo("Outro"), nullptr);
    // The two opens each took a reference; the finds in between took none.
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(manager.videoCount(), 1);

    first->play();
    // One reference remains, so the video stays listed and keeps playing. The second release
    // removes it, after which the pointer must not be used.
    first->release();
    EXPECT_EQ(manager.videoCount(), 1);
    EXPECT_EQ(first->getState(), FullMotionVideo::kPlaying);
    first->release();
    EXPECT_EQ(manager.videoCount(), 0);
    EXPECT_EQ(manager.findVideo("Intro.wmv"), nullptr);
}

TEST_F(VideoOpenTest, OpenParametersGoOnlyToTheFirstVideo)
{
    start(60);
    manager.setOpenParams(7, 8);
    // Starting from -1 shows that both values are written by the call.
    int32_t a = -1, b = -1;
    manager.getOpenParams(a, b);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
    clip("One.wmv");
    ASSERT_NE(manager.openShared("One.wmv", 0, 0), nullptr);
    manager.getOpenParams(a, b);
    // The successful open used the parameters up, so a later open would start from zeros.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

} // namespace
