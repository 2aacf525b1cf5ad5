/*
 * Installs small start and stop functions in the startup table and runs the table, reading the
 * result from a trace string or from the file manager's volumes. Steps stay installed after a
 * stop, so tests run in one process share the table and each leaves its globals stopped for the
 * next.
 */
#include "Framework/Startup.h"

#include "Framework/FileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string gTrace;

template <char Id>
void started()
{
    gTrace += '+';
    gTrace += Id;
}

template <char Id>
void stopped()
{
    gTrace += '-';
    gTrace += Id;
}

template <char Id>
StartupStep step()
{
    return {started<Id>, stopped<Id>};
}

TEST(FrameworkStartup, RowsRunInTableOrderAndStopLastFirst)
{
    // Installed out of order; they run by row, and within a row as added.
    ASSERT_TRUE(addStartupStep(StartupRow::GameGlobals, step<'g'>()));
    ASSERT_TRUE(addStartupStep(StartupRow::RenderView, step<'v'>()));
    ASSERT_TRUE(addStartupStep(StartupRow::EngineGlobals, step<'e'>()));
    ASSERT_TRUE(addStartupStep(StartupRow::LoadScreen, step<'l'>()));
    ASSERT_TRUE(addStartupStep(StartupRow::ControllerStatus, step<'c'>()));
    ASSERT_TRUE(addStartupStep(StartupRow::ResourceTypes, step<'r'>()));
    ASSERT_TRUE(addStartupStep(StartupRow::EngineGlobals, step<'f'>()));
    // A step may lack a stop function, so p appears in the start trace and has no entry in the
    // stop trace.
    ASSERT_TRUE(addStartupStep(StartupRow::ParticleRandom, {started<'p'>, nullptr}));
    // Count is the bound of the rows and not a row itself, so it is refused.
    ASSERT_FALSE(addStartupStep(StartupRow::Count, step<'x'>()));

    EXPECT_FALSE(frameworkGlobalsStarted());
    startFrameworkGlobals();
    EXPECT_TRUE(frameworkGlobalsStarted());
    EXPECT_EQ(gTrace, "+l+v+c+p+r+e+f+g");
    startFrameworkGlobals();
    EXPECT_EQ(gTrace, "+l+v+c+p+r+e+f+g") << "a second start does nothing";
    EXPECT_FALSE(addStartupStep(StartupRow::SoundDevice, step<'s'>())) << "too late once started";

    gTrace.clear();
    stopFrameworkGlobals();
    EXPECT_FALSE(frameworkGlobalsStarted());
    EXPECT_EQ(gTrace, "-g-f-e-r-c-v-l") << "steps without a stop are skipped";

    gTrace.clear();
    stopFrameworkGlobals();
    EXPECT_EQ(gTrace, "");
    startFrameworkGlobals();
    EXPECT_EQ(gTrace, "+l+v+c+p+r+e+f+g") << "installed steps stay for another start";
    gTrace.clear();
    stopFrameworkGlobals();
}

TEST(FrameworkStartup, ARowHoldsALimitedNumberOfSteps)
{
    // Filling up to the limit works only if the row starts empty, and no other test here adds to
    // it.
    for (int i = 0; i < kMaxStepsPerRow; ++i)
        ASSERT_TRUE(addStartupStep(StartupRow::SoundEffectSlots, {}));
    EXPECT_FALSE(addStartupStep(StartupRow::SoundEffectSlots, {}));
}

TEST(FrameworkStartup, StopsRunAtProcessExit)
{
    // The threadsafe style runs this test again in a fresh child process, so its step never enters
    // the parent's table.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing here calls stopFrameworkGlobals, so the message on stderr can only come from a stop
    // that std::exit sets off.
    EXPECT_EXIT(
        {
            addStartupStep(StartupRow::VideoManager, {nullptr, [] { std::fputs("video manager stopped", stderr); }});
            startFrameworkGlobals();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "video manager stopped");
}

} // namespace

TEST(FrameworkStartup, BuildsTheFileManagerBeforeTheOtherSubsystems)
{
    // Static, because a lambda must capture nothing to convert to a plain function pointer.
    static bool diskVolumeAtEngineGlobals = false;
    ASSERT_TRUE(addStartupStep(StartupRow::EngineGlobals,
                               {[] { diskVolumeAtEngineGlobals = gFileManager.diskVolume() != nullptr; }, nullptr}));
    EXPECT_EQ(gFileManager.diskVolume(), nullptr);
    startFrameworkGlobals();
    EXPECT_TRUE(diskVolumeAtEngineGlobals);
    EXPECT_NE(gFileManager.resourceVolume(), nullptr);
    stopFrameworkGlobals();
    EXPECT_EQ(gFileManager.diskVolume(), nullptr);
}
