// The core world script types on objects of a scripted world: what "TypedObject",
// "ScriptedObject" and "NamedObject" values answer while bound, once their object is
// freed, its slot reused or the pool built again; data objects by index, name and type,
// messages sent through a value, parents; the name table; message senders and objects.
#include "ScriptedWorld.h"

#include "World/TNameTableInterface.h"
#include "World/TObjectInterface.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldNameTable.h"
#include "World/WorldObjectInterface.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"
#include "parser/PVariablePointer.h"

#include <string>
#include <vector>

namespace worldtest {
namespace {

using T = TObjectInterface;
using S = TScriptedObjectInterface;
using N = NamedObjectInterface;

// A call whose result slot holds `result` before it; every call must leave the stack as
// it found it.
class Calls {
public:
    // Runs when the test's Calls object goes out of scope, so one check covers all calls made
    // through it, including those on stale and unbound values.
    ~Calls() { EXPECT_FALSE(context.hasStack()) << "a call left its block behind"; }

    // Returns the slot's content after the call. Getting `before` back means the method stored
    // nothing, which is why the tests pass 77, a number none of them expects as a real answer.
    template <class... Arguments>
    int32_t intResult(PVariable& value, int index, int32_t before, Arguments*... arguments)
    {
        PInt result(before);
        run(value, index, result, arguments...);
        return result.value;
    }
    // The slot starts as "left", so that text coming back means the method wrote no result.
    template <class... Arguments>
    std::string textResult(PVariable& value, int index, Arguments*... arguments)
    {
        PString result("left");
        run(value, index, result, arguments...);
        return result.text();
    }
    // The varptr result's target; `before` is what the slot pointed at before the call.
    template <class... Arguments>
    PVariable* pointerResult(PVariable& value, int index, PVariable* before, Arguments*... arguments)
    {
        // With &gLeft as the starting target, a null that comes back was written by the method.
        // "Found nothing" and "did not answer" can so be told apart.
        PVariablePointer result(before);
        run(value, index, result, arguments...);
        return result.target();
    }
    // The other helpers all end here. The call must report success even if the value is stale or
    // unbound: such a value ignores the request, but the method still exists.
    template <class... Arguments>
    void run(PVariable& value, int index, PVariable& result, Arguments*... arguments)
    {
        // The closing null keeps the array from having no elements when there are no arguments. It
        // is not part of the count handed to the call.
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        EXPECT_TRUE(pvCallMethod(&value, index, context, &result, int(sizeof...(Arguments)), list));
    }

    PVMContext context;
};

// A marker that no method writes: results left in place point at it.
PInt gLeft(-1);

// Shows three outcomes: the object's name, "NULL" for a stale named value, and "unset" when the
// type offers no conversion and the text stays as it was. The result of convertTo is deliberately
// not looked at.
std::string asText(PVariable& value)
{
    PString text("unset");
    value.convertTo(&gTypePString, text);
    return text.text();
}

class WorldCoreTypes : public ScriptedWorld {};

// Uses one plain data object and one named object, so that each question has a value answering yes
// and one answering no.
TEST_F(WorldCoreTypes, TypedObjectValuesNameAndClassifyTheirObject)
{
    Calls calls;
    TDataObject* data = make<TDataObject>("Hero");
    Tag* named = allocate<Tag>();  // no template: no name
    ASSERT_NE(data, nullptr);
    ASSERT_NE(named, nullptr);
    T dataValue;
    dataValue.setObject(data);
    N namedValue;
    namedValue.setObject(named);

    EXPECT_EQ(calls.textResult(dataValue, T::kGetTypeName), "TDataObject");
    EXPECT_EQ(calls.textResult(namedValue, T::kGetTypeName), "TestTag");
    struct Case {
        // isKindOf accepts base classes as well as the object's own class and is strict about
        // case. An unknown class name gives 0 and is no error.
        PVariable* value;
        const char* className;
        int32_t kind;
    } cases[] = {
        {&namedValue, "NamedObject", 1}, {&namedValue, "TScriptedObject", 1}, {&dataValue, "NamedObject", 0},
        {&dataValue, "TDataObject", 1},  {&namedValue, "namedobject", 0},     {&namedValue, "NoSuchClass", 0},
    };
    for (const Case& c : cases) {
        PString name(c.className);
        // The slot starts at 77, so a 0 here was really written by the method and is not a
        // leftover.
        EXPECT_EQ(calls.intResult(*c.value, T::kIsKindOf, 77, &name), c.kind) << c.className;
    }
    EXPECT_EQ(calls.intResult(dataValue, T::kIsWorldObject, 77), 0);
    EXPECT_EQ(calls.intResult(dataValue, T::kGetId, 77), int32_t(data->getId()));

    // A valid object that is no world object unbinds the result; an unbound value leaves it.
    WorldObjectInterface result;
    // Bound beforehand so that the two outcomes differ: the data object, which is valid but no
    // world object, clears the slot, while the unbound value further down leaves it bound to the
    // tag.
    result.setObject(named);
    calls.run(dataValue, T::kGetWorldObject, result);
    EXPECT_FALSE(result.isTrue());
    result.setObject(named);
    T unbound;
    calls.run(unbound, T::kGetWorldObject, result);
    EXPECT_EQ(result.getObject(), named);

    // To "string": the name; an unnamed object's is empty.
    EXPECT_EQ(asText(namedValue), "");
    named->rename("door01");
    // The text comes from the object at the time of conversion; the value was bound before the
    // renaming and still shows the new name.
    EXPECT_EQ(asText(namedValue), "door01");
    EXPECT_EQ(asText(unbound), "unset") << "no conversion for a plain TypedObject";
}

// Runs the same checks three times, after the object's slot was just freed, after a new object
// took the slot, and after the whole pool was shut down and set up again.
TEST_F(WorldCoreTypes, AValuePastItsObjectIsStaleWhateverTookTheSlot)
{
    Calls calls;
    enum Stage { kFreed, kSlotReused, kPoolRebuilt };
    for (Stage stage : {kFreed, kSlotReused, kPoolRebuilt}) {
        SCOPED_TRACE(stage);
        Tag* named = make<Tag>("Plain");
        ASSERT_NE(named, nullptr);
        named->rename("before");
        N value;
        value.setObject(named);
        N same;
        same.setObject(named);
        // Establishes that the two values compare equal while the object lives, so the 0 expected
        // later is due to staleness alone.
        EXPECT_EQ(calls.intResult(value, T::kIsEqualTo, 77, &same), 1) << "two values on one object";

        Tag* other = nullptr;
        // Taken out of the name table before the slot is freed, so the table does not keep an
        // entry for an object that is gone.
        gWorldNameTable.remove(named);
        gTypedObjectPool.free(named);
        if (stage == kSlotReused) {
            // Freed slots go to the end of their list: take them all until this one comes.
            std::vector<Tag*> taken;
            // Other tags are kept until the search ends, since freeing them at once would put them
            // back in line. After 300 tries the loop gives up and the assertion below reports it.
            // A failed allocation gives null and is not collected.
            for (int i = 0; i < 300 && other != named; ++i)
                if ((other = allocate<Tag>()) != named && other)
                    taken.push_back(other);
            for (Tag* tag : taken)
                gTypedObjectPool.free(tag);
            ASSERT_EQ(other, named) << "the slot came back";
            other->rename("newcomer");
        } else if (stage == kPoolRebuilt) {
            // The table is emptied first because its entries refer to objects of the pool that is
            // about to go.
            gWorldNameTable.forgetAll();
            gTypedObjectPool.shutdown();
            ASSERT_TRUE(gTypedObjectPool.init(TypedObjectPool::kDefaultTable));
        }

        // In the reused stage the stored pointer leads to a living tag again, so the pointer alone
        // cannot reveal that the value is stale.
        EXPECT_FALSE(value.isValid());
        EXPECT_EQ(calls.intResult(value, PMethodIndex::kIsValid, 77), 0);
        EXPECT_EQ(calls.intResult(value, T::kIsWorldObject, 77), 0);
        // Both values still hold the same pointer and id, yet two stale values do not count as
        // equal. The yes-or-no questions answer 0, while the getters below leave their slot
        // untouched.
        EXPECT_EQ(calls.intResult(value, T::kIsEqualTo, 77, &same), 0);
        EXPECT_EQ(calls.intResult(value, T::kGetId, 77), 77);
        EXPECT_EQ(calls.textResult(value, T::kGetTypeName), "left");
        PString newName("renamed");
        calls.run(value, N::kSetName, gLeft, &newName);
        EXPECT_EQ(calls.textResult(value, N::kGetName), "left");
        EXPECT_EQ(asText(value), "NULL");
        // Set only in the stage where the slot was reused; in the other two there is no newcomer
        // the setter could have hit.
        if (other) {
            EXPECT_STREQ(other->name().c_str(), "newcomer") << "the setter did not reach the newcomer";
        }
        N copy;
        // Bound to a live object first, so the copy has something to clear.
        copy.setObject(make<Tag>("Plain"));
        copy.copyFrom(value);
        EXPECT_FALSE(copy.isTrue()) << "a copy of a stale value is unbound";
        EXPECT_EQ(copy.ref().id, 0u);
    }
}

TEST_F(WorldCoreTypes, DataObjectsByIndexNameAndTypeMessagesAndParents)
{
    Calls calls;
    Counting* owner = make<Counting>("Speaker");  // a Loud: its onMessage answers the id
    TDataObject* first = make<TDataObject>("Mute");
    TDataObject* second = make<TDataObject>("Super");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The order of these two calls fixes the indices: "Mute" becomes 0 and "Super" becomes 1.
    owner->addDataObject(first);
    owner->addDataObject(second);
    S value;
    value.setObject(owner);

    EXPECT_EQ(calls.intResult(value, S::kGetNumDataObjects, 77), 2);
    struct IndexCase {
        int32_t index;
        // An index outside 0 to 1 is expected to leave the slot at the marker, not to set it to
        // null.
        PVariable* found;
    } indices[] = {{-1, &gLeft}, {0, first->getScriptInstance()}, {1, second->getScriptInstance()}, {2, &gLeft}};
    for (const IndexCase& c : indices) {
        PInt index(c.index);
        EXPECT_EQ(calls.pointerResult(value, S::kGetDataObjectByIndex, &gLeft, &index), c.found) << c.index;
    }
    struct NameCase {
        int method;
        const char* name;
        // Null stands for a search that ran and found nothing, the marker for a type name that
        // allowed no search. "Sign" is a class without a matching object, whereas "int" is not a
        // class at all.
        PVariable* found;
    } names[] = {
        {S::kFindDataObjectByName, "super", second->getScriptInstance()},
        {S::kFindDataObjectByName, "nobody", nullptr},
        {S::kFindDataObjectByType, "Hero", second->getScriptInstance()},  // a SuperHero
        {S::kFindDataObjectByType, "Quiet", first->getScriptInstance()},
        {S::kFindDataObjectByType, "Sign", nullptr},  // a class no data object has
        {S::kFindDataObjectByType, "int", &gLeft},    // no class type: left
        {S::kFindDataObjectByType, "NoSuch", &gLeft},
    };
    for (const NameCase& c : names) {
        PString name(c.name);
        EXPECT_EQ(calls.pointerResult(value, c.method, &gLeft, &name), c.found) << c.name;
    }

    WorldMessageInterface message;
    message.record()->id = 5;
    EXPECT_EQ(calls.intResult(value, S::kSendMessage, 77, &message), 5) << "the handler's code";
    WorldMessageInterface unboundMessage(nullptr);
    // The handler answers with the message id, so an unchanged 77 shows that no answer came back
    // for a message without a record. The integer argument below fares the same.
    EXPECT_EQ(calls.intResult(value, S::kSendMessage, 77, &unboundMessage), 77);
    PInt notAMessage(5);
    EXPECT_EQ(calls.intResult(value, S::kSendMessage, 77, &notAMessage), 77);

    S data;
    data.setObject(second);
    // Adding a data object made the owner its parent. The result is the owner's script instance
    // and not the native object.
    EXPECT_EQ(calls.pointerResult(data, S::kGetParent, &gLeft), owner->getScriptInstance());
    EXPECT_EQ(calls.pointerResult(value, S::kGetParent, &gLeft), nullptr) << "a top object has none";
    S unbound;
    EXPECT_EQ(calls.pointerResult(unbound, S::kGetParent, &gLeft), &gLeft);
    EXPECT_EQ(calls.intResult(unbound, S::kGetNumDataObjects, 77), 77);
}

TEST_F(WorldCoreTypes, TheNameTableFindsObjectsIgnoringCase)
{
    Calls calls;
    Tag* door = make<Tag>("Plain");
    ASSERT_NE(door, nullptr);
    door->rename("door01");
    TNameTableInterface table;
    PString upper("DOOR01");
    PString nobody("nobody");
    EXPECT_EQ(calls.pointerResult(table, TNameTableInterface::kFindObject, &gLeft, &upper), door->getScriptInstance());
    EXPECT_EQ(calls.pointerResult(table, TNameTableInterface::kFindObject, &gLeft, &nobody), nullptr);
    // dumpNames gives no result, so the marker stays in the slot.
    EXPECT_EQ(calls.pointerResult(table, TNameTableInterface::kDumpNames, &gLeft), &gLeft);
}

// Follows the sender and the object of one message while they live, after they are freed, and for
// an object that did not come from the pool.
TEST_F(WorldCoreTypes, MessageSendersAndObjectsReadOnlyWhileTheyLive)
{
    Calls calls;
    using M = WorldMessageInterface;
    M message;
    EXPECT_EQ(calls.pointerResult(message, M::kGetObject, &gLeft), nullptr);
    EXPECT_EQ(calls.intResult(message, M::kGetInt, 77), 0);
    // Starts at 3 so that the 0 of a fresh record is seen to be written.
    PFloat gotFloat(3.0f);
    calls.run(message, M::kGetFloat, gotFloat);
    EXPECT_EQ(gotFloat.value, 0.0f);

    Counting* sender = make<Counting>("Speaker");
    Counting* about = make<Counting>("Mute");
    S senderValue;
    senderValue.setObject(sender);
    S aboutValue;
    aboutValue.setObject(about);
    calls.run(message, M::kSetSender, gLeft, &senderValue);
    calls.run(message, M::kSetObject, gLeft, &aboutValue);
    // The record stores the native object, while the getters answer with its script instance.
    EXPECT_EQ(message.record()->sender, sender);
    EXPECT_EQ(calls.pointerResult(message, M::kGetSender, &gLeft), sender->getScriptInstance());
    EXPECT_EQ(calls.pointerResult(message, M::kGetObject, &gLeft), about->getScriptInstance());

    // The record keeps plain pointers: once the objects are freed they read null.
    gTypedObjectPool.free(sender);
    gTypedObjectPool.free(about);
    EXPECT_EQ(calls.pointerResult(message, M::kGetSender, &gLeft), nullptr);
    EXPECT_EQ(calls.pointerResult(message, M::kGetObject, &gLeft), nullptr);
    // A stale argument sets none; a pointer outside the pool reads null.
    calls.run(message, M::kSetSender, gLeft, &senderValue);
    // Freeing the sender did not clear the field, so this null comes from the setter being given a
    // stale value.
    EXPECT_EQ(message.record()->sender, nullptr);
    // A living object on the stack. It still reads as null, which shows that the getter goes by
    // the pool and not by whether the pointer is set.
    Counting outside;
    message.record()->object = &outside;
    EXPECT_EQ(calls.pointerResult(message, M::kGetObject, &gLeft), nullptr);

    // A fresh damage message: its knockback speed, and it converts to a world message.
    DamageMessageInterface damage;
    PFloat knockback(0.0f);
    calls.run(damage, DamageMessageInterface::kGetKnockbackSpeed, knockback);
    EXPECT_EQ(knockback.value, 5.0f);
    damage.record()->id = 10;
    M converted;
    // The conversion carries the common message fields over: the id 10 set on the damage record
    // arrives in the plain message.
    EXPECT_TRUE(damage.convertInto(converted));
    EXPECT_EQ(converted.record()->id, 10);
    EXPECT_TRUE(gTypeDamageMessageInterface.canConvertTo(&gTypeWorldMessageInterface, false));
    // Conversion goes one way only, from derived to base, and passing true as the second argument
    // does not open the other direction.
    EXPECT_FALSE(gTypeWorldMessageInterface.canConvertTo(&gTypeDamageMessageInterface, true));
}

} // namespace
} // namespace worldtest
