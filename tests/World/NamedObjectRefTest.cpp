// Named-object references: finding an object again by name, what an unresolved one
// answers, their texts, their types, and how they convert and bind.
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "World/NamedObjectRef.h"
#include "World/WorldNameTable.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldScript.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PUserRef.h"
#include "parser/PVMContext.h"
#include "parser/PVariablePointer.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/TempTree.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace worldtest {
namespace {

using testsupport::PVMAssembler;

// These tests check references that hold an object's name and find the object again through it,
// even after the first one was freed and another made under the same name. The fixture assembles a
// small script module, loads it through the file manager, and builds a property book whose
// templates give the test objects their names. Tests then create, rename and free objects and
// watch what a reference resolves to, both directly and from script functions. Setup order
// matters: interface types must be in the symbol table before the module that names them is
// loaded.
class TestDoor : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass TestDoor::sClass(int32_t(sizeof(TestDoor)), &constructTypedObject<TestDoor>, "TestDoor",
                                  "WorldObject");

// class Door : WorldObject { int hp; }
// class Sign : NamedObject { int hp; }
// WorldObject-ref gRef;
// int refValid () { int v = 7; v = gRef.isValid (); return v; }   // 7: nothing answered
// int localValid (WorldObject o) { WorldObject-ref r; bind r to o; return r.isValid (); }
PVMAssembler::Module referenceFunctions()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto named = a.nativeType("NamedObject", 12);
    const auto refType = a.referenceType(worldObject, {}, 24);
    // Looked up on the reference type and not on WorldObject, so the calls below go through the
    // reference and must cope with one that finds no object.
    const auto isValid = a.memberRef(refType, "isValid");
    const auto seven = a.intConstant(7);

    P::ClassDecl door;
    door.name = "Door";
    door.baseType = door.nativeBase = worldObject;
    door.data = {{"hp", intType, {}}};
    a.classType(door);
    P::ClassDecl sign;
    sign.name = "Sign";
    sign.baseType = sign.nativeBase = named;
    sign.data = {{"hp", intType, {}}};
    a.classType(sign);

    const auto ref = a.global("gRef", refType);
    const auto refValid = a.label();
    const auto localValid = a.label();
    a.function("refValid", refValid, P::signature(intType));
    a.function("localValid", localValid, P::signature(intType, {worldObject}));

    // The module's code starts with its initialiser, here an empty frame that returns at once; the
    // two functions are placed after it.
    a.enter(a.frame({})).ret();  // the initialiser
    const auto f = a.frame({intType});
    a.place(refValid).enter(f);
    // Stores 7 in v and drops what the assignment leaves on the stack. A call that wrote no result
    // would let the 7 through to the caller.
    a.local(f, 0).constant(seven).op(POperator::kAssign, 3).drop(1);
    const auto afterGlobal = a.label();
    // The slot for the result, v, goes first, then the address to continue at, a zero word and the
    // object the method is called on. After the call v holds the answer and is returned.
    a.local(f, 0).code(afterGlobal).word(0).global(ref).call(isValid).place(afterGlobal).returnValue();
    const auto g = a.frame({refType, intType});
    a.place(localValid).enter(g);
    // Binds the reference in local slot 0 to the object passed in; slot 1 receives the result of
    // isValid.
    a.argument(0).bind(g, 0).drop(1);
    const auto afterLocal = a.label();
    a.local(g, 1).code(afterLocal).word(0).local(g, 0).call(isValid).place(afterLocal).returnValue();
    return a.finish();
}

using BookWriter = testsupport::PropertyBookWriter;

std::vector<uint8_t> referenceBook()
{
    BookWriter writer;
    BookWriter::Set& level = writer.addSet("__PRDLevel__");
    level.addTemplate("Door", "door01");
    level.addTemplate("Door", "door02");
    level.addTemplate("Sign", "sign01");
    // The target is in capitals while the template is door01, so resolving it shows that case is
    // ignored. The integer entry is there to show that a property which is not a string sets no
    // name.
    writer.addSet("Refs").addString("target", "DOOR01").addInt("number", 3);
    return writer.build();
}

class NamedObjectRefTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        startFileManager();
        // The temporary directory has to be a search root before loadModule runs, because the
        // module written below is loaded by name through the file manager.
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        const PVMAssembler::Module module = referenceFunctions();
        tree.write("Refs.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        script.table().linkBuiltIns();
        for (ParserType* type : {static_cast<ParserType*>(&gTypeTObjectInterface),
                                 static_cast<ParserType*>(&gTypeTScriptedObjectInterface),
                                 static_cast<ParserType*>(&gTypeNamedObjectInterface),
                                 static_cast<ParserType*>(&gTypeWorldObjectInterface)})
            ASSERT_NE(script.table().addType(type), nullptr) << type->getName();
        ASSERT_NE(script.loadModule("refs"), nullptr) << (reports().empty() ? "" : reports().back());
        script.loadLevelClassInfo(nullptr);
        ASSERT_NE(script.worldObjectRefType(), nullptr);

        // The book is constructed inside these bytes, so image_ must stay alive and unmoved for as
        // long as book_ is in use. Declaring image_ before book_ also makes the book go first on
        // destruction.
        image_ = referenceBook();
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(image_.data(), uint32_t(image_.size()), tables));
        book_.reset(PropertyBook::constructInPlace(image_.data(), uint32_t(image_.size()), 0, tables));
        ASSERT_NE(book_, nullptr);
        book_->unlinkDynamic();
        installPropertyBookEntryReader();
    }
    void TearDown() override
    {
        gWorldNameTable.clear();
        // The pool is torn down before the book is dropped, because the objects in it were
        // initialised from the book's property sets. The modules are unloaded after that, and the
        // file manager stops last.
        PoolTest::TearDown();
        book_.reset();
        script.unloadModules();
        stopFileManager();
    }

    // The template name becomes the object's name, which is what references search for. Two calls
    // with the same name give two objects with different ids.
    TestDoor* makeDoor(const char* templateName)
    {
        TestDoor* door = allocate<TestDoor>();
        door->init(book_->findSet("__PRDLevel__")->getPropertySet(templateName));
        return door;
    }
    // A named object that is not a world object, for the cases where a WorldObject reference must
    // refuse its source.
    Tag* makeSign()
    {
        Tag* sign = allocate<Tag>();
        sign->init(book_->findSet("__PRDLevel__")->getPropertySet("sign01"));
        return sign;
    }
    // Gives the reference type for a target named in the symbol table, or null when the name is
    // unknown, is not a type, or no reference type can be had for it.
    NamedObjectRefType* refTypeOf(const char* target)
    {
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(target));
        PTypeSymbol* reference = symbol ? getNamedObjectRefType(&script.table(), symbol->type()) : nullptr;
        return reference ? static_cast<NamedObjectRefType*>(reference->type()) : nullptr;
    }
    // A reference of the target type in its own storage.
    struct Ref {
        // The type builds the reference in the buffer below, so the destructor has to be called by
        // hand. ref points into this same object, so a Ref must not be copied.
        explicit Ref(NamedObjectRefType* type) : ref(static_cast<NamedObjectRef*>(type->construct(memory))) {}
        ~Ref() { ref->~NamedObjectRef(); }
        NamedObjectRef* operator->() const { return ref; }
        NamedObjectRef& operator*() const { return *ref; }
        alignas(kPVariableAlign) unsigned char memory[sizeof(NamedObjectRef)];
        NamedObjectRef* ref;
    };
    std::string text(PVariable& value, int size = 256)
    {
        // Also checks that the length toString returns is the length of the text it really wrote,
        // for cut texts too.
        std::string buffer(size_t(size), '#');
        const int n = value.toString(buffer.data(), size);
        EXPECT_EQ(n, int(std::strlen(buffer.c_str())));
        return buffer.c_str();
    }
    PVariable* global(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        return symbol ? symbol->getValue() : nullptr;
    }
    const PropertyEntry* refsEntry(const char* name)
    {
        const PropertySet* refs = book_->findSet("Refs");
        return refs ? refs->getEntry(refs->findIndex(name)) : nullptr;
    }
    // The native object a resolved reference's value is bound to.
    static TypedObject* objectOf(const NamedObjectRef& ref)
    {
        // A reference that has not been resolved yet has a null value; the cast then gives null as
        // well, and so does this function.
        const auto* binding = dynamic_cast<const TObjectInterface*>(ref.value());
        return binding ? binding->getObject() : nullptr;
    }

    testsupport::TempTree tree;
    WorldScript script;

private:
    std::vector<uint8_t> image_;
    std::unique_ptr<PropertyBook> book_;
};

TEST_F(NamedObjectRefTest, AReferenceFindsANewObjectOfTheSameName)
{
    TestDoor* door = makeDoor("door01");
    Ref ref(script.worldObjectRefType());
    ref->setObject(door);
    EXPECT_STREQ(ref->name(), "door01");
    EXPECT_EQ(ref->id(), door->getId());
    EXPECT_EQ(ref->value(), nullptr) << "the value is found on first use";
    // Asking for validity is what resolves the reference: the value was null just above and is
    // bound to the door from here on.
    EXPECT_TRUE(ref->isValid());
    EXPECT_EQ(objectOf(*ref), door);
    EXPECT_TRUE(ref->value()->isOfType(&gTypeWorldObjectInterface));

    gTypedObjectPool.free(door);
    // A second door is alive before the new door01 is made, so the reference must pick by name and
    // not settle for whichever object it meets.
    TestDoor* other = makeDoor("door02");
    TestDoor* again = makeDoor("door01");
    EXPECT_TRUE(ref->isTrue());
    EXPECT_EQ(ref->object(), again);
    // The id has moved on to the new object's, so the reference was refreshed as a whole and not
    // just its object pointer.
    EXPECT_EQ(ref->id(), again->getId());
    EXPECT_EQ(objectOf(*ref), again);

    // The world script hands objects to handlers through the same references.
    alignas(kPVariableAlign) unsigned char memory[sizeof(NamedObjectRef)];
    auto* handed = dynamic_cast<NamedObjectRef*>(script.makeWorldObjectRef(memory, other));
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->type(), script.worldObjectRefType());
    EXPECT_TRUE(handed->isValid());
    EXPECT_EQ(objectOf(*handed), other);
    // makeWorldObjectRef builds in storage the caller owns, so ending the reference is the
    // caller's job too.
    handed->~NamedObjectRef();

    // Gone without a successor: unresolved, and every field but the name cleared.
    gTypedObjectPool.free(again);
    EXPECT_FALSE(ref->isValid());
    EXPECT_EQ(ref->object(), nullptr);
    EXPECT_EQ(ref->value(), nullptr);
    EXPECT_STREQ(ref->name(), "door01");
    gTypedObjectPool.free(other);
}

TEST_F(NamedObjectRefTest, AnUnresolvedReferenceCallsNothingAndKeepsTheStackBalanced)
{
    auto* gRef = dynamic_cast<NamedObjectRef*>(global("gRef"));
    ASSERT_NE(gRef, nullptr) << "a module's \"WorldObject-ref\" is a named-object reference";
    EXPECT_EQ(gRef->type(), script.worldObjectRefType());
    // The reference has no name yet. The answer is 0 and not the 7 stored beforehand, so isValid
    // does reply on an unresolved reference.
    EXPECT_EQ(script.callFunctionInt(script.findFunction("refValid"), 0), 0);

    // A name matching no object; then the object appears (the name is found ignoring case).
    gRef->setFromProperty(refsEntry("number"), script.context());
    EXPECT_EQ(gRef->name(), nullptr) << "only a string sets the name";
    gRef->setFromProperty(refsEntry("target"), script.context());
    EXPECT_STREQ(gRef->name(), "DOOR01");
    PVMContext& context = script.context();
    EXPECT_EQ(script.callFunctionInt(script.findFunction("refValid"), 0), 0);
    EXPECT_EQ(PVariable::invokeInt(gRef, PMethodIndex::kIsValid, context), 0);
    EXPECT_EQ(PVariable::invokeInt(gRef, NamedObjectInterface::kGetName, context), 0);
    ASSERT_TRUE(context.acquireStack());
    // Calling setName with no object behind the reference must still take its one argument off the
    // stack; a leftover would shift everything pushed later.
    const int top = context.top();
    PInt argument(1);
    PVariable* const arguments[] = {&argument};
    PVariable::invokeWithArgs(gRef, NamedObjectInterface::kSetName, context, 1, arguments);
    EXPECT_EQ(context.top(), top);

    TestDoor* door = makeDoor("door01");
    // Nobody touched gRef since its name was set. The lookup happens during the call, so an object
    // created later is found.
    EXPECT_EQ(script.callFunctionInt(script.findFunction("refValid"), 0), 1);
    EXPECT_EQ(gRef->object(), door);
    gTypedObjectPool.free(door);
    EXPECT_EQ(script.callFunctionInt(script.findFunction("refValid"), 0), 0);

    // A local bound to an object, as compiled code binds it.
    TestDoor* door2 = makeDoor("door02");
    WorldObjectInterface bound;
    bound.setObject(door2);
    EXPECT_EQ(script.callFunctionInt(script.findFunction("localValid"), 1, &bound), 1);
    // Binding to an interface that holds no object must give a reference that answers 0, not one
    // that looks valid.
    WorldObjectInterface unbound;
    EXPECT_EQ(script.callFunctionInt(script.findFunction("localValid"), 1, &unbound), 0);
    gTypedObjectPool.free(door2);
}

TEST_F(NamedObjectRefTest, TextsNameTheTargetTypeTheObjectAndItsId)
{
    Ref ref(script.worldObjectRefType());
    EXPECT_EQ(text(*ref), "Invalid ref to WorldObject.");
    TestDoor* door = makeDoor("door01");
    ref->setObject(door);
    char expected[160];
    // The id is printed in hexadecimal and the address as %p prints it, so the expected text is
    // made from the live object.
    std::snprintf(expected, sizeof expected, "Ref WorldObject object \"door01\", id %x at %p.", door->getId(),
                  static_cast<void*>(door));
    EXPECT_EQ(text(*ref), expected);
    // A size of 10 leaves room for nine characters and the terminator.
    EXPECT_EQ(text(*ref, 10), std::string(expected, 9));

    // An unnamed object shows "<Unnamed>"; once it is gone nothing brings the reference back.
    door->rename(nullptr);
    // Set again after the rename, so that the reference takes over the missing name in place of
    // door01.
    ref->setObject(door);
    EXPECT_EQ(ref->name(), nullptr);
    std::snprintf(expected, sizeof expected, "Ref WorldObject object \"<Unnamed>\", id %x at %p.", door->getId(),
                  static_cast<void*>(door));
    EXPECT_EQ(text(*ref), expected);
    gTypedObjectPool.free(door);
    TestDoor* other = makeDoor("door01");
    // Another unnamed object is alive here. Two missing names must not count as a match, or the
    // reference would resolve to a stranger.
    other->rename(nullptr);
    EXPECT_FALSE(ref->isValid());
    EXPECT_EQ(text(*ref), "Invalid ref to WorldObject.");
    gTypedObjectPool.free(other);
}

TEST_F(NamedObjectRefTest, OneReferenceTypePerTargetNamedInFull)
{
    PSymbolTable& table = script.table();
    PTypeSymbol* first = getNamedObjectRefType(&table, &gTypeWorldObjectInterface);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type(), script.worldObjectRefType());
    // The second request must give the very same symbol, since types are compared by address and
    // two types for one target would not match.
    EXPECT_EQ(getNamedObjectRefType(&table, &gTypeWorldObjectInterface), first);
    EXPECT_NE(first->flags() & PSymbol::kModuleMade, 0u);
    EXPECT_EQ(gTypeWorldObjectInterface.makeReferenceType(&table, nullptr), first);
    NamedObjectRefType* type = script.worldObjectRefType();
    EXPECT_EQ(type->getBaseType(), &gTypeNamedObjectRefSuper);
    EXPECT_STREQ(gTypeNamedObjectRefSuper.getName(), "WorldRefSuper");
    EXPECT_EQ(type->getCompiledSize(), 24);
    EXPECT_TRUE(type->isReferenceType());
    // Methods are looked up in the target type, so a script can call an object's methods on the
    // reference directly.
    EXPECT_EQ(type->findMethod("getName"), gTypeWorldObjectInterface.findMethod("getName"));
    EXPECT_EQ(type->getValueBaseType(), &gTypeNamedObjectInterface);

    // Resolving references order by their values; one that does not resolve goes below.
    TestDoor* door = makeDoor("door01");
    Ref a(type), b(type), none(type);
    a->setObject(door);
    // One reference is set by object and the other by name alone. Comparing has to resolve both
    // before it can find them equal.
    b->setName("door01");
    EXPECT_EQ(type->compare(&*a, &*b), 0);
    EXPECT_GT(type->compare(&*a, &*none), 0);
    EXPECT_LT(type->compare(&*none, &*b), 0);
    EXPECT_EQ(type->compare(&*none, &*none), 0);
    gTypedObjectPool.free(door);

    // A script class's reference type targets the class.
    NamedObjectRefType* doorRef = refTypeOf("Door");
    ASSERT_NE(doorRef, nullptr);
    EXPECT_STREQ(doorRef->getName(), "Door-ref");
    EXPECT_EQ(doorRef->target(), table.find("Door") ? static_cast<PTypeSymbol*>(table.find("Door"))->type() : nullptr);

    // Long target names are never cut: two that agree in their first 131 characters get
    // two types.
    const std::string stem(140, 'n');
    // The two names share 140 characters and differ in the last one. The strings must outlive the
    // types, which are given pointers to their text.
    const std::string nameA = stem + "A", nameB = stem + "B";
    TypeNamedObjectInterface longA{nameA.c_str(), &gTypeNamedObjectInterface, {}, 12};
    TypeNamedObjectInterface longB{nameB.c_str(), &gTypeNamedObjectInterface, {}, 12};
    PTypeSymbol* refA = getNamedObjectRefType(&table, &longA);
    PTypeSymbol* refB = getNamedObjectRefType(&table, &longB);
    ASSERT_NE(refA, nullptr);
    ASSERT_NE(refB, nullptr);
    EXPECT_NE(refA, refB);
    EXPECT_EQ(std::string(refA->type()->getName()), nameA + "-ref");
    // The table still holds types of these targets: they go before the targets do.
    table.remove(refA);
    table.remove(refB);
    // Removing a symbol from the table does not delete it; the test has to do that itself.
    delete refA;
    delete refB;

    // A user reference type of the name is no named-object reference: refused.
    ASSERT_NE(pvMakeReferenceType(&table, &gTypeTScriptedObjectInterface), nullptr);
    EXPECT_EQ(getNamedObjectRefType(&table, &gTypeTScriptedObjectInterface), nullptr);
    EXPECT_EQ(getNamedObjectRefType(nullptr, &gTypeWorldObjectInterface), nullptr);
    EXPECT_EQ(getNamedObjectRefType(&table, nullptr), nullptr);
}

TEST_F(NamedObjectRefTest, BindingTakesWhatTheSourceRefersTo)
{
    TestDoor* door = makeDoor("door01");
    Tag* sign = makeSign();
    WorldObjectInterface doorValue;
    doorValue.setObject(door);
    NamedObjectInterface signValue;
    signValue.setObject(sign);
    Ref other(script.worldObjectRefType());
    other->setObject(door);
    Ref doorRef(refTypeOf("Door"));
    doorRef->setObject(door);
    // Set from the integer entry, so it has neither name nor object and nothing can be bound from
    // it.
    Ref stale(script.worldObjectRefType());
    stale->setFromProperty(refsEntry("number"), script.context());
    PVariablePointer pointer(&doorValue);
    PVariablePointer nowhere;
    PInt number(3);

    // binds tells whether the reference should end up on door; in the other cases it must end up
    // empty, name included.
    struct Case {
        const char* what;
        PVariable* source;
        bool binds;
    };
    const Case cases[] = {
        {"an instance's binding", &doorValue, true},
        {"a value of another named type that does not cast", &signValue, false},
        {"another reference", &*other, true},
        {"a reference to a script class", &*doorRef, true},
        {"a varptr to a binding", &pointer, true},
        {"an empty varptr", &nowhere, false},
        {"an unrelated value", &number, false},
        {"a stale reference", &*stale, false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref ref(script.worldObjectRefType());
        // Without this name a failed binding could not be told from one that left the reference
        // alone. On success DOOR01 gives way to the object's own spelling, door01.
        ref->setFromProperty(refsEntry("target"), script.context());  // a name the cleared one loses
        ref->bindReference(c.source);
        if (c.binds) {
            EXPECT_EQ(ref->object(), door);
            EXPECT_EQ(ref->id(), door->getId());
            EXPECT_STREQ(ref->name(), "door01");
            EXPECT_EQ(objectOf(*ref), door);
        } else {
            EXPECT_EQ(ref->object(), nullptr);
            EXPECT_EQ(ref->name(), nullptr);
            EXPECT_FALSE(ref->isValid());
        }
    }

    // Binding or copying a reference from itself changes nothing.
    other->bindReference(&*other);
    other->copyFrom(*other);
    EXPECT_EQ(other->object(), door);

    // Copying from another target type binds; from the same type copies the fields.
    Ref signRef(refTypeOf("NamedObject"));
    // The sign resolves well behind its own NamedObject reference; copying it into a WorldObject
    // reference still leaves that one empty, since a sign is no world object.
    signRef->setObject(sign);
    Ref copy(script.worldObjectRefType());
    copy->copyFrom(*other);
    EXPECT_EQ(copy->object(), door);
    copy->copyFrom(*signRef);
    EXPECT_EQ(copy->object(), nullptr) << "a sign behind a WorldObject-ref";
    // A source that is neither a reference nor an object is accepted without failure and leaves
    // the reference empty.
    copy->copyFrom(number);
    EXPECT_EQ(copy->object(), nullptr);
    gTypedObjectPool.free(sign);
    gTypedObjectPool.free(door);
}

TEST_F(NamedObjectRefTest, ConvertingWritesTheObjectIntoTheDestination)
{
    TestDoor* door = makeDoor("door01");
    Ref ref(script.worldObjectRefType());
    ref->setObject(door);

    WorldObjectInterface asInstance;
    ref->convertTo(&gTypeWorldObjectInterface, asInstance);
    EXPECT_EQ(asInstance.getObject(), door);
    NamedObjectInterface asCast;
    // The destination is of a more general type than the target, so the door is cast on the way
    // and still arrives as the same object.
    ref->convertTo(&gTypeNamedObjectInterface, asCast);
    EXPECT_EQ(asCast.getObject(), door);
    EXPECT_TRUE(script.worldObjectRefType()->canConvertTo(&gTypeNamedObjectInterface, false));

    Ref asNamed(refTypeOf("NamedObject"));
    // Between references of different targets the name and object carry over, and the destination
    // resolves to a value of its own.
    ref->convertTo(asNamed->type(), *asNamed);
    EXPECT_EQ(asNamed->object(), door);
    EXPECT_STREQ(asNamed->name(), "door01");
    EXPECT_EQ(objectOf(*asNamed), door);
    Ref asDoor(refTypeOf("Door"));
    ref->convertTo(asDoor->type(), *asDoor);
    EXPECT_EQ(asDoor->object(), door);
    // For a script class the value is the door's script instance, where the references to native
    // types above hold a binding to the native object.
    EXPECT_EQ(asDoor->value(), door->getScriptInstance());

    PVariablePointer pointer;
    ref->convertTo(&gTypePVariablePointer, pointer);
    // The pointer receives the address of the reference's own value and not of a copy.
    EXPECT_EQ(pointer.target(), ref->value());
    EXPECT_TRUE(script.worldObjectRefType()->canConvertTo(&gTypePVariablePointer, false));

    // Unrelated types take nothing and are not offered.
    PInt number(5);
    ref->convertTo(&gTypePInt, number);
    // The destination keeps its 5: a conversion that does not apply must leave it alone, not reset
    // it.
    EXPECT_EQ(number.value, 5);
    EXPECT_FALSE(script.worldObjectRefType()->canConvertTo(&gTypePInt, true));
    // A user reference of a type the target casts to is offered.
    PTypeSymbol* userRef = pvMakeReferenceType(&script.table(), &gTypeTObjectInterface);
    ASSERT_NE(userRef, nullptr);
    EXPECT_TRUE(script.worldObjectRefType()->canConvertTo(userRef->type(), false));

    // Unresolved: a reference destination gets only the name; the others nothing.
    gTypedObjectPool.free(door);
    Ref fresh(refTypeOf("NamedObject"));
    // Passing on the name keeps the link: the new reference has no object now, but it holds what a
    // later lookup needs.
    ref->convertTo(fresh->type(), *fresh);
    EXPECT_STREQ(fresh->name(), "door01");
    EXPECT_EQ(fresh->object(), nullptr);
    WorldObjectInterface untouched;
    ref->convertTo(&gTypeWorldObjectInterface, untouched);
    EXPECT_EQ(untouched.getObject(), nullptr);
    // Casting has to resolve first, and with the door gone there is nothing to cast, so the answer
    // is null.
    EXPECT_EQ(ref->castTo(&gTypeNamedObjectInterface), nullptr);
}

} // namespace
} // namespace worldtest
