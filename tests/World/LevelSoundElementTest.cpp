// Sound elements placed by a level: a data object of a world object playing its message
// rows on the loopback output, its pending actions at the world's end, and an actor's
// change of base animation playing its animation row.
#include "LevelWorld.h"

#include "AnimFixture.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "World/ActorAnimController.h"
#include "World/AnimInst.h"
#include "World/WActor.h"
#include "World/WSoundElement.h"
#include "World/WorldMessageData.h"
#include "World/WorldNameTable.h"
#include "graphics/RenderContent.h"
#include "tests/Framework/SoundDeviceSupport.h"
#include "tests/support/LevelWriter.h"
#include "WorldTestSupport.h"

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 320;
using Set = testsupport::PropertyBookWriter::Set;

// A non-null anim is stored as a string under the key and message is then ignored; with nullptr
// the key gets the integer message. A zero delay is not written, so such a row has no nDelay at
// all.
void soundRow(Set& table, const std::string& name, const char* key, int32_t message, const char* anim,
              int32_t action, const char* sound, int32_t delay = 0)
{
    Set& row = table.addSet(name);
    if (anim)
        row.addString(key, anim);
    else
        row.addInt(key, message);
    row.addInt("nAction", action).addString("sSound", sound);
    if (delay)
        row.addInt("nDelay", delay);
}

// A shape of the rig's tree, so the actor's controller runs.
class TreeShape : public CullableContent {
public:
    explicit TreeShape(NodeTree* tree) : tree_(tree) {}
    ResourceType* getType() const override
    {
        static ResourceType kind("TestSoundTreeShape", 1);
        return &kind;
    }
    void prepare() override {}
    void draw(ContentDrawCursor*) override {}
    void drawOverride(ContentDrawCursor*) override {}
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override { return out; }
    NodeTree* getNodeTree() override { return tree_; }
    uint32_t getInstanceFlags() override { return kOwnPose; }

private:
    NodeTree* tree_;
};

class LevelSoundElement : public soundtest::SoundDeviceTest {
protected:
    // The device's own SetUp comes first. The module file, the type and the book must be in place
    // before enterWorld, which loads them, and the test bodies start with the level already
    // playing.
    void SetUp() override
    {
        soundtest::SoundDeviceTest::SetUp();
        const testsupport::PVMAssembler::Module module = testsupport::levelModule();
        rig.file("Level.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        bundle.addType("PropertyBook", 260);
        bundle.addResource(kLevelId, "PropertyBook", testsupport::levelBook([](Set& t, Set& i) {
                               LevelWorld::levelInfo(i);
                               i.addClassInfo("Speaker", {"level"}, "WSoundElement");
                               i.addClassInfo("QuietActor", {"level"}, "WActor");
                               Set& box = t.addTemplate("Mover", "Box");
                               // The '?' in the tag makes the speaker a data object of the box,
                               // which is how the test reaches it from Box.
                               Set& speaker = box.addTemplate("?Speaker", "BoxSpeaker");
                               Set& messages = speaker.addSet("aMessageSounds");
                               soundRow(messages, "a", "iMessage", 40, nullptr, WSoundElement::kPlay, "tone");
                               soundRow(messages, "b", "iMessage", 41, nullptr, WSoundElement::kMusic, "music_a");
                               // The delay of 600 keeps this action waiting: the test sends 42 and
                               // stops the play without another frame, so it is still pending
                               // then.
                               soundRow(messages, "c", "iMessage", 42, nullptr, WSoundElement::kPlay, "tone", 600);
                               Set& actor = t.addTemplate("QuietActor", "Walker");
                               Set& steps = actor.addTemplate("?Speaker", "Steps").addSet("aAnimSounds");
                               // The row says "walk" and the test names its animation "Walk"; the
                               // expected play shows that the two match in spite of the case. The
                               // 0 passed as message is unused here.
                               soundRow(steps, "w", "sAnim", 0, "walk", WSoundElement::kPlay, "tone");
                           }));
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
        ASSERT_TRUE(package.enterWorld(kLevelId));
        package.startPlay(true);
    }
    // Goes by the package's flags because the first test has already stopped and left the world
    // itself, while the second leaves both to this. The bundle goes after the world, and the
    // device last.
    void TearDown() override
    {
        if (package.flags() & WorldPackage::kPlaying)
            package.stopPlay();
        if (package.flags() & WorldPackage::kWorldEntered)
            package.leaveWorld();
        rom.reset();
        soundtest::SoundDeviceTest::TearDown();
    }
    void send(TScriptedObject* to, int32_t id)
    {
        WorldMessageData message;
        message.id = id;
        to->sendMessage(&message, true);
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

TEST_F(LevelSoundElement, MessageRowsPlayTheirSoundsAndPendingActionsEndQuietlyWithTheWorld)
{
    auto* box = dynamic_cast<WorldObject*>(gWorldNameTable.find("Box"));
    ASSERT_NE(box, nullptr);
    auto* speaker = dynamic_cast<WSoundElement*>(box->findDataObjectOfClass(&WSoundElement::sClass));
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->messageRows().size(), 3u);
    EXPECT_LT(measure().mono(), 1e-4);

    // The music alone, then the tone with it.
    send(box, 41);
    frame(0.05);
    EXPECT_EQ(speaker->getPlayCount(), 1);
    const double music = measure().mono();
    EXPECT_GT(music, 0.01);
    send(box, 40);
    frame(0.05);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(speaker->getSoundHandle()));
    EXPECT_EQ(speaker->getPlayCount(), 2);
    // The tone has to add more than a fifth to the level of the music alone: music at 0.05 needs
    // more than 0.06 now.
    EXPECT_GT(measure().mono(), music * 1.2);

    send(box, 42);
    EXPECT_EQ(speaker->getPendingCount(), 1);
    // Drops what was reported so far, so the check at the end covers stopPlay and leaveWorld
    // alone.
    reports().clear();
    package.stopPlay();
    package.leaveWorld();
    // front() is evaluated only when the check fails, that is when there is a report to show.
    EXPECT_TRUE(reports().empty()) << reports().front();
}

TEST_F(LevelSoundElement, AnActorChangingItsBaseAnimationPlaysItsRow)
{
    auto* actor = dynamic_cast<WActor*>(gWorldNameTable.find("Walker"));
    ASSERT_NE(actor, nullptr);
    auto* steps = dynamic_cast<WSoundElement*>(actor->findDataObjectOfClass(&WSoundElement::sClass));
    ASSERT_NE(steps, nullptr);
    animfixture::AnimRig anim;
    TreeShape shape(anim.tree.get());
    actor->setContent(&shape);
    // The controller is asked for after setContent, as the actor's animations run on the node tree
    // of its content. The name is given before process, where the actor sees the new base
    // animation and plays the row.
    AnimInst* walk = actor->getAnimController()->setAnim(anim.anim(1.0f), 0, true, 1.0f);
    walk->name = "Walk";
    actor->process();
    EXPECT_EQ(steps->getPlayCount(), 1);
    frame(0.05);
    EXPECT_GT(measure().mono(), 0.01);
    // The base animation going sends the message with an empty name: no row.
    actor->getAnimController()->removeAnim(nullptr, 0);
    actor->process();
    EXPECT_EQ(steps->getPlayCount(), 1);
    // The shape is a local and dies with the test body, before TearDown stops the play, so the
    // actor must let go of it here.
    actor->setContent(nullptr);
}

} // namespace
} // namespace worldtest
