#include "game/QVWActor.h"

#include "World/RenderObject.h"
#include "World/NamedObjectRef.h"
#include "parser/PUserStructType.h"
#include "tests/game/GameWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        playLevel([](Writer::Set& templates, Writer::Set&) {
            templates.addTemplate("Charger", "c1").addString("Name", "c1");
            templates.addTemplate("Charger", "lamp").addString("Name", "lamp");
        });
        for (QVWActor* actor : objectsOf<QVWActor>())
            (std::string(actor->getName()) == "c1" ? charger : lamp) = actor;
        ASSERT_NE(charger, nullptr);
        ASSERT_NE(lamp, nullptr);
        lamp->setRenderNode(new Node);
    }

    // Points the charger's "altHighlightTarget" at the object.
    void target(WorldObject* object)
    {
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
    EXPECT_EQ(charger->memberIndex(QVWActor::kCharge), -1) << "the class has no fCharge";
    EXPECT_EQ(charger->getAltHighlightRenderObject(), nullptr) << "no target yet";
}

TEST_F(QVWActorTest, TheAltHighlightTargetGivesItsRenderNodeWhileItLives)
{
    target(lamp);
    EXPECT_EQ(charger->getAltHighlightRenderObject(), lamp->getRenderNode());
    ASSERT_NE(charger->getAltHighlightRenderObject(), nullptr);
    world.removeObject(lamp);
    TScriptedObject::freeWhenIdle(lamp);
    lamp = nullptr;
    EXPECT_EQ(charger->getAltHighlightRenderObject(), nullptr) << "a freed target is stale";
}

} // namespace
