// The world script types: their answers as types (names, globals, bases, sizes,
// conversions, methods, constructed values), their registration, and the values of pooled
// objects and of messages: binding and validity, and the message records they own or wrap.
#include "World/NamedObjectRef.h"
#include "World/TNameTableInterface.h"
#include "World/TObjectInterface.h"
#include "World/ValueFieldInterface.h"
#include "World/WCoRoutineInterface.h"
#include "World/WLevel.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldPackage.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldScript.h"
#include "World/WorldScriptInterface.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVariablePointer.h"
#include "parser/PVMContext.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

using namespace worldtest;

// Every world type registered so far, in the order the world package registers them.
struct TypeRow {
    const ParserType* type;
    const char* name;
    // Null when the type registers no global object; the registration test then skips the global
    // lookup for that row.
    const char* global;
    const ParserType* base;
    // Expected from getCompiledSize. It is separate from getInstanceSize, which is what the test
    // checks before building a value in its buffer.
    int compiledSize;
    bool namedOrScalar;
    // Whether an implicit conversion to "string" must be offered, as asked with canConvertTo and
    // false. NamedObject and the rows derived from it say yes, while their base ScriptedObject
    // says no.
    bool toString;
    // Selects the checks made on a freshly constructed value: an unbound object reference, an
    // empty coroutine value, a service that is valid at once, or a message holding its own record.
    enum Kind { kObject, kRecord, kService, kMessage } kind;
};

// Two tests walk this table, one asking the types directly and one looking them up by name after
// registration. A row added here is covered by both, but neither test checks the order of the
// rows.
const TypeRow kTypeRows[] = {
    {&gTypeWorldScriptInterface, "WorldScript", "gWorld", &gTypePVariable, 4, false, false, TypeRow::kService},
    {&gTypeTObjectInterface, "TypedObject", nullptr, &gTypePVariable, 12, true, false, TypeRow::kObject},
    {&gTypeTScriptedObjectInterface, "ScriptedObject", nullptr, &gTypeTObjectInterface, 12, true, false,
     TypeRow::kObject},
    {&gTypeTNameTableInterface, "NameTable", "gNameTable", &gTypePVariable, 4, false, false, TypeRow::kService},
    {&gTypeNamedObjectInterface, "NamedObject", nullptr, &gTypeTScriptedObjectInterface, 12, true, true,
     TypeRow::kObject},
    {&gTypeValueFieldMgrInterface, "ValueFieldMgr", "gValueFieldMgr", &gTypePVariable, 4, false, false,
     TypeRow::kService},
    {&gTypeValueFieldInterface, "ValueField", nullptr, &gTypeTObjectInterface, 12, true, false, TypeRow::kObject},
    {&gTypeValueFieldNodeInterface, "ValueFieldNode", nullptr, &gTypeNamedObjectInterface, 12, true, true,
     TypeRow::kObject},
    {&gTypeWLevelInterface, "LevelInterface", nullptr, &gTypeTScriptedObjectInterface, 12, true, false,
     TypeRow::kObject},
    {&gTypeWorldObjectInterface, "WorldObject", nullptr, &gTypeNamedObjectInterface, 12, true, true, TypeRow::kObject},
    {&gTypeWCoRoutineInterface, "WCoRoutine", nullptr, &gTypePVariable, 8, false, true, TypeRow::kRecord},
    {&gTypeWorldMessageInterface, "WorldMessage", nullptr, &gTypePVariable, 12, false, false, TypeRow::kMessage},
    {&gTypeDamageMessageInterface, "DamageMessage", nullptr, &gTypeWorldMessageInterface, 12, false, false,
     TypeRow::kMessage},
};

// Each row is asked for its fixed answers first, and then a value of the type is built in a local
// buffer to check the state it starts in.
TEST(WorldTypes, EveryTypeAnswersItsNameGlobalBaseSizesAndConversions)
{
    // One buffer serves all rows in turn. The strictest standard alignment lets any of these value
    // classes be constructed in it.
    alignas(std::max_align_t) unsigned char memory[128];
    for (const TypeRow& row : kTypeRows) {
        SCOPED_TRACE(row.name);
        const ParserType* type = row.type;
        EXPECT_STREQ(type->getName(), row.name);
        // EXPECT_STREQ treats a null pointer and an empty string as different, so both sides map
        // null to "" and a type without a global may answer either way.
        EXPECT_STREQ(type->getGlobalName() ? type->getGlobalName() : "", row.global ? row.global : "");
        EXPECT_EQ(type->getBaseType(), row.base);
        EXPECT_EQ(type->getCompiledSize(), row.compiledSize);
        EXPECT_EQ(type->isNamedOrScalarType(), row.namedOrScalar);
        EXPECT_EQ(type->canConvertTo(&gTypePString, false), row.toString);
        // Of all rows just DamageMessage may convert to WorldMessage. WorldMessage asked about
        // itself answers false too, so canConvertTo reports conversions to another type and not
        // identity.
        EXPECT_EQ(type->canConvertTo(&gTypeWorldMessageInterface, false), type == &gTypeDamageMessageInterface);
        EXPECT_TRUE(type->isA(&gTypePVariable));
        // The member-access protocol at the root of every chain.
        const PMethodDescriptor* protocol = type->findMethod("bindVar");
        // A fatal check, because the next line dereferences the descriptor. It ends the whole
        // test, so the rows after a failing one are not examined.
        ASSERT_NE(protocol, nullptr);
        EXPECT_EQ(protocol->index, PMethodIndex::kBindVar);

        // Without memory there is nothing to construct in, and the answer must be null.
        EXPECT_EQ(type->construct(nullptr), nullptr);
        // This has to come before the construction: an instance larger than the 128 bytes would be
        // written past the end of the buffer.
        ASSERT_LE(type->getInstanceSize(), int(sizeof memory));
        PVariable* value = type->construct(memory);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getScriptType(), type);
        switch (row.kind) {
        case TypeRow::kObject: {
            // The checked cast yields null if the type built some other class, which the assertion
            // below reports before the binding is read.
            auto* binding = dynamic_cast<TObjectInterface*>(value);
            ASSERT_NE(binding, nullptr);
            EXPECT_EQ(binding->ref().object, nullptr);
            EXPECT_EQ(binding->ref().id, 0u);
            EXPECT_FALSE(value->isValid());
            EXPECT_FALSE(value->isTrue());
            break;
        }
        case TypeRow::kRecord:
            // The unchecked cast relies on the table: WCoRoutine is the one row of this kind. A
            // second record type would need its own case or a checked cast.
            EXPECT_EQ(static_cast<WCoRoutineInterface*>(value)->coroutine(), nullptr);
            EXPECT_FALSE(value->isValid());
            EXPECT_FALSE(value->isTrue());
            break;
        case TypeRow::kService:
            // Services have no object to be bound to, so a new value is usable straight away. Its
            // truth value is left open here.
            EXPECT_TRUE(value->isValid());
            break;
        case TypeRow::kMessage: {
            auto* message = dynamic_cast<WorldMessageInterface*>(value);
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(message->ownsRecord());
            ASSERT_NE(message->record(), nullptr);
            EXPECT_TRUE(value->isValid());
            // Validity and truth part ways here: the fresh message is valid because it has a
            // record, yet it reads as false.
            EXPECT_FALSE(value->isTrue());
            break;
        }
        }
        // Just the destructor is run, through the base class, since the memory is the local buffer
        // that the next row constructs into.
        value->~PVariable();  // an owned record goes with it (ASan)
    }
}

// Indices run on from base to derived type. A WorldObject finds getTypeName at 0x100 and getId at
// 0x105, and getName follows at 0x10d. Sibling branches reuse the same numbers: 0x10d is
// addLightFile on a LevelInterface, so an index means something only together with its type.
TEST(WorldTypes, MethodsAreFoundByExactNameAlongTheBaseChain)
{
    struct Case {
        const ParserType* type;
        const char* name;
        int index;  // -1: none
    } cases[] = {
        {&gTypeWorldObjectInterface, "getTypeName", 0x100},
        {&gTypeWorldObjectInterface, "getId", 0x105},
        {&gTypeWorldObjectInterface, "getParent", 0x10b},
        {&gTypeWorldObjectInterface, "getName", 0x10d},
        {&gTypeWorldObjectInterface, "getid", -1},
        {&gTypeWLevelInterface, "findDataObjectByName", 0x106},
        {&gTypeWLevelInterface, "addLightFile", 0x10d},
        {&gTypeWLevelInterface, "setGravity", 0x111},
        {&gTypeWLevelInterface, "setName", -1},
        {&gTypeValueFieldNodeInterface, "setPrimitive", 0x10e},
        {&gTypeValueFieldNodeInterface, "setXForm", 0x10f},
        {&gTypeValueFieldInterface, "calcValue", 0x106},
        {&gTypeValueFieldInterface, "getName", -1},
        {&gTypeValueFieldMgrInterface, "findField", 0x100},
        {&gTypeTNameTableInterface, "findObject", 0x100},
        {&gTypeTNameTableInterface, "dumpNames", 0x101},
        {&gTypeWCoRoutineInterface, "setName", 0x100},
        {&gTypeWCoRoutineInterface, "isValid", 0x104},  // its own, before the protocol's
        {&gTypeWCoRoutineInterface, "setCleanupFunction", 0x103},
        {&gTypeTObjectInterface, "isValid", PMethodIndex::kIsValid},
        {&gTypeTObjectInterface, "setName", -1},
        {&gTypeWorldMessageInterface, "getSender", 0x102},
        {&gTypeWorldMessageInterface, "setObject", 0x105},
        {&gTypeWorldMessageInterface, "getString", 0x106},
        {&gTypeWorldMessageInterface, "setFloat", 0x10b},
        {&gTypeWorldMessageInterface, "getid", -1},
        {&gTypeDamageMessageInterface, "getInt", 0x108},
        {&gTypeDamageMessageInterface, "getKnockbackSpeed", 0x111},
        {&gTypeDamageMessageInterface, "setKnockbackSpeed", 0x117},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type->getName()) + "." + c.name);
        const PMethodDescriptor* descriptor = c.type->findMethod(c.name);
        // The absent names cover three misses: wrong case ("getid"), a method of a sibling branch
        // ("setName" on LevelInterface), and one that a derived type adds ("setName" on
        // TypedObject).
        if (c.index < 0) {
            EXPECT_EQ(descriptor, nullptr);
            continue;
        }
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->index, c.index);
        EXPECT_EQ(descriptor->flags, 0u);
        // Name and index must lead to the very same descriptor, also when it is inherited from a
        // base type.
        EXPECT_EQ(c.type->findMethodByIndex(c.index), descriptor);
    }
    // Result types: an object result names its type, a search a "varptr", none "void".
    EXPECT_EQ(gTypeTObjectInterface.findMethod("getWorldObject")->resultType, &gTypeWorldObjectInterface);
    EXPECT_EQ(gTypeValueFieldMgrInterface.findMethod("findField")->resultType, &gTypeValueFieldInterface);
    EXPECT_EQ(gTypeTNameTableInterface.findMethod("findObject")->resultType, &gTypePVariablePointer);
    EXPECT_EQ(gTypeNamedObjectInterface.findMethod("setName")->resultType, &gTypeInvalid);
    // The argument list counts from zero, so this is the second argument of calcValue. It is
    // declared with the root type of all values.
    EXPECT_EQ(gTypeValueFieldInterface.findMethod("calcValue")->argTypes[1], &gTypePVariable);
}

// Registration is checked through the script's symbol table, by name, as the types themselves were
// already checked in the first test.
TEST(WorldTypes, TheWorldPackageRegistersEveryTypeAndTheServiceGlobals)
{
    WorldScript script;
    WorldPackage package;
    script.table().linkBuiltIns();
    package.registerScriptTypes(script.table());
    for (const TypeRow& row : kTypeRows) {
        // The cast gives null both when the name is unknown and when it belongs to a symbol that
        // is not a type, so one assertion covers both.
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(row.name));
        ASSERT_NE(symbol, nullptr) << row.name;
        EXPECT_EQ(symbol->type(), row.type);
        if (row.global) {
            PSymbol* global = script.table().find(row.global);
            ASSERT_NE(global, nullptr) << row.global;
            ASSERT_NE(global->getValue(), nullptr);
            // The global must hold a value of the row's own type: "gWorld", for example, has to
            // lead to a WorldScript value.
            EXPECT_EQ(global->getValue()->getScriptType(), row.type);
        }
    }
    // For these names nothing but their presence is checked, not what kind of symbol they are.
    for (const char* name : {"WorldRefSuper", "PropertyBook", "PropertySet"})
        EXPECT_NE(script.table().find(name), nullptr) << name;
}

class ObjectValues : public PoolTest {};

// Takes one value from bound to stale to unbound and copies it at the first two stages. Validity
// and truth are checked separately because they differ once the object is freed.
TEST_F(ObjectValues, BindingCopyingAndTruth)
{
    TDataObject* object = allocate<TDataObject>();
    ASSERT_NE(object, nullptr);
    TObjectInterface bound;
    bound.setObject(object);
    EXPECT_TRUE(bound.isValid());
    // The binding records the object's id next to its pointer, so both parts have to be right.
    EXPECT_EQ(bound.ref().id, object->getId());
    EXPECT_EQ(bound.getObject(), object);

    // Assignment binds to a valid value's object and unbinds from anything else.
    TObjectInterface fromValid;
    fromValid.copyFrom(bound);
    EXPECT_EQ(fromValid.getObject(), object);
    TObjectInterface unbound;
    fromValid.copyFrom(unbound);
    EXPECT_FALSE(fromValid.isTrue());
    // Bound again on purpose. Without this the value would already be empty, and the copy from an
    // integer below would prove nothing.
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
    // Starts out bound to a live object, so the copy from the stale value must actively clear both
    // pointer and id. An assignment that did nothing would fail here.
    fromStale.setObject(allocate<TDataObject>());
    fromStale.copyFrom(bound);
    EXPECT_FALSE(fromStale.isTrue());
    EXPECT_EQ(fromStale.ref().id, 0u);

    bound.setObject(nullptr);
    EXPECT_EQ(bound.ref().object, nullptr);
    EXPECT_EQ(bound.ref().id, 0u);
}

// Goes through the method indices as a script call would, and compares what the methods answer
// with the fields of the record behind the value.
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
    // Exact comparison is fine because 0.5 has an exact binary form, so no rounding takes place on
    // the way.
    EXPECT_EQ(message.record()->floatValue, 0.5f);
    EXPECT_STREQ(message.record()->text.c_str(), "wake");
    EXPECT_EQ(PVariable::invokeInt(&message, WorldMessageInterface::kGetId, context), 7);
    PFloat gotFloat;
    PString gotText;
    // Float and string results need a slot of their own type, which pvCallMethod fills; invokeInt
    // serves the integer getters.
    ASSERT_TRUE(pvCallMethod(&message, WorldMessageInterface::kGetFloat, context, &gotFloat, 0, nullptr));
    ASSERT_TRUE(pvCallMethod(&message, WorldMessageInterface::kGetString, context, &gotText, 0, nullptr));
    EXPECT_EQ(gotFloat.value, 0.5f);
    EXPECT_STREQ(gotText.text(), "wake");

    // An argument of another kind is not taken.
    pvInvoke(&message, WorldMessageInterface::kSetId, context, 1, &half);
    // The argument was the float 0.5. Had it been converted to an integer, the id would now be 0
    // instead of 7.
    EXPECT_EQ(message.record()->id, 7);

    // A wrapped record is the native one; the wrapper never frees it.
    WorldMessageData native;
    native.id = 3;
    {
        // The inner block ends the wrapper's life before the native record is read again. That
        // record is a local variable, so a wrapper that deleted it would corrupt memory.
        WorldMessageInterface wrapper(&native);
        EXPECT_EQ(PVariable::invokeInt(&wrapper, WorldMessageInterface::kGetId, context), 3);
        pvInvoke(&wrapper, WorldMessageInterface::kSetInt, context, 1, &nine);
    }
    EXPECT_EQ(native.intValue, 9);

    // An unbound value does nothing and leaves the result.
    WorldMessageInterface empty(nullptr);
    EXPECT_FALSE(empty.isValid());
    // The marker tells an untouched slot from one that was written. The getter on a fresh record
    // gives 0, so -5 can remain only if nothing was stored. The call itself still counts as
    // successful.
    PInt result(-5);
    ASSERT_TRUE(pvCallMethod(&empty, WorldMessageInterface::kGetId, context, &result, 0, nullptr));
    EXPECT_EQ(result.value, -5);
    EXPECT_FALSE(context.hasStack());
}

// Three cases of assignment: into a value that owns its record, into one that wraps a foreign
// record, and from a value that has none.
TEST(MessageValues, AssignmentCopiesIntoARecordOfItsOwn)
{
    WorldMessageData native;
    native.id = 11;
    native.text = "ping";
    WorldMessageInterface wrapper(&native);
    WorldMessageInterface owned;
    // Kept so that the check after the copy can tell overwriting in place from swapping in another
    // record.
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
    // Together with the check above this shows a third, separate record: the wrapper has let go of
    // the native one and does not share the source's, so later changes to either do not reach it.
    EXPECT_NE(wrapper.record(), other.record());
    EXPECT_EQ(wrapper.record()->id, 12);
    EXPECT_EQ(native.id, 11);

    // From an unbound message: unbound.
    WorldMessageInterface empty(nullptr);
    owned.copyFrom(empty);
    EXPECT_FALSE(owned.isValid());
    // Assigning an unbound value to itself must leave it unbound and not create a record.
    owned.copyFrom(owned);
    EXPECT_FALSE(owned.isValid());
}

TEST(MessageValues, DamageRecordsTakeTheirFieldsInOneCall)
{
    DamageMessageData damage;
    // A new damage record starts with a knockback speed of 5, while its amount starts at 0.
    EXPECT_EQ(damage.knockbackSpeed, 5.0f);
    EXPECT_EQ(damage.amount, 0.0f);
    // The arguments fill amount, damageType, hitDetail, position, direction, normal, reactionLevel
    // and knockbackSpeed, in that order. Direction and normal have their 1 on different axes, so
    // swapping the two would fail the checks below.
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
    // Deleted through a pointer to the base class, as a message value holds it. That is defined
    // behaviour only while WorldMessageData has a virtual destructor, so it must keep one.
    delete record;
}

TEST(WorldScriptGlobal, TheWorldScriptIsNamedAndReachable)
{
    // Holds only if no script is alive when this test begins, so a test in this program must not
    // leave a WorldScript behind.
    EXPECT_EQ(gWorldScript, nullptr);
    {
        WorldScript script;
        EXPECT_EQ(gWorldScript, &script);
        EXPECT_STREQ(script.name(), "<World>");
    }
    // The constructor sets the global pointer and the destructor clears it, so it does not dangle
    // after the script's scope ends.
    EXPECT_EQ(gWorldScript, nullptr);
}
