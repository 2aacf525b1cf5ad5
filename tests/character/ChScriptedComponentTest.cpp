// Scripted components: the classes by name, the script instance and its callback map, the
// build's "onInit" and the destruction's "onShutdown".
#include "character/ChCollideableCone.h"
#include "character/ChCollideableLinkObj.h"
#include "character/ChCollideableRod.h"
#include "character/ChCollideableSphere.h"
#include "character/ChCollideableSphereSet.h"
#include "character/ChComponent.h"
#include "character/ChPartInterface.h"
#include "character/CharacterBase.h"
#include "World/TypedObjectPool.h"
#include "tests/character/CollideableWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace collideabletest;

namespace {

class ChScriptedComponentTest : public CollideableWorld {
protected:
    // A character with one sphere and the component "Part" of the type over the set.
    CharacterBase* withPart(const char* type, const std::function<void(Set&)>& fill)
    {
        const std::string name = "PartSet" + std::to_string(sets_++);
        Set& set = book.addSet(name);
        fill(set);
        W writer;
        addSphere(writer, 0, 0, 1, 0.5f);
        writer.addComponent({"Part", type, name});
        return build(writer, Point3());
    }

private:
    int sets_ = 0;
};

} // namespace

TEST_F(ChScriptedComponentTest, FiveShapesAreMadeByNameTheAbstractClassesAreNot)
{
    for (const char* name : {"ChCollideableSphereSet", "ChCollideableRod", "ChCollideableCone",
                             "ChCollideableSphere", "ChCollideableLinkObj"}) {
        std::unique_ptr<ChTypedObj> made(gChTypeRegistry.createByName(name));
        ASSERT_NE(made, nullptr) << name;
        EXPECT_STREQ(made->getTypeRecord()->name, name);
        EXPECT_TRUE(made->isKindOf(&ChCollideable::sType)) << name;
    }
    for (const char* name : {"ChComponent", "ChScriptedComponent", "ChCollideable"})
        EXPECT_EQ(gChTypeRegistry.createByName(name), nullptr) << name;
}

TEST_F(ChScriptedComponentTest, InitialisationByTheClassItNames)
{
    struct Case {
        const char* className;  // null: no "ScriptObjType"
        bool mistyped;          // an integer under the key
        bool result;
        bool instance;
    };
    const Case cases[] = {
        {nullptr, false, true, false},
        {"Counter", true, true, false},
        {"NoSuchClass", false, false, false},
        {"Stranger", false, false, false},  // a class not derived from "ChScriptedComponent"
        {"int", false, false, false},       // a type that is no class
        {"Quiet", false, true, true},
        {"Counter", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className ? c.className : "(none)");
        CharacterBase* owner = withPart("ChCollideableSphereSet", [&](Set& set) {
            if (c.mistyped)
                set.addInt("ScriptObjType", 7);
            else if (c.className)
                set.addString("ScriptObjType", c.className);
        });
        ASSERT_NE(owner, nullptr);
        auto* part = static_cast<ChCollideable*>(owner->findComponent("Part"));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->initProperties(part->getDef()->set), c.result);
        EXPECT_EQ(part->getScriptInstance() != nullptr, c.instance);
        gTypedObjectPool.free(owner);
    }
}

TEST_F(ChScriptedComponentTest, TheCallbackMapHasMinusOneWhereTheClassLacksTheMethod)
{
    CharacterBase* quiet = withPart("ChCollideableRod", [](Set& set) { set.addString("ScriptObjType", "Quiet"); });
    ASSERT_NE(quiet, nullptr);
    auto* rod = static_cast<ChCollideableRod*>(quiet->findComponent("Part"));
    for (int position = kChcOnInit; position <= kChcOnStopHit; ++position)
        EXPECT_EQ(rod->getCallbackIndex(position), -1) << position;

    CharacterBase* counting = withPart("ChCollideableRod", [](Set& set) { set.addString("ScriptObjType", "RodCounter"); });
    ASSERT_NE(counting, nullptr);
    rod = static_cast<ChCollideableRod*>(counting->findComponent("Part"));
    for (int position = kChcOnInit; position <= kChcOnStopHit; ++position)
        EXPECT_GE(rod->getCallbackIndex(position), 8192) << position;
    // The instance's native part is bound to the component.
    auto* view = dynamic_cast<ChScriptedComponentInterface*>(rod->getScriptInstance()->castTo(&gTypeChScriptedComponentInterface));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getPart(), rod);
    EXPECT_EQ(view->getCharacter(), counting);
}

TEST_F(ChScriptedComponentTest, OnInitRunsAtTheBuildAndOnShutdownOnceAtTheEnd)
{
    // Built, destroyed and built again with one class: the second build finds the class's
    // cached map, made from the first build's names, which are freed by then.
    for (int round = 1; round <= 2; ++round) {
        CharacterBase* owner = withPart("ChCollideableSphereSet", [](Set& set) { set.addString("ScriptObjType", "Counter"); });
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(global("gOnInit"), round);
        EXPECT_EQ(global("gOnShutdown"), round - 1);
        auto* part = static_cast<ChCollideable*>(owner->findComponent("Part"));
        part->activate();
        EXPECT_EQ(global("gActivate"), round);
        gTypedObjectPool.free(owner);
        EXPECT_EQ(global("gOnShutdown"), round);
    }
}
