/*
 * Drives the profile flows of the common state against a real save file: loading, saving,
 * resetting, checkpoints, quest words and the sign-out. A load or save request starts the work,
 * runPopup carries it through, popup.answers supplies the replies to its questions, and takeCalls
 * hands over the callbacks recorded so far. Many tests edit workingProfile, save, and then compare
 * saveImage or the raw bytes of the file. That file is a 64-byte header followed by three profiles
 * of 6416 bytes, at 64, 6480 and 12896. The state is one global, so the fixtures load their quest
 * data first and then start it up.
 */
#include "game/QVCommonState.h"

#include "Framework/PackageApp.h"
#include "Framework/PropertyBook.h"
#include "Framework/SoundDevice.h"
#include "Framework/String.h"
#include "Framework/app/LoadScreen.h"
#include "World/WChaseCam.h"
#include "game/QVCameraMgr.h"
#include "game/QVWorldPackage.h"
#include "game/Quests.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScreen.h"
#include "platform/files/Files.h"
#include "tests/game/GameStateTestSupport.h"
#include "tests/support/GameSaveWriter.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/QuestDataWriter.h"
#include "tests/support/SaveContainerWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using gamestatetest::GameStateTest;
using gamestatetest::wordOf;
using testsupport::Bytes;
using testsupport::GameSaveWriter;
using testsupport::PropertyBookWriter;
using testsupport::questLevelName;
using Calls = std::vector<std::string>;

// Returns a reference to the global, so a change made through it stays until a reset or another
// startUp, even between the passes of a loop.
QVCommonState& state()
{
    return gCommonState;
}

// Gives raw bytes the type saveFile returns, so that a whole file can be compared with one
// EXPECT_EQ; zero bytes are kept because the length comes from the iterators.
std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class ProfileFlowsTest : public GameStateTest {
protected:
    // The order matters: the base fixture comes first, and the quest data has to be in place
    // before startUp builds the quest records from it.
    void SetUp() override
    {
        GameStateTest::SetUp();
        loadFixture();
        startUp();
    }
    // loadProfileSet run to its end.
    void loadSet()
    {
        // The call alone leaves the load unfinished; the callback and the file can be checked once
        // runPopup has returned.
        state().loadProfileSet();
        runPopup();
    }
    // The good save the malformed cases start from: profile 1 in use with 120 points.
    Bytes goodSave() const
    {
        GameSaveWriter save;
        save.inUse(1).word(1, QVProfile::kTokenPoints, 120);
        return save.build();
    }
    // Makes the next load act for the options screen: it then reports no CB_loadProfileSet and
    // leaves profile 0 active, where the title screen gets the callback and no active profile.
    void focusOptions()
    {
        logInterface->setName("Options");
        manager.getActiveScreen()->setFocus(logInterface, 1);
    }
};

// Covers the round trip of the options: a missing file leads to a fresh save, an options save
// changes just its own fields, and a restarted state reads them back and applies them.
TEST_F(ProfileFlowsTest, NoFileWritesAFreshSaveAndOptionsLandAtTheirOffsets)
{
    ASSERT_FALSE(saveExists());
    loadSet();
    // The first number is 1 when the load ends with a usable save, a freshly written one included,
    // and 0 when a bad file was left alone.
    EXPECT_EQ(takeCalls(), (Calls{"CB_loadProfileSet 1 0"}));
    ASSERT_TRUE(saveExists());
    std::string file = saveFile();
    // 64 header bytes plus 3 * 6416 profile bytes make 19312; the header repeats this size at
    // offset 4 and keeps the checksum at offset 40.
    ASSERT_EQ(file.size(), 19312u);
    EXPECT_EQ(wordOf(file, 0), 13u);
    EXPECT_EQ(wordOf(file, 4), 19312u);
    EXPECT_EQ(wordOf(file, 40), testsupport::saveContainerCrc(Bytes(file.begin(), file.end())));
    EXPECT_EQ(uint8_t(file[64]), 1) << "profile 0 empty";
    EXPECT_EQ(file.substr(64 + 0x0fb0, 17), "\\Levels\\Level00.l");

    // Switching comes before the edits because it fills workingProfile from the chosen profile,
    // which would overwrite values set earlier.
    state().switchActiveProfile(1);
    state().workingProfile.setReal(QVProfile::kGamma, 0.5f);
    state().workingProfile.setReal(QVProfile::kBrightness, 1.2f);
    // This change is the counterexample: saveOptionsOnly must leave it out of the file, while the
    // two options above go in.
    state().workingProfile.setWord(QVProfile::kTokenPoints, 77);
    state().saveOptionsOnly();
    runPopup();
    EXPECT_EQ(takeCalls(), (Calls{"saveGameCompletionCB"}));
    file = saveFile();
    // Profile 1 starts at 6480 and gamma lies 0x1900 into it, so 6480 + 6400 = 12880; brightness
    // is the float just before. The strings are 0.5f (0x3F000000) and 1.2f (0x3F99999A), low byte
    // first.
    EXPECT_EQ(file.substr(12880, 4), std::string("\x00\x00\x00\x3F", 4));
    EXPECT_EQ(file.substr(12876, 4), std::string("\x9A\x99\x99\x3F", 4));
    EXPECT_EQ(wordOf(file, 6480 + QVProfile::kTokenPoints), 0u) << "options only";

    // Reset, start up, load: the options come back.
    state().staticReset();
    // After the reset nothing of the old run is left in memory, so the values checked below can
    // have come from the file alone.
    startUp();
    loadSet();
    state().switchActiveProfile(1);
    EXPECT_FLOAT_EQ(state().workingProfile.real(QVProfile::kGamma), 0.5f);
    EXPECT_FLOAT_EQ(state().workingProfile.real(QVProfile::kBrightness), 1.2f);
    // The switch also applies the options: a stored gamma of 0.5 gives a factor of 0.75, and a
    // brightness of 1.2 gives an offset of 0.2.
    EXPECT_FLOAT_EQ(state().gammaFactor, 0.75f);
    EXPECT_NEAR(state().brightnessOffset, 0.2f, 1e-6f);
}

// The header's active index and saving flag belong to the running session, so a load must not take
// them over from the file, while the profile data itself is taken.
TEST_F(ProfileFlowsTest, ALoadReplacesTheActiveIndexAndAllowsSaving)
{
    GameSaveWriter save;
    // Word 52 is the active index and byte 48 the saving flag. The file claims profile 2 and no
    // saving; after the load the state has -1 and saving allowed.
    save.inUse(2).fileWord(52, 2).fileByte(48, 0).word(2, QVProfile::kTokenPoints, 9);
    writeSave(save.build());
    loadSet();
    EXPECT_EQ(state().saveImage.activeProfile(), -1);
    EXPECT_TRUE(state().saveImage.isSavingAllowed());
    EXPECT_EQ(state().saveImage.profiles[2].integer(QVProfile::kTokenPoints), 9);
    EXPECT_FALSE(state().saveImage.profiles[2].isEmpty());
    // No active profile: a save changes nothing.
    const std::string before = saveFile();
    // Without an active profile there is no slot to write to, so the request ends at once and the
    // popup never becomes busy.
    state().saveProfile();
    EXPECT_FALSE(popup.isBusy());
    EXPECT_EQ(saveFile(), before);
}

// Runs one scenario over several kinds of damage: the load reports failure, the player declines,
// and a later save still may not replace the file, since it might hold progress worth rescuing.
TEST_F(ProfileFlowsTest, MalformedFilesAreNeitherLoadedNorOverwritten)
{
    const Bytes good = goodSave();
    struct Case {
        const char* what;
        Bytes bytes;
        bool held = false;
    };
    Bytes flipped = good;
    // Byte 100 lies inside profile 0, so length and header stay right and the damage shows up in
    // the checksum.
    flipped[100] ^= 0xFF;
    Bytes shorter(good.begin(), good.end() - 1);
    Bytes longer = good;
    longer.push_back(0);
    const std::vector<Case> cases = {
        {"19311 bytes", shorter},
        {"19313 bytes", longer},
        {"byte 100 flipped", flipped},
        {"size word 20", GameSaveWriter().fileWord(4, 20).build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startUp();
        // The cases share one fixture, so what an earlier refusal left behind is set back by hand
        // before the next file is tried.
        state().loadedThisRun = false;
        popup.setWriteAllowed(true);
        writeSave(c.bytes);
        platform::FileHandle holder;
        if (c.held) {
            ASSERT_TRUE(holder.open(savePath(), platform::OpenMode::ReadWrite, platform::Share::Exclusive));
        }
        const std::string before = text(c.bytes);
        // Answer 2 is "don't save", which keeps the damaged file; the list must be empty
        // afterwards, which proves that the question was put.
        popup.answers = {2};
        loadSet();
        EXPECT_EQ(takeCalls(), (Calls{"CB_loadProfileSet 0 0"}));
        EXPECT_EQ(popup.answers.size(), 0u) << "asked";
        // The undamaged save has profile 1 in use, so an empty profile 1 shows that nothing from
        // the file got through.
        EXPECT_TRUE(state().saveImage.profiles[1].isEmpty()) << "not loaded";
        // A profile can still be chosen and played after the failed load; the save below is then a
        // real request and not one dropped for want of an active profile.
        state().switchActiveProfile(1);
        state().workingProfile.setWord(QVProfile::kTokenPoints, 5);
        state().saveProfile();
        runPopup();
        holder.close();
        EXPECT_EQ(saveFile(), before) << "byte-identical";
        // A write that had begun could leave a second file beside the save, so the folder listing
        // is checked as well as the bytes.
        EXPECT_EQ(saveFolder(), std::vector<std::string>{"QVSave.dat"}) << "no temporary";
    }
}

// A save file the game may not read (as root, run as an ordinary user: permissions do not
// hold for root): the popup asks, "don't save" tells the title screen nothing was loaded,
// and a save made afterwards leaves the file as it was.
TEST_F(ProfileFlowsTest, AnUnreadableSaveIsNeitherLoadedNorOverwritten)
{
    // The checks run inside the callback come back as one number, so each has its own bit and
    // several can be told apart: 6 would mean not asked (2) and loaded (4).
    enum Fault : int {
        kWrongCallback = 1,
        kNotAsked = 2,
        kLoaded = 4,
        kStillBusy = 8,
        kSaveAsked = 16,
        kNotRefused = 32,
    };
    const Bytes good = goodSave();
    // The file is written before its mode is cleared, because with mode 0 an ordinary user could
    // not open it for writing.
    writeSave(good);
    ::chmod(savePath().c_str(), 0);
    const int faults = testsupport::runAsOrdinaryUser(tree.root(), [&] {
        popup.answers = {2};
        loadSet();
        int found = 0;
        if (takeCalls() != Calls{"CB_loadProfileSet 0 0"})
            found |= kWrongCallback;
        if (!popup.answers.empty() || popup.dialogs.empty())
            found |= kNotAsked;
        if (!state().saveImage.profiles[1].isEmpty())
            found |= kLoaded;
        if (popup.getLastError() != 5)
            found |= kNotRefused;  // access denied, not some other failure
        // Counted before the save so that a dialog opened by the save shows up as a difference,
        // even if it has closed again by the time of the check.
        const size_t dialogs = popup.dialogs.size();
        state().switchActiveProfile(1);
        state().workingProfile.setWord(QVProfile::kTokenPoints, 5);
        state().saveProfile();
        // Looked at before runPopup, since running the popup could finish a wrongly started save
        // and hide it.
        if (popup.isBusy())
            found |= kSaveAsked;
        runPopup();
        if (popup.isBusy())
            found |= kStillBusy;
        if (popup.dialogs.size() != dialogs)
            found |= kSaveAsked;
        return found;
    });
    EXPECT_EQ(faults, 0);
    ::chmod(savePath().c_str(), 0600);
    // The mode is back at 0600 by now; with mode 0 this read would fail for an ordinary user.
    EXPECT_EQ(saveFile(), text(good)) << "byte-identical";
    EXPECT_EQ(saveFolder(), std::vector<std::string>{"QVSave.dat"}) << "no temporary";
}

// With the options screen in focus a failed load still resets the profiles and makes profile 0
// active, so that the screen has something to edit. The refusal to overwrite the damaged file
// holds here too.
TEST_F(ProfileFlowsTest, TheOptionsScreenResetsAfterAFailedLoadAndStillDoesNotWrite)
{
    Bytes flipped = goodSave();
    flipped[100] ^= 0xFF;
    writeSave(flipped);
    focusOptions();
    popup.answers = {2};
    loadSet();
    EXPECT_EQ(takeCalls(), Calls{}) << "no title-screen callback";
    EXPECT_EQ(state().saveImage.activeProfile(), 0);
    EXPECT_TRUE(state().saveImage.profiles[1].isEmpty()) << "reset";
    state().saveProfile();
    runPopup();
    EXPECT_EQ(saveFile(), text(flipped));
}

// The comparison is case-sensitive: "options" gets the title-screen treatment with its callback
// and index -1, and "Options" gets no callback and index 0.
TEST_F(ProfileFlowsTest, OnlyAnInterfaceNamedExactlyOptionsIsTheOptionsScreen)
{
    logInterface->setName("options");
    manager.getActiveScreen()->setFocus(logInterface, 1);
    loadSet();
    EXPECT_EQ(takeCalls(), (Calls{"CB_loadProfileSet 1 0"}));
    EXPECT_EQ(state().saveImage.activeProfile(), -1);
    focusOptions();
    loadSet();
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(state().saveImage.activeProfile(), 0);
}

// Options applied while the world's camera modes exist reach the follow camera; without
// them nothing is touched.
TEST_F(ProfileFlowsTest, TheInvertBytesReachTheFollowCamera)
{
    state().workingProfile.setByte(QVProfile::kInvertX, 1);
    // Applying options must also work before a world exists, as there is no follow camera to reach
    // yet.
    state().applyOptions();  // no modes yet
    startWorldCameraModes();
    WChaseCam* const chase = gameChaseCam();
    ASSERT_NE(chase, nullptr);
    // The four pairs set each axis alone, then both, then neither, so swapped axes and a flag that
    // is never cleared would both be noticed.
    const struct {
        uint8_t x, y;
    } cases[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        state().workingProfile.setByte(QVProfile::kInvertX, c.x);
        state().workingProfile.setByte(QVProfile::kInvertY, c.y);
        state().applyOptions();
        EXPECT_EQ(chase->getInvertX(), c.x != 0);
        EXPECT_EQ(chase->getInvertY(), c.y != 0);
    }
    stopWorldCameraModes();
}

// Rumble is switched on first, so that the null at the end shows a removal and not a callback that
// was never there.
TEST_F(ProfileFlowsTest, RumbleOffRemovesTheRumbleCallback)
{
    state().workingProfile.setByte(QVProfile::kRumble, 1);
    state().applyOptions();
    EXPECT_NE(gSoundDevice.rumbleCallback(), nullptr);
    state().workingProfile.setByte(QVProfile::kRumble, 0);
    state().applyOptions();
    EXPECT_EQ(gSoundDevice.rumbleCallback(), nullptr);
}

// Answer 3 deletes the damaged file. Unlike answer 2, this lifts the refusal to write: a fresh
// save appears at once and later saves go through.
TEST_F(ProfileFlowsTest, DeletingADamagedFileWritesAFreshOneAndSavesAreMade)
{
    Bytes flipped = goodSave();
    flipped[100] ^= 0xFF;
    writeSave(flipped);
    popup.answers = {3};
    loadSet();
    EXPECT_EQ(takeCalls(), (Calls{"CB_loadProfileSet 1 0"}));
    std::string file = saveFile();
    ASSERT_EQ(file.size(), 19312u);
    // The byte at 6480 is the empty flag of profile 1, which was in use in the damaged file, so a
    // 1 here cannot be left over from it.
    EXPECT_EQ(uint8_t(file[6480]), 1) << "fresh: profile 1 empty";
    state().switchActiveProfile(1);
    state().workingProfile.setWord(QVProfile::kTokenPoints, 5);
    state().saveProfile();
    runPopup();
    file = saveFile();
    EXPECT_EQ(wordOf(file, 6480 + QVProfile::kTokenPoints), 5u);
    EXPECT_EQ(wordOf(file, 40), testsupport::saveContainerCrc(Bytes(file.begin(), file.end())));
}

// A write that breaks off halfway must not cost the player the old save, and the failure must not
// block the next attempt.
TEST_F(ProfileFlowsTest, AFailingWriteKeepsTheOldFileAndALaterSaveWritesIt)
{
    loadSet();
    takeCalls();
    state().switchActiveProfile(0);
    const std::string old = saveFile();
    // The size limit applies to a whole process and its hard value cannot be raised again without
    // privilege, so the failing save runs in a child and the test process stays unlimited.
    testsupport::ChildProcess child([&] {
        // By default this signal ends the process when the limit is passed; ignored, it lets the
        // write return an error that the save code can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // 8192 bytes is less than the 19312 of a save, so the write fails partway.
        const rlimit limit{8192, 8192};
        // 64 means that the limit could not be set; the fault bits below add up to 7 at most, so
        // the two cannot be confused.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 64;
        popup.answers = {2};
        state().workingProfile.setWord(QVProfile::kTokenPoints, 5);
        state().saveProfile();
        runPopup();
        int faults = 0;
        if (saveFile() != old)
            faults |= 1;
        // The completion callback is expected after a failed save as well, so whoever waits for it
        // is not left hanging.
        if (takeCalls() != Calls{"saveGameCompletionCB"})
            faults |= 2;
        if (saveFolder() != std::vector<std::string>{"QVSave.dat"})
            faults |= 4;
        return faults;
    });
    EXPECT_EQ(child.wait(), 0);
    // Here the write goes through.
    state().workingProfile.setWord(QVProfile::kTokenPoints, 6);
    // The child's changes stayed in its own memory, so this is the first save here since the load.
    state().saveProfile();
    runPopup();
    EXPECT_EQ(wordOf(saveFile(), 64 + QVProfile::kTokenPoints), 6u);
}

// The second request comes before the popup has run for the first. Neither may be lost: both
// completions are reported and the later value, 2, is the one on disk.
TEST_F(ProfileFlowsTest, TwoSavesInOneFrameLeaveTheSecondInTheFile)
{
    loadSet();
    takeCalls();
    state().switchActiveProfile(2);
    state().workingProfile.setWord(QVProfile::kTokenPoints, 1);
    state().saveProfile();
    state().workingProfile.setWord(QVProfile::kTokenPoints, 2);
    state().saveProfile();
    runPopup();
    runPopup();
    EXPECT_EQ(wordOf(saveFile(), 12896 + QVProfile::kTokenPoints), 2u);
    EXPECT_EQ(takeCalls(), (Calls{"saveGameCompletionCB", "saveGameCompletionCB"}));
}

// Backtracking sets the real progress aside and plays on a default block. A save made meanwhile
// writes the progress set aside, and ending the mode brings it back.
TEST_F(ProfileFlowsTest, BacktrackingSavesTheProgressFromBefore)
{
    loadSet();
    state().switchActiveProfile(0);
    state().setStateVar(3, 2);
    state().startBacktrackingMode("\\Levels\\Level04.lvl.prd");
    EXPECT_EQ(state().gameStatus.backtracking, 1);
    EXPECT_EQ(state().getStateVar(3), 0) << "a default progress block";
    state().setStateVar(3, 1);
    state().saveProfile();
    runPopup();
    // Variable 3 is 2 in the progress set aside and 1 in the temporary block, so a 2 here tells
    // which was saved; in the file it lies 3 * 4 = 12 bytes into the variables.
    EXPECT_EQ(state().saveImage.profiles[0].stateVariable(3), 2);
    EXPECT_EQ(int32_t(wordOf(saveFile(), 64 + QVProfile::kStateVariables + 12)), 2);
    EXPECT_EQ(state().getStateVar(3), 1);
    state().endBacktrackingMode();
    EXPECT_EQ(state().getStateVar(3), 2);
    EXPECT_EQ(state().gameStatus.backtracking, 0);
}

// Stores a checkpoint, spoils what it covers, restores it and compares. It also follows the
// useCheckpoint flag and the reload request, which depend on how the restore is called.
TEST_F(ProfileFlowsTest, CheckpointsGiveBackWhatTheyStored)
{
    QVProfile& profile = state().workingProfile;
    XForm3 transform;
    transform.setIdentity();
    transform.setYawPitchRoll(0.3f, 0.2f, 0.1f);
    transform.row[3].set(5, 6, 7);
    profile.setCheckpointTransform(transform);
    const Point3 at = state().getCheckpointPlayerPosition();
    EXPECT_EQ(at.x, 5.0f);
    EXPECT_EQ(at.y, 6.0f);
    EXPECT_EQ(at.z, 7.0f);
    const Point3 facing = state().getCheckpointPlayerFacing();
    // The angles come back in another order than they went in: 0.2 in x, 0.1 in y and 0.3 in z.
    // They are worked out again from the matrix, hence the rounding in the last digits.
    EXPECT_FLOAT_EQ(facing.x, 0.200000003f);
    EXPECT_FLOAT_EQ(facing.y, 0.099999994f);
    EXPECT_FLOAT_EQ(facing.z, 0.299999923f);

    std::strcpy(state().gameStatus.levelName, "\\Levels\\Level02.lvl.prd");
    // Each position carries its own index in x, so a mix-up between ingots would show after the
    // restore.
    for (int ingot = 0; ingot < 10; ++ingot)
        profile.setIngotPosition(ingot, Point3(float(ingot), 1, 2));
    state().collectIngot(3);
    state().setStateVar(7, 2);
    state().storeCheckpointData();
    EXPECT_EQ(takeCalls(), (Calls{"CB_checkpoint"}));
    EXPECT_EQ(profile.levelPath(), "\\Levels\\Level02.lvl.prd");
    EXPECT_EQ(profile.checkpointTransform().row[3].y, 6.0f) << "no player: the transform kept";
    // From here on the stored values are spoiled: positions, an extra ingot, variable 7 and the
    // level name. A restore that skipped one of them would leave its false value in place.
    for (int ingot = 0; ingot < 10; ++ingot)
        profile.setIngotPosition(ingot, Point3(-1, -1, -1));
    state().collectIngot(5);
    state().setStateVar(7, 0);
    std::strcpy(state().gameStatus.levelName, "\\Levels\\Level09.lvl.prd");
    // The restore is not handed the package but finds the current one, so it has to exist before
    // the call.
    QVWorldPackage package;
    state().restoreCheckpoint(false);
    EXPECT_FALSE(package.reloadRequested);
    for (int ingot = 0; ingot < 10; ++ingot)
        EXPECT_EQ(profile.ingotPosition(ingot).x, float(ingot)) << ingot;
    EXPECT_TRUE(state().isIngotCollected(3));
    EXPECT_FALSE(state().isIngotCollected(5));
    EXPECT_EQ(state().getStateVar(7), 2);
    EXPECT_STREQ(state().gameStatus.levelName, "\\Levels\\Level02.lvl.prd");
    // The flag stays up from the restore until checkpointRestoreFinished, so the level can see
    // while it loads that it should start from the checkpoint.
    EXPECT_TRUE(state().useCheckpoint());
    state().checkpointRestoreFinished();
    EXPECT_FALSE(state().useCheckpoint());
    state().restoreCheckpoint(true);
    EXPECT_TRUE(package.reloadRequested) << "the level replays";
}

TEST_F(ProfileFlowsTest, ALevelPathTooLongForTheLevelNameIsRefused)
{
    std::strcpy(state().gameStatus.levelName, "\\Levels\\Level02.lvl.prd");
    // 8 + 60 + 8 = 76 characters fit the profile's 128-byte path field but not the shorter level
    // name, which must then keep its old value instead of a cut-off path.
    state().workingProfile.setLevelPath(("\\Levels\\" + std::string(60, 'x') + ".lvl.prd").c_str());
    state().syncCheckpoint(true);
    state().restoreCheckpoint(false);
    EXPECT_STREQ(state().gameStatus.levelName, "\\Levels\\Level02.lvl.prd");
    // 64 characters need 65 bytes with the terminator, and this too is refused.
    state().startBacktrackingMode(std::string(64, 'y').c_str());
    EXPECT_STREQ(state().gameStatus.levelName, "\\Levels\\Level02.lvl.prd");
}

TEST_F(ProfileFlowsTest, ActiveQuestAndStateVariablesWithinTheirField)
{
    state().setActiveQuestID(2);
    // Setting the same quest again changes nothing, so the HUD is told once and not twice.
    state().setActiveQuestID(2);
    EXPECT_EQ(takeHud(), (Calls{"setActiveQuestTitle -1 1"}));
    EXPECT_EQ(state().workingProfile.activeQuest(), 2);
    const std::vector<uint8_t> before(state().workingProfile.bytes(), state().workingProfile.bytes() + QVProfile::kSize);
    // There are 512 state variables, 0 to 511. A write outside them is dropped, which the
    // comparison of the whole profile shows, and a read outside gives 0.
    for (int index : {-1, 512, 100000})
        state().setStateVar(index, 9);
    EXPECT_EQ(std::vector<uint8_t>(state().workingProfile.bytes(), state().workingProfile.bytes() + QVProfile::kSize),
              before);
    EXPECT_EQ(state().getStateVar(512), 0);
    state().setStateVar(511, 9);
    EXPECT_EQ(state().getStateVar(511), 9);
}

// ---- Game progress and quest words ---------------------------------------------------------

class GameProgressTest : public ProfileFlowsTest {
protected:
    void SetUp() override
    {
        ProfileFlowsTest::SetUp();
        PropertyBookWriter writer;
        PropertyBookWriter::Set& rewards = writer.addSet("Rewards");
        for (const char* name : {"RWD_Pin", "B", "RWD_Cup", "RWD_None"})
            rewards.addSet(name).addInt("Token", 10);
        properties = book(writer.build());
        ASSERT_TRUE(properties);
        state().commonProperties = properties;
    }
    // The book made in SetUp, held by the fixture as well while the state uses it.
    ResourceRef properties;
};

// Progress of a stored profile is worked out through the shared quest records, so its words are
// read into them for a while. The working profile's state, unsaved rewards included, must be back
// afterwards.
TEST_F(GameProgressTest, ProgressOfAStoredProfileKeepsTheWorkingRewards)
{
    const int pin = findQuestByName("RWD_Pin");
    ASSERT_NE(getQuestRecord(pin), nullptr);
    // Profile 1 has RWD_Pin complete (the fixture's second reward word).
    state().saveImage.profiles[1].setRewardQuestWord(1, 0x3);
    state().saveImage.setActiveProfile(0);
    EXPECT_FLOAT_EQ(state().calculateGameProgress(1), 0.25f);
    EXPECT_FALSE(getQuestRecord(pin)->complete) << "the working profile's words again";
    EXPECT_EQ(state().saveImage.activeProfile(), 0);
    // An unsaved reward of the working profile stays.
    getQuestRecord(pin)->complete = 1;
    // Writes the record's new flag into the working profile's reward word, from which it can be
    // restored once the other profile has been counted.
    refreshQuests(true);
    EXPECT_FLOAT_EQ(state().calculateGameProgress(2), 0.0f);
    EXPECT_TRUE(getQuestRecord(pin)->complete);
    refreshQuests(true);
    // Bit 0 of a quest word means assigned and bit 1 complete, so 0x3 above was both and 2 here
    // picks out complete.
    EXPECT_EQ(state().workingProfile.rewardQuestWord(1) & 2u, 2u);
    for (int index : {-1, 3})
        EXPECT_EQ(state().calculateGameProgress(index), 0.0f);
}

TEST_F(GameProgressTest, AnEmptyRewardsSetGivesNoProgress)
{
    // No entries means a total of zero; the result must be a plain 0, and a division by that total
    // would give NaN, which fails the comparison.
    PropertyBookWriter writer;
    writer.addSet("Rewards");
    state().commonProperties = book(writer.build());
    EXPECT_EQ(state().calculateGameProgress(0), 0.0f);
}

// Builds on the base fixture and not on ProfileFlowsTest, because its test loads its own quest
// list before calling startUp.
class QuestWordsTest : public GameStateTest {};

// Kinds 1, 3, 1: the kind-3 quest has no word, so the third quest reads the second.
TEST_F(QuestWordsTest, AQuestOfAnOtherKindTakesNoRewardWord)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& quests = writer.addSet("QuestsByMuseum");
    // Quest indexes and word numbers follow the order of the sets, so "Third" has to remain index
    // 2.
    quests.keepOrder = true;
    quests.addSet("First").addInt("RewardType", 1);
    quests.addSet("Other").addInt("RewardType", 3);
    quests.addSet("Third").addInt("RewardType", 1);
    load(writer.build());
    startUp();
    getQuestRecord(2)->complete = 1;
    getQuestRecord(2)->assigned = 1;
    refreshQuests(true);
    EXPECT_EQ(state().workingProfile.rewardQuestWord(1), 3u) << "written second";
    // Cleared in the record alone, so that the flag can return only from the word in the profile.
    getQuestRecord(2)->complete = 0;
    state().loadRewardQuestWords();
    EXPECT_TRUE(getQuestRecord(2)->complete) << "read back from its own word";
    EXPECT_FALSE(getQuestRecord(0)->complete);
}

// ---- Debug checkpoints and the sign-out ------------------------------------------------------

class DebugCheckpointTest : public ProfileFlowsTest {
protected:
    void SetUp() override
    {
        ProfileFlowsTest::SetUp();
        PropertyBookWriter writer;
        PropertyBookWriter::Set& list = writer.addSet("DebugCheckpoints");
        // Applying stops at the named checkpoint, so the order of the list decides what takes
        // effect.
        list.keepOrder = true;
        list.addSet("StartOfGame").addString("SetStateVarTrue", state().stateVarTable[0]).addInt("QuarterCollected", 3);
        PropertyBookWriter::Set& second = list.addSet(questLevelName(2));
        second.keepOrder = true;
        second.addString("QuestAssigned", "A").addString("SetStateVarComplete", state().stateVarTable[1]);
        second.addString("SetStateVarTrue", "statevar_Unknown").addString("IngotCollected", state().ingotTable[4]);
        second.addInt("PennyCollected", 8).addInt("QuarterCollected", 36).addString("Ignored", "x");
        list.addSet("End").addString("QuestComplete", "A").addString("SetActiveQuest", "Nope");
        mount({testsupport::namedEntry(0x7100, "PropertyBook", "Props\\DebugCheckpoints.prx", writer.build())});
    }
};

// The walk applies entries until it meets the given name: level 2 gives just StartOfGame,
// StartOfGame gives nothing, and a name not in the list gives the whole list.
TEST_F(DebugCheckpointTest, CheckpointsBeforeTheNamedOneApply)
{
    state().applyDebugCheckpoints(questLevelName(2).c_str());
    EXPECT_EQ(state().getStateVar(0), 1);
    EXPECT_TRUE(state().isQuarterCollected(3));
    EXPECT_EQ(state().getStateVar(1), 0) << "the named checkpoint is not applied";
    EXPECT_FALSE(state().isMuseumRevealed(2));

    startUp();
    state().applyDebugCheckpoints("StartOfGame");
    EXPECT_EQ(state().getStateVar(0), 0) << "nothing";
    EXPECT_FALSE(state().isQuarterCollected(3));

    startUp();
    takeHud();
    state().applyDebugCheckpoints("Unknown");
    EXPECT_EQ(state().getStateVar(0), 1);
    // SetStateVarTrue stores 1 and SetStateVarComplete stores 2.
    EXPECT_EQ(state().getStateVar(1), 2);
    EXPECT_TRUE(state().isIngotCollected(4));
    EXPECT_TRUE(state().isPennyCollected(8));
    EXPECT_FALSE(state().isQuarterCollected(36));
    EXPECT_TRUE(state().isMuseumRevealed(2));
    EXPECT_TRUE(state().isMuseumCompleted(2));
    EXPECT_FALSE(state().isMuseumRevealed(0)) << "StartOfGame reveals none";
    EXPECT_TRUE(getQuestRecord(0)->assigned);
    EXPECT_TRUE(getQuestRecord(0)->complete);
    EXPECT_EQ(state().workingProfile.activeQuest(), gQuestTable.questCount) << "unknown: the quest count";
    EXPECT_EQ(state().workingProfile.integer(QVProfile::kPenniesInInventory), 1);
}

// Goes through the application modes. The profiles are always reset; the mode decides whether the
// shell restarts, an interface is shown or the title screen waits for a load to end.
TEST_F(ProfileFlowsTest, ASignOutResetsTheProfilesByTheApplicationMode)
{
    struct Case {
        int mode;
        bool active;
        Calls calls;
        bool kicked;
    };
    const Case cases[] = {
        {0, false, {}, false},
        {1, true, {}, true},
        {2, true, {"restartShell"}, true},
        {3, true, {"showInterface FrontEndHub"}, true},
        {4, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new application object for each pass; the sign-out reads the mode from the current
        // application without being given it.
        PackageApp app;
        app.appMode = c.mode;
        startUp();
        state().saveImage.profiles[1].setEmpty(false);
        if (c.active)
            state().switchActiveProfile(1);
        // A marker value: if it is still there after the sign-out, the target has not been
        // changed.
        copyString(state().shellTargetInterface, sizeof state().shellTargetInterface, "Pause");
        state().onSaveDeviceReset();
        EXPECT_EQ(takeCalls(), c.calls);
        EXPECT_EQ(state().signOutKickOccurred, c.kicked ? 1 : 0);
        EXPECT_TRUE(state().saveImage.profiles[1].isEmpty());
        EXPECT_EQ(state().saveImage.activeProfile(), -1);
        EXPECT_STREQ(state().shellTargetInterface, c.mode == 0 || c.mode == 4 ? "Pause" : "TitleScreen");
        if (c.mode == 2) {
            EXPECT_FALSE(app.isPaused());
        }
        if (c.mode == 4) {
            // In mode 4 a level is still loading, so the change of target is left to the load
            // screen's callback. It is called by hand here and then removed, so that it does not
            // reach later tests.
            ASSERT_NE(gLoadScreen.completionCallback, nullptr);
            gLoadScreen.completionCallback();
            gLoadScreen.setCompletionCallback(nullptr);
            EXPECT_STREQ(state().shellTargetInterface, "TitleScreen");
        }
        // Lowered by hand so that the next case starts without a kick.
        state().signOutKickOccurred = 0;
    }
}

} // namespace
