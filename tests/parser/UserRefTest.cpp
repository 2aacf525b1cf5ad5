// Script references: binding, calls through them, conversions and compare.

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserArray.h"
#include "parser/PUserRef.h"
#include "parser/PVariablePointer.h"
#include "parser/PYieldResult.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace valuetest;

namespace {

// Exercises references, script values that point at another value of a given type and pass calls,
// conversions and comparisons on to it. A test makes the reference type through the table,
// constructs an unbound reference in the fixture's storage, binds it and then checks the effect on
// the reference, the target and the result variable. Binding settles the target at once, looking
// through other references and pointers and refusing cycles, and the later operations rely on
// that. The constant marks a result that has not been written.
constexpr int32_t kUntouched = 12345;

class References : public ::testing::Test {
protected:
    void SetUp() override { table.linkBuiltIns(); }
    // By now the locals of the test body, which many references still point at, are gone. A
    // reference does not own its target, and its destructor must not touch it.
    void TearDown() override
    {
        for (PVariable* value : made)
            value->~PVariable();
    }

    // Gives null when no reference type could be made; make() uses the type without a check.
    PUserRefType* refType(ParserType* type)
    {
        PTypeSymbol* symbol = type->makeReferenceType(&table, nullptr);
        return symbol ? dynamic_cast<PUserRefType*>(symbol->type()) : nullptr;
    }

    // An unbound reference of that type, destroyed with the fixture.
    PUserRefVariable& make(PUserRefType* type)
    {
        // The bytes sit behind a pointer so that they stay in place when the vector grows, as the
        // constructed reference must not move.
        storage.push_back(std::make_unique<Storage>());
        auto* reference = static_cast<PUserRefVariable*>(type->construct(storage.back()->bytes));
        made.push_back(reference);
        return *reference;
    }

    // Sized for a reference only. An array needs its own memory, as in the last test.
    struct Storage {
        alignas(kPVariableAlign) unsigned char bytes[sizeof(PUserRefVariable)];
    };

    PSymbolTable table;
    Calls calls;
    std::vector<std::unique_ptr<Storage>> storage;
    std::vector<PVariable*> made;
};

} // namespace

TEST_F(References, TypesAreMadeOncePerTable)
{
    PTypeSymbol* symbol = gTypePFloat.makeReferenceType(&table, nullptr);
    ASSERT_NE(symbol, nullptr);
    EXPECT_STREQ(symbol->type()->getName(), "float-ref");
    EXPECT_TRUE(symbol->hasFlags(PSymbol::kModuleMade));
    EXPECT_EQ(gTypePFloat.makeReferenceType(&table, nullptr), symbol);
    // The second argument, when given, replaces the type asked, so this request made on int yields
    // the float reference.
    EXPECT_EQ(gTypePInt.makeReferenceType(&table, &gTypePFloat), symbol);

    PUserRefType* type = refType(&gTypePFloat);
    EXPECT_EQ(type->referencedType(), &gTypePFloat);
    EXPECT_TRUE(type->isReferenceType());
    // A reference type descends from the common reference type and not from float, so isA()
    // rejects float. getValueBaseType() is the one that looks through to the target's type.
    EXPECT_EQ(type->getBaseType(), &gTypePUserRefSuper);
    EXPECT_TRUE(type->isA(&gTypePUserRefSuper));
    EXPECT_FALSE(type->isA(&gTypePFloat));
    EXPECT_EQ(type->getValueBaseType(), gTypePFloat.getBaseType());
    EXPECT_EQ(type->getCompiledSize(), 32);
    EXPECT_EQ(type->getInstanceSize(), static_cast<int>(sizeof(PUserRefVariable)));
    // A reference offers its target's methods with the same indices.
    EXPECT_EQ(type->findMethod("clamp"), gTypePFloat.findMethod("clamp"));
    EXPECT_EQ(type->findMethodByIndex(PFloat::kSqrt), gTypePFloat.findMethod("sqrt"));

    // The flag allows explicit conversions. Float and string are reached without it, int only with
    // it, and a yield result not even then.
    EXPECT_TRUE(type->canConvertTo(&gTypePFloat, false));
    EXPECT_TRUE(type->canConvertTo(&gTypePString, false));
    EXPECT_FALSE(type->canConvertTo(&gTypePInt, false));
    EXPECT_TRUE(type->canConvertTo(&gTypePInt, true));
    EXPECT_TRUE(type->canConvertTo(&gTypePVariablePointer, false));
    EXPECT_FALSE(type->canConvertTo(&gTypePYieldResult, true));

    EXPECT_STREQ(gTypePUserRefSuper.getName(), "UserRefSuper");
    EXPECT_EQ(gTypePUserRefSuper.findMethod("isValid"), gTypePVariable.findMethod("isValid"));
    EXPECT_EQ(gTypePUserRefSuper.getCompiledSize(), 4);
    PTypeSymbol* nested = type->makeReferenceType(&table, nullptr);
    ASSERT_NE(nested, nullptr);
    EXPECT_STREQ(nested->type()->getName(), "float-ref-ref");
}

TEST_F(References, UnboundReferences)
{
    PUserRefVariable& ref = make(refType(&gTypePFloat));
    EXPECT_EQ(ref.target(), nullptr);
    // The text is compared letter by letter, so the spelling here has to match the one printed.
    EXPECT_EQ(textOf(ref), "Ref: Unitialized");
    EXPECT_FALSE(ref.isTrue());
    PInt valid(kUntouched);
    calls.run(ref, PMethodIndex::kIsValid, &valid, {});
    EXPECT_EQ(valid.value, 0);
    // The -1 must survive the calls below: with no target there is nothing to call, so neither a
    // known index nor the unknown 999 writes a result.
    PFloat result(-1.0f);
    calls.run(ref, PFloat::kAbs, &result, {});
    calls.run(ref, 999, &result, {});
    calls.context.push(nullptr);  // a call block of no arguments, then the direct form
    calls.context.pushCode(nullptr);
    calls.context.pushWord(0);
    ref.callMethodDirect(PFloat::kSqrt, calls.context);
    EXPECT_EQ(calls.context.top(), 1);
    // Empties the stack again, because the accessor check further down expects to find exactly one
    // entry.
    calls.context.popTo(0);
    EXPECT_EQ(result.value, -1.0f);
    EXPECT_EQ(ref.castTo(&gTypePFloat), nullptr);

    // An accessor through an unbound reference pushes null in place of its member.
    PUserRefVariable& yieldRef = make(refType(&gTypePYieldResult));
    yieldRef.callMethod(PYieldResult::kWaitTime, calls.context);
    ASSERT_EQ(calls.context.top(), 1);
    EXPECT_EQ(calls.context.pop(), nullptr);

    scripttest::CaptureAdapter adapter;
    ref.dump(adapter);
    // Without a target the dump ends after the header line; a bound reference adds the target's
    // own dump.
    EXPECT_EQ(adapter.output, "float-ref (PUserRefVariable with base type float.)\n");
}

TEST_F(References, BindingAndCallingThrough)
{
    PUserRefVariable& ref = make(refType(&gTypePFloat));
    PFloat x(-2.0f), result(0.0f);
    ref.bindReference(&x);
    EXPECT_EQ(ref.target(), &x);
    // Abs writes 2 to the result and leaves x at -2. The clamp that follows has no result and
    // changes x itself, from -2 to 0.
    calls.run(ref, PFloat::kAbs, &result, {});
    EXPECT_EQ(result.value, 2.0f);
    PFloat low(0.0f), high(1.0f);
    calls.run(ref, PFloat::kClamp, nullptr, {&low, &high});
    EXPECT_EQ(x.value, 0.0f);  // the target itself changed
    EXPECT_EQ(ref.castTo(&gTypePFloat), &x);
    EXPECT_EQ(textOf(ref), "Ref: 0.000000");
    // Eight places hold seven characters and the terminating zero.
    EXPECT_EQ(textOf(ref, 8), "Ref: 0.");

    scripttest::CaptureAdapter adapter;
    ref.dump(adapter);
    EXPECT_EQ(adapter.output, "float-ref (PUserRefVariable with base type float.)\nfloat value 0.000000");

    // Through another reference: that reference's target; the other stays as it is.
    PUserRefVariable& other = make(refType(&gTypePFloat));
    PFloat y(5.0f);
    other.bindReference(&y);
    // The target is taken over at this moment: ref points at y directly and not at the other
    // reference.
    ref.bindReference(&other);
    EXPECT_EQ(ref.target(), &y);
    EXPECT_EQ(other.target(), &y);
    PUserRefVariable& unbound = make(refType(&gTypePFloat));
    // A bind that finds no target clears the old one, so ref does not keep y.
    ref.bindReference(&unbound);
    EXPECT_EQ(ref.target(), nullptr);

    // Through a varptr: the object it points at, when it has the referenced type.
    PVariablePointer pointer(&y), wrongPointer(&result), nullPointer;
    ref.bindReference(&pointer);
    EXPECT_EQ(ref.target(), &y);
    PInt number(3);
    // Moves the pointer from a float to an int, so that the type check has something to refuse.
    wrongPointer.setTarget(&number);
    ref.bindReference(&wrongPointer);
    EXPECT_EQ(ref.target(), nullptr);
    ref.bindReference(&y);
    ref.bindReference(&nullPointer);
    EXPECT_EQ(ref.target(), nullptr);

    // Anything else unbinds.
    ref.bindReference(&y);
    ref.bindReference(&number);
    EXPECT_EQ(ref.target(), nullptr);
    ref.bindReference(&y);
    ref.bindReference(nullptr);
    EXPECT_EQ(ref.target(), nullptr);

    // Copy takes the other's type and target.
    PUserRefVariable& anyRef = make(refType(&gTypePInt));
    // Unlike binding, a copy also replaces the script type: the int reference becomes a float
    // reference, which is why it can hold y.
    anyRef.copyFrom(other);
    EXPECT_EQ(anyRef.target(), &y);
    EXPECT_EQ(anyRef.getScriptType(), other.getScriptType());
    // Copying from a value that is no reference changes nothing, whereas binding to the same int
    // would unbind.
    anyRef.copyFrom(number);
    EXPECT_EQ(anyRef.target(), &y);
}

TEST_F(References, Conversions)
{
    PUserRefVariable& ref = make(refType(&gTypePFloat));
    PFloat x(2.0f);
    ref.bindReference(&x);

    PFloat copy(0.0f);
    ASSERT_TRUE(ref.convertInto(copy));
    EXPECT_EQ(copy.value, 2.0f);
    PString text;
    // The text is the target's own conversion, "2.0", without the "Ref: " that toString puts in
    // front.
    ASSERT_TRUE(ref.convertInto(text));
    EXPECT_STREQ(text.text(), "2.0");
    PInt number(kUntouched);
    ASSERT_TRUE(ref.convertInto(number));  // explicit: the float converts
    EXPECT_EQ(number.value, 2);
    PVariablePointer pointer;
    ASSERT_TRUE(ref.convertInto(pointer));
    EXPECT_EQ(pointer.target(), &x);

    PUserRefVariable& other = make(refType(&gTypePFloat));
    ASSERT_TRUE(ref.convertInto(other));  // same type: a copy
    EXPECT_EQ(other.target(), &x);
    PUserRefVariable& intRef = make(refType(&gTypePInt));
    ref.convertTo(intRef.getScriptType(), intRef);  // the convert instruction, reference to reference
    // The target is tested against the type the destination refers to, and a mismatch leaves the
    // destination unbound.
    EXPECT_EQ(intRef.target(), nullptr);  // a float is no int
    PUserRefVariable& third = make(refType(&gTypePFloat));
    ref.convertTo(third.getScriptType(), third);
    EXPECT_EQ(third.target(), &x);

    // Unbound, the value conversions leave the destination as it was.
    PUserRefVariable& unbound = make(refType(&gTypePFloat));
    copy.value = 7.0f;
    unbound.convertTo(&gTypePFloat, copy);
    unbound.convertTo(&gTypePString, text);
    EXPECT_EQ(copy.value, 7.0f);
    EXPECT_STREQ(text.text(), "2.0");
    // The pointer conversion differs from the value conversions above: it does write, and replaces
    // the earlier &x with null.
    unbound.convertTo(&gTypePVariablePointer, pointer);
    EXPECT_EQ(pointer.target(), nullptr);
}

TEST_F(References, Compare)
{
    PUserRefType* type = refType(&gTypePFloat);
    PUserRefVariable& a = make(type);
    PUserRefVariable& b = make(type);
    EXPECT_EQ(type->compare(&a, &b), 0);  // both unbound
    PFloat one(1.0f), two(2.0f);
    b.bindReference(&one);
    EXPECT_LT(type->compare(&a, &b), 0);  // unbound below bound
    EXPECT_GT(type->compare(&b, &a), 0);
    a.bindReference(&two);
    // Both are bound now, so the values 2 and 1 are compared and not the addresses.
    EXPECT_GT(type->compare(&a, &b), 0);  // by the targets
    b.bindReference(&two);
    EXPECT_EQ(type->compare(&a, &b), 0);
}

TEST_F(References, ReferencesNeverGoRound)
{
    // A reference to "variable" could be bound to itself or to a reference bound to it.
    PUserRefType* type = refType(&gTypePVariable);
    PUserRefVariable& a = make(type);
    PUserRefVariable& b = make(type);
    a.bindReference(&a);
    EXPECT_EQ(a.target(), nullptr);
    a.bindReference(&b);
    // Every value fits "variable", even a reference, so a keeps b itself as its target and not
    // what b points at. This is what makes a cycle possible.
    EXPECT_EQ(a.target(), &b);
    b.bindReference(&a);
    // Binding b to a would close the circle a, b, a, so b is left unbound. Otherwise text output
    // and calls that follow the targets would not end.
    EXPECT_EQ(b.target(), nullptr);
    b.copyFrom(a);  // b would refer to itself
    EXPECT_EQ(b.target(), nullptr);
    // Each link of the chain adds its own "Ref: ", first a and then the unbound b.
    EXPECT_EQ(textOf(a), "Ref: Ref: Unitialized");
    PInt valid(kUntouched);
    calls.run(a, PMethodIndex::kIsValid, &valid, {});
    EXPECT_EQ(valid.value, 0);
}

TEST_F(References, ArraysOfReferences)
{
    PUserRefType* type = refType(&gTypePInt);
    PTypeSymbol* arraySymbol = type->makeArrayType(&table, 2, nullptr);
    ASSERT_NE(arraySymbol, nullptr);
    EXPECT_STREQ(arraySymbol->type()->getName(), "int-ref[]2");
    alignas(kPVariableAlign) unsigned char memory[sizeof(PUserArrayVariable)];
    // Built outside the fixture's list, so TearDown knows nothing of it and the test has to
    // destroy it.
    auto* array = static_cast<PUserArrayVariable*>(arraySymbol->type()->construct(memory));
    PInt x(4);
    array->element(1)->bindReference(&x);
    // An unbound reference "converts" without writing: an empty text.
    EXPECT_EQ(textOf(*array), "\"\",4");
    // Destroys the elements while memory and x are both still in scope.
    array->~PUserArrayVariable();
}
