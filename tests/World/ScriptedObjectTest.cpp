// Scripted objects: instances built from templates and bound to their objects, names from
// templates, data objects, and the message protocol with and without a script handler.
#include "World/NamedObject.h"
#include "World/TObjectInterface.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldNameTable.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PUserStructType.h"
#include "ScriptedWorld.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace worldtest;

namespace {

constexpr int kHp = PMethodIndex::kScriptClassBase;  // each class's first data member

int32_t hpOf(const TScriptedObject* object)
{
    auto* instance = dynamic_cast<PUserStructVariable*>(object->getScriptInstance());
    PVariable* member = instance ? instance->getMember(kHp) : nullptr;
    const int32_t* value = member ? member->intValue() : nullptr;
    return value ? *value : -1;
}

TObjectInterface* bindingOf(const TScriptedObject* object)
{
    PVariable* instance = object->getScriptInstance();
    return instance ? dynamic_cast<TObjectInterface*>(instance->castTo(&gTypeTObjectInterface)) : nullptr;
}

class ScriptedObjects : public ScriptedWorld {};

} // namespace

TEST_F(ScriptedObjects, ATemplateBuildsTheInstanceBindsItAndAppliesItsProperties)
{
    Counting* object = make<Counting>("Speaker");
    ASSERT_NE(object, nullptr);
    PVariable* instance = object->getScriptInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->getScriptType()->getName(), "Loud");
    EXPECT_EQ(object->getTemplate(), templateNamed("Speaker"));

    // The "TypedObject" view is bound to the object.
    TObjectInterface* binding = bindingOf(object);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->getObject(), object);
    EXPECT_TRUE(binding->isValid());

    // A data member and a setter from the template; '~' and '?' entries left alone.
    EXPECT_EQ(hpOf(object), 5);
    EXPECT_EQ(global("gPower"), 7);
    const PMethodDescriptor* handler = instance->getScriptType()->findMethod("onMessage");
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(object->getMessageHandlerIndex(), handler->index);
    EXPECT_STREQ(object->getName(), "speaker-name");

    // A value bound from the instance's view goes stale when the object is freed.
    TScriptedObjectInterface held;
    held.copyFrom(*binding);
    EXPECT_TRUE(held.isValid());
    EXPECT_EQ(held.getScriptedObject(), object);
    gTypedObjectPool.free(object);
    EXPECT_FALSE(held.isValid());
    EXPECT_TRUE(held.isTrue());
    EXPECT_EQ(held.getObject(), nullptr);
    TScriptedObjectInterface copied;
    copied.copyFrom(held);
    EXPECT_FALSE(copied.isTrue());
    // Even once another object has the slot.
    std::vector<Counting*> others;
    while (Counting* other = allocate<Counting>())
        others.push_back(other);
    EXPECT_FALSE(held.isValid());
}

TEST_F(ScriptedObjects, TemplatesThatBuildNoBoundInstance)
{
    struct Case {
        const char* templateName;
        const char* className;  // null: no instance
        int32_t hp;
        bool bound;
    } cases[] = {
        {"Ghost", nullptr, -1, false},  // names no class
        {"Et", "Alien", 3, false},      // a class over another native base
        {"Mute", "Quiet", 0, true},     // no "onMessage"
        {"Sub", "Loud", 0, true},       // the tag's '~' is skipped
        {"Part", "Quiet", 0, true},     // and a '?'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateName);
        Counting* object = make<Counting>(c.templateName);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getTemplate(), templateNamed(c.templateName));
        PVariable* instance = object->getScriptInstance();
        if (!c.className) {
            EXPECT_EQ(instance, nullptr);
            EXPECT_EQ(object->getMessageHandlerIndex(), -1);
            continue;
        }
        ASSERT_NE(instance, nullptr);
        EXPECT_STREQ(instance->getScriptType()->getName(), c.className);
        EXPECT_EQ(hpOf(object), c.hp);
        EXPECT_EQ(bindingOf(object) != nullptr, c.bound);
        const bool handles = std::strcmp(c.className, "Loud") == 0;
        EXPECT_EQ(object->getMessageHandlerIndex() >= 0, handles);
        if (!handles) {
            EXPECT_EQ(object->getMessageHandlerIndex(), -1);
        }
    }

    // The other native base object is left as it was built, not written as a reference.
    Counting* alien = make<Counting>("Et");
    auto* instance = dynamic_cast<PUserStructVariable*>(alien->getScriptInstance());
    ASSERT_NE(instance, nullptr);
    auto* body = dynamic_cast<Body*>(instance->nativeObject());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->canary[0], 0x1111111111111111u);
    EXPECT_EQ(body->canary[1], 0x2222222222222222u);

    // No template, or no world script: nothing is built.
    Counting* bare = allocate<Counting>();
    bare->init(nullptr);
    EXPECT_EQ(bare->getScriptInstance(), nullptr);
    EXPECT_EQ(bare->getName(), nullptr);
}

TEST_F(ScriptedObjects, ANamedObjectTakesTheInstanceNameUnlessASetNamePropertyFollows)
{
    Tag* plain = make<Tag>("Plain");
    Tag* board = make<Tag>("Board");
    ASSERT_TRUE(plain && board);
    EXPECT_STREQ(plain->getName(), "Plain");
    EXPECT_EQ(gWorldNameTable.find("plain"), plain);
    EXPECT_EQ(hpOf(plain), 2);
    // The instance's "setName" is the native "NamedObject" method: it renames again.
    EXPECT_STREQ(board->getName(), "Renamed");
    EXPECT_EQ(gWorldNameTable.find("board"), nullptr);
    EXPECT_EQ(gWorldNameTable.find("renamed"), board);
    // An unnamed data object has no name; a scripted one answers its template's "Name".
    Counting* data = make<Counting>("Plain");
    EXPECT_EQ(data->getName(), nullptr);
}

TEST_F(ScriptedObjects, DataObjectsAreFoundByIndexNameTypeAndClass)
{
    Counting* owner = make<Counting>("Mute");
    Counting* alien = make<Counting>("Et");
    ChainDerived* loud = make<ChainDerived>("Other");
    Counting* part = make<Counting>("Part");
    ASSERT_TRUE(owner && alien && loud && part);
    for (TScriptedObject* child : {static_cast<TScriptedObject*>(alien), static_cast<TScriptedObject*>(loud),
                                   static_cast<TScriptedObject*>(part)})
        owner->addDataObject(child);
    ASSERT_EQ(owner->getDataObjectCount(), 3);
    EXPECT_EQ(loud->getParent().object, owner);
    EXPECT_EQ(loud->getParent().id, owner->getId());
    EXPECT_TRUE(loud->getParent().isValid());

    EXPECT_EQ(owner->getDataObject(-1), nullptr);
    EXPECT_EQ(owner->getDataObject(3), nullptr);
    EXPECT_EQ(owner->getDataObject(1), loud);

    EXPECT_EQ(owner->findDataObject("other"), loud);
    EXPECT_EQ(owner->findDataObject("part"), part);
    EXPECT_EQ(owner->findDataObject("Other"), nullptr);  // byte for byte
    EXPECT_EQ(owner->findDataObject(nullptr), nullptr);

    // "Quiet" finds the "Loud" instance, which derives from it, before the "Quiet" one.
    EXPECT_EQ(owner->findDataObjectOfType(scriptType("Quiet")), loud);
    EXPECT_EQ(owner->findDataObjectOfType(scriptType("Loud")), loud);
    EXPECT_EQ(owner->findDataObjectOfType(scriptType("Alien")), alien);
    EXPECT_EQ(owner->findDataObjectOfType(scriptType("Sign")), nullptr);
    EXPECT_EQ(owner->findDataObjectOfType(nullptr), nullptr);

    EXPECT_EQ(owner->findDataObjectOfClass(&ChainBase::sClass), loud);
    EXPECT_EQ(owner->findDataObjectOfClass(&TDataObject::sClass), alien);
    EXPECT_EQ(owner->findDataObjectOfClass(&NamedObject::sClass), nullptr);

    // postInit reaches every data object once.
    owner->postInit();
    EXPECT_EQ(owner->postInits, 1);
    EXPECT_EQ(alien->postInits, 1);
    EXPECT_EQ(part->postInits, 1);

    // A data object freed on its own leaves the list; freeing the owner frees the rest.
    gTypedObjectPool.free(alien);
    EXPECT_EQ(owner->getDataObjectCount(), 2);
    EXPECT_EQ(owner->getDataObject(0), loud);
    Counting::destroyed = 0;
    reports().clear();
    gTypedObjectPool.free(owner);
    EXPECT_EQ(Counting::destroyed, 2);  // the owner and part
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(gTypedObjectPool.getSizeClass(0).freeCount, 256);
}

namespace {

struct MessageCase {
    const char* name;
    bool scripted;      // the owner's class has an "onMessage"
    int nativeAnswer;
    int32_t id;         // the message id, which the script's handler answers
    bool wrap;
    int result;
    int scriptCalls;
    bool dataObjectsReached;
};

class Messages : public ScriptedWorld, public ::testing::WithParamInterface<MessageCase> {};

} // namespace

TEST_P(Messages, GoToTheNativeHandlerTheScriptAndTheDataObjects)
{
    const MessageCase& c = GetParam();
    Counting* owner = make<Counting>(c.scripted ? "Speaker" : "Mute");
    Counting* first = allocate<Counting>();
    Counting* second = allocate<Counting>();
    ASSERT_TRUE(owner && first && second);
    owner->answer = c.nativeAnswer;
    first->answer = -1;  // a data object's answer decides nothing
    second->answer = 3;
    owner->addDataObject(first);
    owner->addDataObject(second);
    setGlobal("gCalls", 0);

    WorldMessageData message;
    message.id = c.id;
    EXPECT_EQ(owner->sendMessage(&message, c.wrap), c.result);
    EXPECT_EQ(owner->messages, 1);
    EXPECT_EQ(owner->lastId, c.id);
    EXPECT_EQ(global("gCalls"), c.scriptCalls);
    EXPECT_EQ(first->messages, c.dataObjectsReached ? 1 : 0);
    EXPECT_EQ(second->messages, c.dataObjectsReached ? 1 : 0);
    EXPECT_EQ(second->lastId, c.dataObjectsReached ? c.id : -999);
    EXPECT_FALSE(script.context().hasStack());
}

INSTANTIATE_TEST_SUITE_P(
    ScriptedObjects, Messages,
    ::testing::Values(
        // Without a script handler a native -1 keeps the message from the data objects.
        MessageCase{"NativeConsumes", false, -1, 4, true, -1, 0, false},
        MessageCase{"NativeConsumesUnwrapped", false, -1, 4, false, -1, 0, false},
        MessageCase{"NativeAnswers", false, 2, 4, true, 2, 0, true},
        // The script's answer replaces the native one; the data objects still hear it.
        MessageCase{"ScriptOverNative", true, 2, 5, true, 5, 1, true},
        MessageCase{"ScriptOverNativeConsume", true, -1, 5, true, 5, 1, true},
        MessageCase{"ScriptConsumes", true, 2, -1, true, -1, 1, false},
        // Unwrapped, the script never runs.
        MessageCase{"UnwrappedSkipsTheScript", true, 2, 5, false, 2, 0, true},
        MessageCase{"UnwrappedNativeConsumes", true, -1, 5, false, -1, 0, false}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptedObjects, AWrappedRecordIsTheNativeOneAndIsNotFreed)
{
    Counting* owner = make<Counting>("Speaker");
    ASSERT_NE(owner, nullptr);
    WorldMessageData message;
    message.id = 42;
    message.text = "hello";
    WorldMessageInterface wrapper(&message);
    EXPECT_FALSE(wrapper.ownsRecord());
    EXPECT_EQ(owner->dispatchMessage(wrapper), 42);
    EXPECT_EQ(wrapper.record(), &message);
    EXPECT_STREQ(message.text.c_str(), "hello");
}

TEST_F(ScriptedObjects, AFreeAskedForDuringScriptCallsWaitsForTheLastOneToEnd)
{
    Counting* object = allocate<Counting>();
    WorldObjectRef ref;
    ref.set(object);
    {
        const TScriptedObject::ScriptCall outer(*object);
        {
            const TScriptedObject::ScriptCall inner(*object);
            TScriptedObject::freeWhenIdle(object);
            EXPECT_TRUE(object->isFreePending());
        }
        EXPECT_TRUE(ref.isValid());
        EXPECT_TRUE(object->isBusy());
    }
    EXPECT_FALSE(ref.isValid());

    // Idle, or no scripted object at all: at once.
    Counting* idle = allocate<Counting>();
    ref.set(idle);
    TScriptedObject::freeWhenIdle(idle);
    EXPECT_FALSE(ref.isValid());
    TScriptedObject::freeWhenIdle(nullptr);
}
