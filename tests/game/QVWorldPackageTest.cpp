/*
 * Checks which files the file manager can find after the world package registers itself. The
 * fixture builds a small game folder, makes it the working directory and only then starts the file
 * manager, so relative search roots lead into it. One test registers the package twice with a
 * different video setting in between, and tells the two video folders apart by a file that only
 * one of them holds.
 */
#include "game/QVWorldPackage.h"

#include "Framework/FileManager.h"
#include "game/QVApp.h"

#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class QVWorldPackageTest : public testing::Test {
protected:
    void SetUp() override
    {
        char buffer[4096];
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        previous_ = buffer;
        // Each folder gets a file with a name of its own where the test looks for one, so finding
        // a bare name tells which root was searched.
        for (const char* name : {"Bundles", "Scripts", "Audio", "Media", "Video", "VideoLR"})
            ASSERT_EQ(::mkdir((play / name).c_str(), 0700), 0);
        ASSERT_TRUE(testsupport::writeFile(play / "Video/full.wmv", "v"));
        ASSERT_TRUE(testsupport::writeFile(play / "VideoLR/low.wmv", "v"));
        ASSERT_TRUE(testsupport::writeFile(play / "Scripts/main.pvm", "s"));
        ASSERT_TRUE(testsupport::writeFile(play / "Media/intro.wmv", "m"));
        ASSERT_EQ(::chdir(play.path().c_str()), 0);
        gFileManager.init();
        app.openRegistryKey(RegistryRoot::CurrentUser, "Software\\Tarnwell\\");
    }

    // The working directory is changed back before the temporary folder it points to is destroyed
    // along with the fixture.
    void TearDown() override
    {
        gFileManager.shutdown();
        EXPECT_EQ(::chdir(previous_.c_str()), 0);
    }

    // Looks a bare file name up through the search roots; the details in info are not needed.
    bool found(const char* name)
    {
        FileInfo info;
        return gFileManager.getInfo(name, info);
    }

    testsupport::TempFolder folders;
    // Declared after folders, whose path it uses, and before app, so the variable already points
    // to the temporary folder when the application is constructed and its settings stay out of the
    // user's own.
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    testsupport::TempFolder play;
    QVApp app;
    QVWorldPackage world;

private:
    std::string previous_;
};

TEST_F(QVWorldPackageTest, RegistrationAddsTheSearchRootsAndTheVideoRootOfTheSetting)
{
    world.registerPackage();
    EXPECT_TRUE(found("main.pvm"));
    EXPECT_TRUE(found("intro.wmv"));
    EXPECT_TRUE(found("full.wmv"));
    EXPECT_FALSE(found("low.wmv"));
    ASSERT_NE(world.videoRoot, nullptr);

    // Registering again replaces the video root.
    app.setRegistryDword("DisplayLowResVideos", 1);
    // The setting is read at registration, so changing it has no effect until the next call. After
    // that low.wmv is found and full.wmv is not, while the other roots stay.
    world.registerPackage();
    EXPECT_TRUE(found("low.wmv"));
    EXPECT_FALSE(found("full.wmv"));
    EXPECT_TRUE(found("main.pvm"));
}

} // namespace
