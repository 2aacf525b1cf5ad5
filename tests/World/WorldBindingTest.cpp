// The script values of pooled objects and of messages: their types, method numbering,
// binding and validity, and the message records they own or wrap.
#include "World/TObjectInterface.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldScript.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace worldtest;

TEST(WorldTypes, NamesBasesSizesAndMethodNumbering)
{
    struct Case {
        const ParserType* type;
        const char* name;
        const ParserType* base;
        bool namedOrScalar;
    } cases[] = {
        {&gTypeTObjectInterface, "TypedObject", &gTypePVariable, true},
        {&gTypeTScriptedObjectInterface, "ScriptedObject", &gTypeTObjectInterface, true},
        {&gTypeNamedObjectInterface, "NamedObject", &gTypeTScriptedObjectInterface, true},
        {&gTypeWorldMessageInterface, "WorldMessage", &gTypePVariable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.type->getName(), c.name);
        EXPECT_EQ(c.type->getBaseType(), c.base);
        EXPECT_EQ(c.type->getCompiledSize(), 12);
        EXPECT_EQ(c.type->getGlobalName(), nullptr);
        EXPECT_EQ(c.type->isNamedOrScalarType(), c.namedOrScalar);
        EXPECT_TRUE(c.type->isA(&gTypePVariable));
        // The member-access protocol at the root of every chain.
        const PMethodDescriptor* isValid = c.type->findMethod("isValid");
        ASSERT_NE(isValid, nullptr);
        EXPECT_EQ(isValid->index, PMethodIndex::kIsValid);
    }
    EXPECT_TRUE(gTypeNamedObjectInterface.isA(&gTypeTObjectInterface));
    EXPECT_FALSE(gTypeTObjectInterface.isA(&gTypeNamedObjectInterface));

    // Derived bindings number on from their bases.
    EXPECT_EQ(TObjectInterface::kMethodEnd, 0x106);
    EXPECT_EQ(TScriptedObjectInterface::kFindDataObjectByName, 0x106);
    EXPECT_EQ(TScriptedObjectInterface::kMethodEnd, 0x10c);
    EXPECT_EQ(NamedObjectInterface::kMethodEnd, 0x10e);
    EXPECT_EQ(WorldMessageInterface::kMethodEnd, 0x10c);
    struct Method {
        const ParserType* type;
        const char* name;
        int index;
    } methods[] = {
        {&gTypeNamedObjectInterface, "setName", 0x10c}, {&gTypeNamedObjectInterface, "getName", 0x10d},
        {&gTypeWorldMessageInterface, "getId", 0x100},  {&gTypeWorldMessageInterface, "setId", 0x101},
        {&gTypeWorldMessageInterface, "getString", 0x106}, {&gTypeWorldMessageInterface, "setString", 0x107},
        {&gTypeWorldMessageInterface, "getInt", 0x108},  {&gTypeWorldMessageInterface, "setInt", 0x109},
        {&gTypeWorldMessageInterface, "getFloat", 0x10a}, {&gTypeWorldMessageInterface, "setFloat", 0x10b},
    };
    for (const Method& m : methods) {
        const PMethodDescriptor* descriptor = m.type->findMethod(m.name);
        ASSERT_NE(descriptor, nullptr) << m.name;
        EXPECT_EQ(descriptor->index, m.index) << m.name;
        EXPECT_EQ(m.type->findMethodByIndex(m.index), descriptor) << m.name;
    }
    EXPECT_EQ(gTypeWorldMessageInterface.findMethod("getid"), nullptr);  // exact names
    EXPECT_EQ(gTypeTObjectInterface.findMethod("setName"), nullptr);
}

TEST(WorldTypes, ConstructedValuesAreUnboundOrOwnAFreshRecord)
{
    alignas(void*) unsigned char memory[64];
    for (const ParserType* type : {static_cast<const ParserType*>(&gTypeTObjectInterface),
                                   static_cast<const ParserType*>(&gTypeTScriptedObjectInterface),
                                   static_cast<const ParserType*>(&gTypeNamedObjectInterface)}) {
        SCOPED_TRACE(type->getName());
        ASSERT_LE(type->getInstanceSize(), int(sizeof memory));
        PVariable* value = type->construct(memory);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getScriptType(), type);
        auto* binding = dynamic_cast<TObjectInterface*>(value);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->ref().object, nullptr);
        EXPECT_EQ(binding->ref().id, 0u);
        EXPECT_FALSE(binding->isValid());
        EXPECT_FALSE(binding->isTrue());
        value->~PVariable();
        EXPECT_EQ(type->construct(nullptr), nullptr);
    }

    PVariable* value = gTypeWorldMessageInterface.construct(memory);
    auto* message = dynamic_cast<WorldMessageInterface*>(value);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->ownsRecord());
    ASSERT_NE(message->record(), nullptr);
    EXPECT_TRUE(message->isValid());
    const WorldMessageData& record = *message->record();
    EXPECT_EQ(record.sender, nullptr);
    EXPECT_EQ(record.object, nullptr);
    EXPECT_EQ(record.id, 0);
    EXPECT_TRUE(record.text.empty());
    EXPECT_EQ(record.intValue, 0);
    EXPECT_EQ(record.floatValue, 0.0f);
    value->~PVariable();  // frees the record (ASan)
}

class ObjectValues : public PoolTest {};

TEST_F(ObjectValues, BindingCopyingAndTruth)
{
    TDataObject* object = allocate<TDataObject>();
    ASSERT_NE(object, nullptr);
    TObjectInterface bound;
    bound.setObject(object);
    EXPECT_TRUE(bound.isValid());
    EXPECT_EQ(bound.ref().id, object->getId());
    EXPECT_EQ(bound.getObject(), object);

    // Assignment binds to a valid value's object and unbinds from anything else.
    TObjectInterface fromValid;
    fromValid.copyFrom(bound);
    EXPECT_EQ(fromValid.getObject(), object);
    TObjectInterface unbound;
    fromValid.copyFrom(unbound);
    EXPECT_FALSE(fromValid.isTrue());
    fromValid.copyFrom(bound);
    PInt notAnObject(3);
    fromValid.copyFrom(notAnObject);
    EXPECT_FALSE(fromValid.isTrue());

    // The protocol's "isValid" through a native call.
    PVMContext context;
    EXPECT_EQ(PVariable::invokeInt(&bound, PMethodIndex::kIsValid, context), 1);

    gTypedObjectPool.free(object);
    EXPECT_FALSE(bound.isValid());
    EXPECT_TRUE(bound.isTrue());  // the pointer is still set
    EXPECT_EQ(PVariable::invokeInt(&bound, PMethodIndex::kIsValid, context), 0);
    TObjectInterface fromStale;
    fromStale.setObject(allocate<TDataObject>());
    fromStale.copyFrom(bound);
    EXPECT_FALSE(fromStale.isTrue());
    EXPECT_EQ(fromStale.ref().id, 0u);

    bound.setObject(nullptr);
    EXPECT_EQ(bound.ref().object, nullptr);
    EXPECT_EQ(bound.ref().id, 0u);
}

TEST(MessageValues, MethodsReadAndWriteTheRecord)
{
    WorldMessageInterface message;
    PVMContext context;
    EXPECT_EQ(PVariable::invokeInt(&message, WorldMessageInterface::kGetId, context), 0);
    EXPECT_EQ(PVariable::invokeInt(&message, WorldMessageInterface::kGetInt, context), 0);
    PInt seven(7);
    PInt nine(9);
    PFloat half(0.5f);
    PString text("wake");
    pvInvoke(&message, WorldMessageInterface::kSetId, context, 1, &seven);
    pvInvoke(&message, WorldMessageInterface::kSetInt, context, 1, &nine);
    pvInvoke(&message, WorldMessageInterface::kSetFloat, context, 1, &half);
    pvInvoke(&message, WorldMessageInterface::kSetString, context, 1, &text);
    EXPECT_EQ(message.record()->id, 7);
    EXPECT_EQ(message.record()->intValue, 9);
    EXPECT_EQ(message.record()->floatValue, 0.5f);
    EXPECT_STREQ(message.record()->text.c_str(), "wake");
    EXPECT_EQ(PVariable::invokeInt(&message, WorldMessageInterface::kGetId, context), 7);
    PFloat gotFloat;
    PString gotText;
    ASSERT_TRUE(pvCallMethod(&message, WorldMessageInterface::kGetFloat, context, &gotFloat, 0, nullptr));
    ASSERT_TRUE(pvCallMethod(&message, WorldMessageInterface::kGetString, context, &gotText, 0, nullptr));
    EXPECT_EQ(gotFloat.value, 0.5f);
    EXPECT_STREQ(gotText.text(), "wake");

    // An argument of another kind is not taken.
    pvInvoke(&message, WorldMessageInterface::kSetId, context, 1, &half);
    EXPECT_EQ(message.record()->id, 7);

    // A wrapped record is the native one; the wrapper never frees it.
    WorldMessageData native;
    native.id = 3;
    {
        WorldMessageInterface wrapper(&native);
        EXPECT_EQ(PVariable::invokeInt(&wrapper, WorldMessageInterface::kGetId, context), 3);
        pvInvoke(&wrapper, WorldMessageInterface::kSetInt, context, 1, &nine);
    }
    EXPECT_EQ(native.intValue, 9);

    // An unbound value does nothing and leaves the result.
    WorldMessageInterface empty(nullptr);
    EXPECT_FALSE(empty.isValid());
    PInt result(-5);
    ASSERT_TRUE(pvCallMethod(&empty, WorldMessageInterface::kGetId, context, &result, 0, nullptr));
    EXPECT_EQ(result.value, -5);
    EXPECT_FALSE(context.hasStack());
}

TEST(MessageValues, AssignmentCopiesIntoARecordOfItsOwn)
{
    WorldMessageData native;
    native.id = 11;
    native.text = "ping";
    WorldMessageInterface wrapper(&native);
    WorldMessageInterface owned;
    WorldMessageData* ownRecord = owned.record();
    owned.copyFrom(wrapper);
    EXPECT_EQ(owned.record(), ownRecord);  // its own record, overwritten
    EXPECT_EQ(owned.record()->id, 11);
    EXPECT_STREQ(owned.record()->text.c_str(), "ping");

    // A wrapper assigned from another message owns a copy; the native record stays.
    WorldMessageInterface other;
    other.record()->id = 12;
    wrapper.copyFrom(other);
    EXPECT_TRUE(wrapper.ownsRecord());
    EXPECT_NE(wrapper.record(), &native);
    EXPECT_NE(wrapper.record(), other.record());
    EXPECT_EQ(wrapper.record()->id, 12);
    EXPECT_EQ(native.id, 11);

    // From an unbound message: unbound.
    WorldMessageInterface empty(nullptr);
    owned.copyFrom(empty);
    EXPECT_FALSE(owned.isValid());
    owned.copyFrom(owned);
    EXPECT_FALSE(owned.isValid());
}

TEST(MessageValues, DamageRecordsTakeTheirFieldsInOneCall)
{
    DamageMessageData damage;
    EXPECT_EQ(damage.knockbackSpeed, 5.0f);
    EXPECT_EQ(damage.amount, 0.0f);
    damage.set(12.5f, 3, 7, Point3(1, 2, 3), Point3(0, 1, 0), Point3(0, 0, 1), 2, 8.0f);
    EXPECT_EQ(damage.amount, 12.5f);
    EXPECT_EQ(damage.damageType, 3);
    EXPECT_EQ(damage.hitDetail, 7);
    EXPECT_EQ(damage.position.x, 1.0f);
    EXPECT_EQ(damage.position.z, 3.0f);
    EXPECT_EQ(damage.direction.y, 1.0f);
    EXPECT_EQ(damage.normal.z, 1.0f);
    EXPECT_EQ(damage.reactionLevel, 2);
    EXPECT_EQ(damage.knockbackSpeed, 8.0f);
    // An owning value frees a damage record whole.
    WorldMessageData* record = new DamageMessageData(damage);
    delete record;
}

TEST(WorldScriptGlobal, TheWorldScriptIsNamedAndReachable)
{
    EXPECT_EQ(gWorldScript, nullptr);
    {
        WorldScript script;
        EXPECT_EQ(gWorldScript, &script);
        EXPECT_STREQ(script.name(), "<World>");
    }
    EXPECT_EQ(gWorldScript, nullptr);
}
