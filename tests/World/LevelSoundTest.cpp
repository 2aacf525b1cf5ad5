// The level's sounds on the sound device: loaded by the level object, kept across a
// reload (the load lock), unloaded with the level.
#include "LevelWorld.h"

#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "World/WLevel.h"
#include "tests/Framework/SoundDeviceSupport.h"
#include "tests/support/LevelWriter.h"

#include <filesystem>

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 300;

class LevelSound : public soundtest::SoundDeviceTest {
protected:
    // Builds the book and mounts it but does not enter the world, so the test can first check that
    // the event is unknown.
    void SetUp() override
    {
        soundtest::SoundDeviceTest::SetUp();
        const testsupport::PVMAssembler::Module module = testsupport::levelModule();
        rig.file("Level.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        // The project holds one event, extra_tone, in group g. The level asks for the project by
        // the name "extra" in its soundProjects set.
        rig.project("extra.fev", testsupport::ProjectSpec{
                                     "extra", {}, {}, {testsupport::GroupSpec{"g", {soundtest::event("extra_tone", "waves/tone.wav", "")}, {}}}});
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        bundle.addType("PropertyBook", 260);
        bundle.addResource(kLevelId, "PropertyBook",
                           testsupport::levelBook([](testsupport::PropertyBookWriter::Set& t,
                                                     testsupport::PropertyBookWriter::Set& i) {
                               i.addClassInfo("SoundLevel", {"level"}, "WLevel");
                               testsupport::PropertyBookWriter::Set& level = t.addTemplate("SoundLevel", "Level1");
                               level.addSet("soundProjects").addString("p", "extra");
                               testsupport::tagProperties(level);
                           }));
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }

    void TearDown() override
    {
        if (package.flags() & WorldPackage::kPlaying)
            package.stopPlay();
        if (package.flags() & WorldPackage::kWorldEntered)
            package.leaveWorld();
        rom.reset();
        soundtest::SoundDeviceTest::TearDown();
    }

    // Tells whether the project is loaded by trying to make its event: an invalid handle means no.
    // An event that was made is stopped again, so that the probe does not leave it playing.
    bool eventCanBeMade()
    {
        const SoundEventHandle handle = gSoundDevice.createEvent("extra_tone", nullptr, nullptr, nullptr);
        if (!handle.isValid())
            return false;
        gSoundDevice.stopEvent(handle, 0.0f);
        return true;
    }

    testsupport::ResourceTestScope scope;
    testsupport::BundleWriter bundle;
    std::unique_ptr<testsupport::RomBundle> rom;
    WorldScript script;
    TestWorld world;
    CameraMgr camera;
    ControllerMgr controller;
    WorldPackage package;
};

TEST_F(LevelSound, AReloadKeepsTheLevelsSoundsLoaded)
{
    // The baseline: false here shows that the later success comes from the level's load.
    EXPECT_FALSE(eventCanBeMade());
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    ASSERT_NE(world.getLevelObject(), nullptr);
    ASSERT_EQ(world.getLevelObject()->soundProjects().size(), 1u);
    EXPECT_TRUE(eventCanBeMade());

    // Without the project file a second load would fail and an unload would lose it.
    std::filesystem::remove(rig.tree.path("extra.fev"));
    package.reloadLevel(kLevelId);
    // reloadLevel comes back with the level playing again, with no startPlay from the test.
    EXPECT_TRUE(package.flags() & WorldPackage::kPlaying);
    EXPECT_TRUE(eventCanBeMade());
    // The lock must be off again after the reload, or the stop below could not unload the sounds.
    EXPECT_FALSE(gSoundDevice.isLoadLocked());

    package.stopPlay();
    // Stopping the play is enough to unload the level's projects, although the world is still
    // entered; TearDown leaves it.
    EXPECT_FALSE(eventCanBeMade());
}

} // namespace
} // namespace worldtest
