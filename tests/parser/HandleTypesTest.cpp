// "handle", "varptr" and "yield_result".

#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PHandle.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVariablePointer.h"
#include "parser/PYieldResult.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace valuetest;

namespace {

// These tests cover three script value types: a handle word, a pointer that reads members of the
// variable it points at, and a yield result made of two members. Most method calls go through a
// helper that takes the object, a method index, a result and the arguments. Results are often
// preset to this constant, so that a call that must store nothing can be told from one that stores
// 0. The small Lamp type is the pointer's target: its method table turns names into indexes, and
// its callMethod acts on those indexes.
constexpr int32_t kUntouched = 12345;

// A small binding for the pointer to point at: one int and one float accessor, and one
// ordinary method.
class Lamp;
class TypeLamp final : public TypePBinding<Lamp> {
public:
    using TypePBinding::TypePBinding;
};
// Declared ahead of its definition because the two need each other: getScriptType returns its
// address, while the method table it is built from uses Lamp's enumerators.
extern TypeLamp gTypeLamp;

class Lamp final : public PVariable {
public:
    // The indexes count up from kBindingBase and must agree between the method table and the
    // switch; the switch hands other indexes to the base class.
    enum Method { kLevel = PMethodIndex::kBindingBase, kBrightness, kSwitchOff };

    ParserType* getScriptType() const override { return &gTypeLamp; }
    void callMethod(int index, PVMContext& context) override
    {
        switch (index) {
        // An accessor has no call block to consume. It pushes the member itself, not a copy, so
        // what the caller then reads or assigns is the lamp's own value.
        case kLevel: context.push(&level); return;
        case kBrightness: context.push(&brightness); return;
        case kSwitchOff: {
            PVMCallBlock call(context);
            // Setting the level to 0 leaves a trace, so a test can tell whether this method was
            // run by mistake.
            level.value = 0;
            call.finish();
            return;
        }
        default: PVariable::callMethod(index, context); return;
        }
    }

    PInt level{3};
    PFloat brightness{0.75f};
};

// The accessor flag is what sets the first two apart from "switchOff", which has flags 0 and no
// result type.
constexpr PMethodEntry kLampMethods[] = {
    {"level", {Lamp::kLevel, PMethodDescriptor::kAccessor, &gTypePInt, nullptr, nullptr}},
    {"brightness", {Lamp::kBrightness, PMethodDescriptor::kAccessor, &gTypePFloat, nullptr, nullptr}},
    {"switchOff", {Lamp::kSwitchOff, 0, &gTypeInvalid, nullptr, nullptr}},
};
// constinit has the compiler reject the definition unless it is initialized statically, so the
// object does not depend on the order of dynamic initialization.
constinit TypeLamp gTypeLamp{"Lamp", &gTypePVariable, kLampMethods, 8};

} // namespace

TEST(Handle, MethodsConversionAndText)
{
    Calls calls;
    // The last word has all bits set, which is -1 when read as signed; that is why it compares
    // below 0x1234 further down.
    PHandle none, some(0x1234), same(0x1234), other(0xFFFFFFFF);
    PInt result(kUntouched);
    calls.run(none, PHandle::kIsValid, &result, {});
    EXPECT_EQ(result.value, 0);
    calls.run(some, PHandle::kIsValid, &result, {});
    EXPECT_EQ(result.value, 1);
    calls.run(some, PHandle::kIsEqual, &result, {&same});
    EXPECT_EQ(result.value, 1);
    calls.run(some, PHandle::kIsEqual, &result, {&other});
    EXPECT_EQ(result.value, 0);
    // The same number in an int is not a handle: the call stores nothing, rather than answering 0
    // for "not equal".
    PInt notHandle(0x1234);
    result.value = kUntouched;
    calls.run(some, PHandle::kIsEqual, &result, {&notHandle});
    EXPECT_EQ(result.value, kUntouched);

    PInt converted;
    ASSERT_TRUE(some.convertInto(converted));
    // 0x1234 is 4096 + 2 * 256 + 3 * 16 + 4 = 4660.
    EXPECT_EQ(converted.value, 4660);
    EXPECT_TRUE(gTypePHandle.canConvertTo(&gTypePInt, false));
    // An int type object other than gTypePInt is accepted as well, whereas float is refused even
    // when the flag is true.
    EXPECT_TRUE(gTypePHandle.canConvertTo(&scripttest::gIntType, false));
    EXPECT_FALSE(gTypePHandle.canConvertTo(&gTypePFloat, true));
    EXPECT_EQ(textOf(some), "0x1234");
    EXPECT_EQ(textOf(other), "0xffffffff");

    // Signed order of the words.
    EXPECT_EQ(gTypePHandle.compare(&other, &some), -1);
    EXPECT_EQ(gTypePHandle.compare(&some, &same), 0);
    EXPECT_TRUE(some.isTrue());
    EXPECT_FALSE(none.isTrue());
    none.copyFrom(some);
    EXPECT_EQ(none.handle, 0x1234u);
    EXPECT_TRUE(gTypePHandle.isNamedOrScalarType());
    EXPECT_EQ(gTypePHandle.getCompiledSize(), 8);
    EXPECT_EQ(gTypePHandle.findMethod("isEqual")->argTypes[0], &gTypePHandle);
}

TEST(VariablePointer, ThePointerItself)
{
    Calls calls;
    PVariablePointer null1, null2;
    PInt result(kUntouched);
    calls.run(null1, PVariablePointer::kIsValid, &result, {});
    EXPECT_EQ(result.value, 0);
    // Two null pointers count as equal, so the answer is 1 and not an untouched result.
    calls.run(null1, PVariablePointer::kIsEqual, &result, {&null2});
    EXPECT_EQ(result.value, 1);

    // Both lamps hold the same level and brightness, so the unequal answers below show that the
    // target's address is compared, not its contents.
    Lamp lamp, otherLamp;
    PVariablePointer pointer(&lamp), same(&lamp), other(&otherLamp);
    calls.run(pointer, PVariablePointer::kIsValid, &result, {});
    EXPECT_EQ(result.value, 1);
    calls.run(pointer, PVariablePointer::kIsEqual, &result, {&same});
    EXPECT_EQ(result.value, 1);
    calls.run(pointer, PVariablePointer::kIsEqual, &result, {&other});
    EXPECT_EQ(result.value, 0);
    calls.run(pointer, PVariablePointer::kIsEqual, &result, {&null1});
    EXPECT_EQ(result.value, 0);

    EXPECT_TRUE(pointer.isTrue());
    EXPECT_FALSE(null1.isTrue());
    // This comes after the checks on a null pointer, because from here on null1 points at the
    // lamp.
    null1.copyFrom(pointer);
    EXPECT_EQ(null1.target(), &lamp);
    EXPECT_EQ(gTypePVariablePointer.compare(&pointer, &same), 0);
    EXPECT_NE(gTypePVariablePointer.compare(&pointer, &other), 0);
    // Which lamp has the lower address is not known, so the test asks only that swapping the
    // operands flips the sign.
    EXPECT_EQ(gTypePVariablePointer.compare(&pointer, &other), -gTypePVariablePointer.compare(&other, &pointer));
    char expected[32];
    // The address can change from run to run, so the expected text is made from it. The cast gives
    // %lx the unsigned long it requires.
    std::snprintf(expected, sizeof expected, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&lamp)));
    EXPECT_EQ(textOf(pointer), expected);
}

TEST(VariablePointer, TheMemberAccessProtocolRunsOnTheTarget)
{
    Calls calls;
    Lamp lamp;
    PVariablePointer pointer(&lamp);
    PString name("brightness"), missing("missing");
    PInt index(kUntouched);
    // Member access takes two steps: a name is bound to an index first, and the get calls then
    // take that index instead of the name.
    calls.run(pointer, PVariablePointer::kBindVar, &index, {&name});
    EXPECT_EQ(index.value, Lamp::kBrightness);
    calls.run(pointer, PVariablePointer::kBindVar, &index, {&missing});
    EXPECT_EQ(index.value, Lamp::kBrightness);  // not found: untouched

    PInt levelIndex(Lamp::kLevel), brightnessIndex(Lamp::kBrightness), methodIndex(Lamp::kSwitchOff);
    PInt level(kUntouched);
    PFloat brightness(-1.0f);
    calls.run(pointer, PVariablePointer::kGetIntVar, &level, {&levelIndex});
    EXPECT_EQ(level.value, 3);
    calls.run(pointer, PVariablePointer::kGetFloatVar, &brightness, {&brightnessIndex});
    EXPECT_EQ(brightness.value, 0.75f);
    // An index that is no accessor reads nothing and calls nothing.
    calls.run(pointer, PVariablePointer::kGetIntVar, &level, {&methodIndex});
    EXPECT_EQ(level.value, 3);
    EXPECT_EQ(lamp.level.value, 3);

    // Without a target every protocol call leaves the result untouched.
    PVariablePointer null;
    level.value = kUntouched;
    // The loop hands an index even to kBindVar, which takes a name, so that method is tried again
    // with a string below.
    for (int method : {PVariablePointer::kBindVar, PVariablePointer::kGetIntVar, PVariablePointer::kGetFloatVar,
                       PVariablePointer::kGetStringVar})
        calls.run(null, method, &level, {&levelIndex});
    calls.run(null, PVariablePointer::kBindVar, &level, {&name});
    calls.run(null, 99, &level, {});
    EXPECT_EQ(level.value, kUntouched);

    // The pointer's own methods; the target's "isValid" is not asked.
    EXPECT_EQ(gTypePVariablePointer.findMethod("isValid")->index, PVariablePointer::kIsValid);
    EXPECT_EQ(gTypePVariablePointer.findMethod("switchOff"), nullptr);
    EXPECT_EQ(gTypePVariablePointer.findMethod("isEqual")->argTypes[0], &gTypePVariablePointer);
}

TEST(VariablePointer, ConvertsToAStableThirtyTwoBitId)
{
    Lamp a, b;
    PVariablePointer toA(&a), alsoToA(&a), toB(&b), null;
    // The id for null starts out nonzero, so finding 0 there proves that the conversion wrote it.
    PInt idA, idA2, idB, idNull(kUntouched);
    ASSERT_TRUE(toA.convertInto(idA));
    ASSERT_TRUE(alsoToA.convertInto(idA2));
    ASSERT_TRUE(toB.convertInto(idB));
    ASSERT_TRUE(null.convertInto(idNull));
    EXPECT_NE(idA.value, 0);
    EXPECT_EQ(idA.value, idA2.value);
    EXPECT_NE(idA.value, idB.value);
    EXPECT_EQ(idNull.value, 0);
    // The id is unsigned while the script int is signed, hence the cast before comparing the same
    // 32 bits.
    EXPECT_EQ(PVariablePointer::objectId(&a), static_cast<uint32_t>(idA.value));
    EXPECT_TRUE(gTypePVariablePointer.canConvertTo(&gTypePInt, false));
    EXPECT_FALSE(gTypePVariablePointer.canConvertTo(&gTypePString, true));
}

TEST(YieldResult, FreshValueAccessorsAndCopy)
{
    PYieldResult fresh;
    EXPECT_EQ(textOf(fresh), "waitTime: -1.000 returnCode: 0");
    EXPECT_FALSE(fresh.isTrue());
    EXPECT_STREQ(gTypePYieldResult.getName(), "yield_result");
    EXPECT_EQ(gTypePYieldResult.getCompiledSize(), 20);
    EXPECT_TRUE(gTypePYieldResult.isNamedOrScalarType());
    EXPECT_FALSE(gTypePYieldResult.canConvertTo(&gTypePString, true));
    EXPECT_FALSE(gTypePYieldResult.supportsOperator(3));

    // Raw storage with the size and alignment the type needs: construct builds the object in
    // place, so the test itself must end its life at the bottom.
    alignas(kPVariableAlign) unsigned char memory[sizeof(PYieldResult)];
    PVariable* made = gTypePYieldResult.construct(memory);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(textOf(*made), "waitTime: -1.000 returnCode: 0");

    // The accessors push their member, which is read and assigned in place.
    const PMethodDescriptor* wait = gTypePYieldResult.findMethod("waitTime");
    const PMethodDescriptor* code = gTypePYieldResult.findMethod("returnCode");
    ASSERT_TRUE(wait && code);
    EXPECT_TRUE(wait->isAccessor());
    EXPECT_TRUE(code->isAccessor());
    EXPECT_EQ(wait->resultType, &gTypePFloat);
    PVMContext context;
    PInt guard;
    // With the guard in slot 0 the pushed member lands in slot 1, and popping it does not empty
    // the stack.
    context.push(&guard);
    made->callMethod(wait->index, context);
    ASSERT_EQ(context.top(), 1);
    PVariable* member = context.pop();
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->getScriptType(), &gTypePFloat);
    *member->floatValue() = 2.5f;
    // The value is written through the popped pointer and shows up in the object's text, which
    // proves that the member was pushed and not a copy.
    made->callMethod(code->index, context);
    *context.pop()->intValue() = 3;
    EXPECT_EQ(textOf(*made), "waitTime: 2.500 returnCode: 3");

    // A call that is no accessor only pops its call block.
    Calls calls;
    PInt untouched(kUntouched);
    calls.run(*made, 7, &untouched, {});
    EXPECT_EQ(untouched.value, kUntouched);

    fresh.copyFrom(*made);
    EXPECT_EQ(fresh.waitTime.value, 2.5f);
    EXPECT_EQ(fresh.returnCode.value, 3);
    EXPECT_EQ(gTypePYieldResult.compare(&fresh, made), 0);
    // The wait times are equal at 2.5, so the return codes, 4 against 3, decide the order.
    fresh.returnCode.value = 4;
    EXPECT_GT(gTypePYieldResult.compare(&fresh, made), 0);
    PInt notYield(9);
    // Copying from another type is ignored: the code stays 4 and does not become 9.
    fresh.copyFrom(notYield);
    EXPECT_EQ(fresh.returnCode.value, 4);
    // The object lives in a local array, so the destructor is called by hand and there is nothing
    // to free.
    made->~PVariable();
}
