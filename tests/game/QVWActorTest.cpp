/*
 * Tests how a game actor finds the optional charge members of its script class and turns its
 * highlight target into a render node. The fixture builds a level with two actors, enters it and
 * starts play, so the member indices are already cached when a test begins. The tests then point
 * one actor's script reference at the other, read the render node through it, and free the target
 * to see the reference go stale. A second fixture repeats this with the graphics device open,
 * adding its shaders and graphics setup through two hooks around the level's creation.
 */
#include "game/QVWActor.h"

#include "World/RenderObject.h"
#include "World/NamedObjectRef.h"
#include "parser/PUserStructType.h"
#include "game/CharacterShader.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/World/DeviceRig.h"
#include "tests/game/GameWorld.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Draws nothing: the tests only compare its address with the one the highlight lookup returns.
class Node : public RenderObject {
public:
    void draw(const WorldRenderPass&) override {}
};

// Two actors of the module's class "Charger" (bCanCharge, altHighlightTarget, no fCharge),
// "c1" and "lamp", the second with a render node.
class QVWActorTest : public gametest::GameWorld {
protected:
    void SetUp() override
    {
        GameWorld::SetUp();
        // The order matters: beforeLevel can still add resources to the bundle, addLevel adds the
        // level, and afterMount can load from the bundle before the world is entered and the
        // actors are created.
        beforeLevel();
        addLevel([](Writer::Set& templates, Writer::Set&) {
            templates.addTemplate("Charger", "c1").addString("Name", "c1");
            templates.addTemplate("Charger", "lamp").addString("Name", "lamp");
        });
        afterMount();
        ASSERT_TRUE(package.enterWorld(gametest::kLevelId));
        package.startPlay(true);
        // Sorts the two actors by name, since the order in which the world lists its objects is
        // not relied on. An actor that was not created leaves its pointer null for the checks
        // below.
        for (QVWActor* actor : objectsOf<QVWActor>())
            (std::string(actor->getName()) == "c1" ? charger : lamp) = actor;
        ASSERT_NE(charger, nullptr);
        ASSERT_NE(lamp, nullptr);
        // The charger gets no node, so a node returned by the lookup can only be the target's.
        lamp->setRenderNode(new Node);
    }
    virtual void beforeLevel() {}
    virtual void afterMount() {}

    // Points the charger's "altHighlightTarget" at the object.
    void target(WorldObject* object)
    {
        // Goes through the script instance, as a script assignment would, using the member index
        // the actor cached. A failed ASSERT here leaves only this helper, not the calling test.
        auto* instance = dynamic_cast<PUserStructVariable*>(charger->getScriptInstance());
        ASSERT_NE(instance, nullptr);
        auto* ref = dynamic_cast<NamedObjectRef*>(instance->getMember(charger->memberIndex(QVWActor::kAltHighlightTarget)));
        ASSERT_NE(ref, nullptr);
        ref->setObject(object);
    }

    QVWActor* charger = nullptr;
    QVWActor* lamp = nullptr;
};

TEST_F(QVWActorTest, TheChargeMembersOfTheScriptClassAreCachedAtInit)
{
    EXPECT_GE(charger->memberIndex(QVWActor::kCanCharge), 0);
    EXPECT_GE(charger->memberIndex(QVWActor::kAltHighlightTarget), 0);
    EXPECT_NE(charger->memberIndex(QVWActor::kCanCharge), charger->memberIndex(QVWActor::kAltHighlightTarget));
    // An index of -1 marks a member the script class does not declare; a script class may lack any
    // of these names.
    EXPECT_EQ(charger->memberIndex(QVWActor::kCharge), -1) << "the class has no fCharge";
    EXPECT_EQ(charger->getAltHighlightRenderObject(), nullptr) << "no target yet";
}

TEST_F(QVWActorTest, TheAltHighlightTargetGivesItsRenderNodeWhileItLives)
{
    target(lamp);
    EXPECT_EQ(charger->getAltHighlightRenderObject(), lamp->getRenderNode());
    // Without this the comparison above would also pass with two null pointers.
    ASSERT_NE(charger->getAltHighlightRenderObject(), nullptr);
    // The reference is not cleared by hand: after the lamp is removed and freed, the lookup has to
    // notice by itself that the target is gone.
    world.removeObject(lamp);
    TScriptedObject::freeWhenIdle(lamp);
    lamp = nullptr;
    EXPECT_EQ(charger->getAltHighlightRenderObject(), nullptr) << "a freed target is stale";
}

// The same level in a bundle that also holds the standard and character material effects,
// entered with the device open and the game's graphics initialised.
class QVWActorDeviceTest : public QVWActorTest {
protected:
    // The device starts before the resource types are provided, and the shader type is added to
    // the bundle before the resources that use it.
    void beforeLevel() override
    {
        device.start();
        provideGraphicsResourceTypes();
        bundle.addType("Shader", 1);
        for (const auto& [id, name] : {std::pair<uint32_t, const char*>{0x7003, "stdmaterial"}, {0x7010, "CharMaterial"}}) {
            testsupport::BundleResource r;
            r.id = id;
            r.type = "Shader";
            // The effects are read from the data files and stored unpacked as the single part of
            // each resource.
            r.parts.emplace_back().unpacked = testsupport::readDataFile(std::string("Shared/Shaders/") + name + ".fx");
            r.folder = "shaders";
            r.name = name;
            r.extension = "fx";
            bundle.addResource(r);
        }
    }
    // Runs once the bundle holds the effects: the device's shared resources are loaded first, then
    // the game's own graphics.
    void afterMount() override
    {
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        ASSERT_TRUE(initGameGraphics());
    }
    // The world goes first, while the graphics its objects may use still exist. Then the game's
    // graphics, the view and the current material are let go before the shared resources, and the
    // device stops last.
    void TearDown() override
    {
        GameWorld::TearDown();
        releaseGameGraphics();
        gDX9Device.setView(nullptr);
        gDX9Device.unbindCurrentMaterial();
        gDX9Device.releaseSharedResources();
        device.stop();
    }

    worldtest::DeviceRig device;
};

TEST_F(QVWActorDeviceTest, OnTheDeviceTheMembersAreCachedAndTheTargetGoesStale)
{
    // Shows that the game's graphics really came up, so the checks below run with the character
    // shader present.
    ASSERT_NE(gCharacterShader, nullptr);
    EXPECT_GE(charger->memberIndex(QVWActor::kCanCharge), 0);
    EXPECT_EQ(charger->memberIndex(QVWActor::kCharge), -1);
    target(lamp);
    package.update(0.1f);
    EXPECT_EQ(charger->getAltHighlightRenderObject(), lamp->getRenderNode());
    world.removeObject(lamp);
    TScriptedObject::freeWhenIdle(lamp);
    package.update(0.1f);
    EXPECT_EQ(charger->getAltHighlightRenderObject(), nullptr);
}

} // namespace
