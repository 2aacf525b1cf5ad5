// The binding protocol, with the worked example every subsystem copies: a native class X
// exposed by XInterface (script type "X", global "gX"), and a derived native class
// exposed by XJunction two levels below TypePVariable.

#include "parser/PBinding.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace scripttest;

namespace {

// The native classes.
struct X {
    int32_t level = 0;
    std::string label;
};
struct XSpecial : X {
    int32_t charge = 0;
};

// The binding classes and their type objects need each other: TypePBinding takes the class as its
// argument, and getScriptType returns the address of the type object. Hence the classes are
// declared first and the type objects are extern until their method tables exist.
class XInterface;
class XJunction;
class TypeXInterface final : public TypePBinding<XInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeXJunction final : public TypePBinding<XJunction> {
public:
    using TypePBinding::TypePBinding;
};
extern TypeXInterface gTypeXInterface;
extern TypeXJunction gTypeXJunction;

// The binding of X: methods from 0x100, and one member accessor.
class XInterface : public PVariable {
public:
    // Numbers run on from kBindingBase: kGetLevel is 0x100, kCharge 0x103 and kMethodEnd 0x104,
    // the first index free for a derived binding. The protocol methods of PVariable lie below the
    // base, so the two ranges must not meet.
    enum Method { kGetLevel = PMethodIndex::kBindingBase, kSetLevel, kSetLabel, kCharge, kMethodEnd };

    // The pointer is borrowed: nothing here deletes it, so the native object must outlive the
    // binding or be replaced through bind. Null means unbound, which isValid reports and which
    // every method has to check.
    explicit XInterface(X* x = nullptr) : x_(x) {}
    void bind(X* x) { x_ = x; }

    ParserType* getScriptType() const override { return &gTypeXInterface; }
    bool isValid() const override { return x_ != nullptr; }
    // Handles its own indexes and hands the rest to PVariable. Whichever class handles a call must
    // also end its block, even when it has nothing to write, or the interpreter would find the
    // stack out of step.
    void callMethod(int index, PVMContext& context) override
    {
        // Tested before the call block is made, because the caller of an accessor pushes no block
        // and there would be nothing to finish.
        if (index == kCharge) {  // accessor: no call block, push the member
            context.push(&charge_);
            return;
        }
        PVMCallBlock call(context);
        switch (index) {
        case kGetLevel:
            // An unbound object writes no result, so the caller's value stays as it was, yet the
            // call is still finished below.
            if (x_)
                call.setResultInt(x_->level);
            break;
        case kSetLevel:
            // argInt gives null when the argument is not an int, so a float passed to setLevel
            // changes nothing.
            if (const int32_t* level = call.argInt(0); level && x_)
                x_->level = *level;
            break;
        case kSetLabel:
            if (const char* label = call.argText(0); label && x_)
                x_->label = label;
            break;
        default:
            // PVariable ends the call itself, so this path returns without finish; taking the
            // block off twice would remove entries of the caller.
            PVariable::callMethod(index, context);
            return;
        }
        call.finish();
    }

    // callMethod pushes the address of this member, not a copy, so whoever pops it reads and
    // writes the binding itself.
    Int charge_;

protected:
    X* x_;
};

// The binding of XSpecial continues the numbering after XInterface's last index.
class XJunction final : public XInterface {
public:
    // kDescribe is 0x104, and this kMethodEnd, 0x105, hides the inherited one. Starting lower
    // would take an index that XInterface already answers, and its method could no longer be
    // reached through this class.
    enum Method { kDescribe = XInterface::kMethodEnd, kMethodEnd };

    ParserType* getScriptType() const override { return &gTypeXJunction; }
    void callMethod(int index, PVMContext& context) override
    {
        // Passed on before a call block is made here, so that XInterface can treat accessors and
        // methods differently on an untouched stack.
        if (index != kDescribe) {
            XInterface::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        // Joins label and level, as in "lamp@12". The temporary string lives to the end of the
        // statement, long enough for setResultText to read its text.
        if (x_)
            call.setResultText((x_->label + "@" + std::to_string(x_->level)).c_str());
        call.finish();
    }
};

// Argument lists end with gTypeInvalid, so this one describes a single int argument.
ParserType* const kIntArgument[] = {&gIntType, &gTypeInvalid};
ParserType* const kTextArgument[] = {&gTextType, &gTypeInvalid};
const uint8_t kOneArgument[] = {1, 0};

// Each entry ties a script name to the index that callMethod switches on, so table and enum must
// change together. gTypeInvalid as the result type stands for no result, and a method without
// arguments has a null list.
constexpr PMethodEntry kXMethods[] = {
    {"getLevel", {XInterface::kGetLevel, 0, &gIntType, nullptr, nullptr}},
    {"setLevel", {XInterface::kSetLevel, 0, &gTypeInvalid, kIntArgument, kOneArgument}},
    {"setLabel", {XInterface::kSetLabel, 0, &gTypeInvalid, kTextArgument, kOneArgument}},
    {"charge", {XInterface::kCharge, PMethodDescriptor::kAccessor, &gIntType, nullptr, nullptr}},
};
// Holds only what this level adds; lookups find getLevel and the others by going on to the base
// type.
constexpr PMethodEntry kXJunctionMethods[] = {
    {"describe", {XJunction::kDescribe, 0, &gTextType, nullptr, nullptr}},
};

constexpr const char* kXGlobal = "gX";
// constinit makes the compiler reject any initialisation at run time, so the type objects are
// ready before dynamic initialisers of other files could use them.
constinit TypeXInterface gTypeXInterface{"X", &gTypePVariable, kXMethods, 8, kXGlobal};
// Inherits the global name unchanged: no second global.
constinit TypeXJunction gTypeXJunction{"XJunction", &gTypeXInterface, kXJunctionMethods, 8, kXGlobal};

class Binding : public ::testing::Test {
protected:
    // The guard takes slot 0, so the result slot of the first call is slot 1, and popTo(base())
    // leaves just the guard again.
    void SetUp() override { context.push(&guard); }
    // The slot below every call block, to see where calls leave the top.
    int base() const { return 0; }

    PVMContext context;
    Int guard{-99};
};

} // namespace

TEST_F(Binding, TwoLevelsDownStillAnswerTheProtocol)
{
    for (const char* name : {"bindVar", "getIntVar", "getFloatVar", "getStringVar", "isValid"}) {
        const PMethodDescriptor* method = gTypeXJunction.findMethod(name);
        ASSERT_NE(method, nullptr) << name;
        // Compares addresses: the derived type must find the very descriptor of the root, not an
        // equal one of its own.
        EXPECT_EQ(method, gTypePVariable.findMethod(name));
    }
    EXPECT_EQ(gTypeXJunction.findMethod("isValid")->index, PMethodIndex::kIsValid);
    EXPECT_EQ(gTypeXJunction.findMethod("getLevel")->index, 0x100);
    EXPECT_EQ(gTypeXJunction.findMethod("describe")->index, 0x104);
    EXPECT_EQ(gTypeXJunction.findMethod("Describe"), nullptr);  // exact names only
    EXPECT_EQ(gTypeXInterface.findMethod("describe"), nullptr);
    EXPECT_EQ(gTypeXJunction.findMethod(nullptr), nullptr);

    X x;
    XJunction junction;
    Int valid(-1);
    // The object is still unbound, so the result changes from -1 to 0, which also shows that it
    // was written at all.
    call(junction, PMethodIndex::kIsValid, context, &valid, {});
    EXPECT_EQ(valid.value, 0);
    EXPECT_EQ(context.top(), 1);  // the result slot
    context.popTo(base());
    junction.bind(&x);
    call(junction, PMethodIndex::kIsValid, context, &valid, {});
    EXPECT_EQ(valid.value, 1);
    context.popTo(base());

    Text name("describe");
    Int index(-1);
    // bindVar turns a name into an index, here 0x104, which a caller can then use for calls or for
    // getIntVar.
    call(junction, PMethodIndex::kBindVar, context, &index, {&name});
    EXPECT_EQ(index.value, XJunction::kDescribe);
    context.popTo(base());
    Text missing("nothing");
    call(junction, PMethodIndex::kBindVar, context, &index, {&missing});
    EXPECT_EQ(index.value, XJunction::kDescribe);  // a name not found leaves the result untouched
    EXPECT_EQ(context.top(), 1);
}

TEST_F(Binding, MethodsReadArgumentsAndWriteResults)
{
    X x;
    XJunction junction;
    junction.bind(&x);
    Int level(12);
    Text label("lamp");
    // A null result is allowed and still takes a slot, which is why two calls in a row leave the
    // top at 2.
    call(junction, XInterface::kSetLevel, context, nullptr, {&level});
    call(junction, XInterface::kSetLabel, context, nullptr, {&label});
    EXPECT_EQ(x.level, 12);
    EXPECT_EQ(x.label, "lamp");
    EXPECT_EQ(context.top(), 2);  // each call left its (null) result slot on top
    context.popTo(base());

    Text described;
    // Both earlier calls meet here: the label and the level they stored in the native object come
    // back joined.
    call(junction, XJunction::kDescribe, context, &described, {});
    EXPECT_EQ(described.str(), "lamp@12");
    context.popTo(base());

    // A result of another kind is not written; an argument of another kind is not read.
    Float wrong(0.5f);
    call(junction, XInterface::kGetLevel, context, &wrong, {});
    EXPECT_EQ(wrong.value, 0.5f);
    context.popTo(base());
    call(junction, XInterface::kSetLevel, context, nullptr, {&wrong});
    EXPECT_EQ(x.level, 12);
}

TEST_F(Binding, AccessorsPushTheirMemberAndEveryOtherCallLeavesTheResultSlot)
{
    X x;
    XInterface binding(&x);
    binding.charge_.value = 30;

    // An accessor has no call block: the interpreter has popped the object, and the
    // member itself comes on top, one slot more.
    const int before = context.top();
    // Called directly instead of through the helper, which would push a result slot and a block
    // that an accessor does not expect.
    binding.callMethod(XInterface::kCharge, context);
    ASSERT_EQ(context.top(), before + 1);
    EXPECT_EQ(context.pop(), &binding.charge_);

    // Every other call, also one that no class handles and one that writes nothing.
    Int result(5);
    Int argument(1);
    // Besides the binding's own methods the list has 0x1FF, above every index in use here, and
    // 0x50, 4 and getIntVar, which lie below 0x100 and go to PVariable.
    for (int index : {int(XInterface::kGetLevel), int(XInterface::kSetLevel), 0x1FF, 0x50, 4, PMethodIndex::kGetIntVar}) {
        // Above the result slot come two arguments and the two entries of the block. With the
        // guard in slot 0 the result is in slot 1 and the top is 5, and 5 - 4 gives 1 again.
        const int resultSlot = pushCall(context, &result, {&argument, &argument}) - 4;
        binding.callMethod(index, context);
        EXPECT_EQ(context.top(), resultSlot) << index;
        EXPECT_EQ(context.slot(context.top()).object, &result) << index;
        context.popTo(base());
    }
    // A native call without a result slot takes the slot below its block as its result
    // slot: here the guard, an int, which getLevel writes.
    x.level = 5;
    // A block by hand, with a null code address and no arguments. Finishing it brings the top back
    // to slot 0, and the guard changes from -99 to 5; setLevel in the loop had left the level at
    // 1, so the 5 is newly read.
    context.pushCode(nullptr);
    context.pushWord(0);
    binding.callMethod(XInterface::kGetLevel, context);
    EXPECT_EQ(context.top(), base());
    EXPECT_EQ(guard.value, 5);
    // On an otherwise empty stack there is no such slot, and nothing is written anywhere.
    PVMContext bare;
    // The block is all there is on this stack, so finishing it leaves the top at -1, the empty
    // stack.
    bare.pushCode(nullptr);
    bare.pushWord(0);
    binding.callMethod(XInterface::kGetLevel, bare);
    EXPECT_EQ(bare.top(), -1);
}

TEST_F(Binding, GetIntVarReadsOnlyMemberAccessors)
{
    X x;
    x.level = 77;
    XInterface binding(&x);
    binding.charge_.value = 30;

    Int result(-1);
    Int accessor(XInterface::kCharge);
    // The argument is an index, not a name. The accessor pushes charge_, its value 30 is copied
    // into the result, and the pushed member is gone again afterwards, as the top of 1 shows.
    call(binding, PMethodIndex::kGetIntVar, context, &result, {&accessor});
    EXPECT_EQ(result.value, 30);
    EXPECT_EQ(context.top(), 1);
    context.popTo(base());

    // getLevel is a method, not an accessor: the result stays and the stack is intact.
    for (int index : {int(XInterface::kGetLevel), int(XInterface::kSetLevel), 0x7777, PMethodIndex::kGetIntVar, -3}) {
        Int target(-1);
        Int which(index);
        call(binding, PMethodIndex::kGetIntVar, context, &target, {&which});
        EXPECT_EQ(target.value, -1) << index;
        EXPECT_EQ(context.top(), 1) << index;
        // Shows that a refused index did not take entries from below the call.
        EXPECT_EQ(context.slot(0).object, &guard);
        context.popTo(base());
    }
    // The member is an int: getFloatVar and getStringVar leave their results untouched.
    Float asFloat(2.5f);
    // The accessor is valid but its kind does not match: 30 is neither converted to a float nor
    // turned into text.
    call(binding, PMethodIndex::kGetFloatVar, context, &asFloat, {&accessor});
    EXPECT_EQ(asFloat.value, 2.5f);
    context.popTo(base());
    Text asText("kept");
    call(binding, PMethodIndex::kGetStringVar, context, &asText, {&accessor});
    EXPECT_EQ(asText.str(), "kept");
    EXPECT_EQ(context.top(), 1);
}

TEST_F(Binding, TypesAnswerNamesSizesAndConstruction)
{
    EXPECT_STREQ(gTypeXJunction.getName(), "XJunction");
    EXPECT_EQ(gTypeXJunction.getBaseType(), &gTypeXInterface);
    // Two different sizes: the instance size is that of the C++ object, for whoever provides its
    // memory, while the compiled size is the 8 given to the type's constructor.
    EXPECT_EQ(gTypeXJunction.getInstanceSize(), static_cast<int>(sizeof(XJunction)));
    EXPECT_EQ(gTypeXJunction.getCompiledSize(), 8);
    EXPECT_TRUE(gTypeXJunction.isA(&gTypeXInterface));
    EXPECT_TRUE(gTypeXJunction.isA(&gTypePVariable));
    EXPECT_FALSE(gTypeXInterface.isA(&gTypeXJunction));
    // The search by index climbs to the base types like the search by name, and gives null once
    // the chain ends.
    EXPECT_EQ(gTypeXJunction.findMethodByIndex(XInterface::kCharge)->flags, PMethodDescriptor::kAccessor);
    EXPECT_EQ(gTypeXJunction.findMethodByIndex(PMethodIndex::kIsValid), gTypePVariable.findMethod("isValid"));
    EXPECT_EQ(gTypeXJunction.findMethodByIndex(0x999), nullptr);

    // Size and alignment come from the class itself; construct builds in this memory and returns
    // the same address, so the destructor must be called by hand.
    alignas(kPVariableAlign) unsigned char memory[sizeof(XJunction)];
    PVariable* made = gTypeXJunction.construct(memory);
    ASSERT_EQ(static_cast<void*>(made), memory);
    EXPECT_EQ(made->getScriptType(), &gTypeXJunction);
    EXPECT_FALSE(made->isValid());
    made->~PVariable();
    EXPECT_EQ(gTypeXJunction.construct(nullptr), nullptr);

    PSymbolTable table;
    // The base type is added first and brings gX with it, which is why the global below has type X
    // and not XJunction.
    table.addType(&gTypeXInterface);
    table.addType(&gTypeXJunction);
    PSymbol* global = table.find("gX");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->getValue()->getScriptType(), &gTypeXInterface);
    EXPECT_EQ(global->findMethod("setLevel")->index, XInterface::kSetLevel);
    int symbols = 0;
    // next starts at the first symbol when given null and returns null after the last.
    for (PSymbol* s = table.next(nullptr); s; s = table.next(s))
        ++symbols;
    EXPECT_EQ(symbols, 3);  // X, XJunction, gX
}

namespace {

// A type outside the chain that shares the name "X".
class ImpostorType final : public TypePVariable {
public:
    // The name is all this type has in common with the binding of X, which is enough for isA to
    // accept it.
    const char* getName() const override { return "X"; }
};
ImpostorType gImpostor;

// A plain-data value with the default byte copy, compare and blend.
class Bytes final : public PVariable {
public:
    // Only declared here, because the body needs gBytesType, whose class in turn needs the
    // complete Bytes.
    ParserType* getScriptType() const override;
    unsigned char data[6] = {};
};
class BytesType final : public TypePVariable {
public:
    const char* getName() const override { return "Bytes"; }
    ParserType* getBaseType() const override { return &gTypePVariable; }
    int getInstanceSize() const override { return sizeof(Bytes); }
    PVariable* construct(void* memory) const override { return pvConstruct<Bytes>(memory); }
};
BytesType gBytesType;
ParserType* Bytes::getScriptType() const
{
    return &gBytesType;
}

// Copies exactly six bytes and no terminator, so the text must have at least six characters. The
// caller owns the memory and has to run the destructor.
Bytes* makeBytes(void* memory, const char* text)
{
    auto* b = static_cast<Bytes*>(gBytesType.construct(memory));
    std::memcpy(b->data, text, sizeof b->data);
    return b;
}

} // namespace

TEST(TypeRelations, IsAMatchesASameNamedTypeOutsideTheChain)
{
    // Going up from XJunction, the next level is named X and matches the impostor by name although
    // the objects differ.
    EXPECT_TRUE(gTypeXJunction.isA(&gImpostor));
    EXPECT_TRUE(gTypeXJunction.isAByName("X"));
    EXPECT_TRUE(gTypeXJunction.isAByName("variable"));
    EXPECT_FALSE(gTypeXJunction.isAByName("x"));
    // The relation holds in one direction only, since the impostor has no XJunction above it.
    EXPECT_FALSE(gImpostor.isA(&gTypeXJunction));
    EXPECT_FALSE(gTypeXJunction.isA(nullptr));
    EXPECT_TRUE(gTypeXJunction.canCastTo(&gImpostor));
    EXPECT_FALSE(gTypeInvalid.isA(&gTypePVariable));
    EXPECT_TRUE(gTypeInvalid.isA(&gTypeInvalid));
    XJunction junction;
    EXPECT_TRUE(junction.isOfType(&gTypeXInterface));
    EXPECT_FALSE(junction.isOfType(&gBytesType));
}

TEST(TypeRelations, DefaultsOfVariableAndVoid)
{
    EXPECT_STREQ(gTypePVariable.getName(), "variable");
    EXPECT_STREQ(gTypeInvalid.getName(), "Invalid Type");
    EXPECT_EQ(gTypePVariable.getCompiledSize(), 4);
    // A plain variable has no data of its own; its size is just the pointer to the virtual table.
    EXPECT_EQ(gTypePVariable.getInstanceSize(), static_cast<int>(sizeof(void*)));
    EXPECT_EQ(gTypeInvalid.getInstanceSize(), 0);
    EXPECT_EQ(gTypeInvalid.getCompiledSize(), 0);
    EXPECT_EQ(gTypeInvalid.findMethod("isValid"), nullptr);
    EXPECT_EQ(gTypePVariable.getElementType(), &gTypeInvalid);
    EXPECT_EQ(gTypePVariable.getBaseType(), nullptr);
    EXPECT_EQ(gTypePVariable.getGlobalName(), nullptr);
    unsigned char memory[16];
    EXPECT_EQ(gTypeInvalid.construct(memory), nullptr);
    // Both objects carry the same name, so code that looks for variadic arguments must compare
    // pointers.
    EXPECT_NE(kPVariadicArgs, static_cast<ParserType*>(&gTypeInvalid));
    EXPECT_STREQ(kPVariadicArgs->getName(), "Invalid Type");

    const PMethodDescriptor* bindVar = gTypePVariable.findMethod("bindVar");
    ASSERT_NE(bindVar, nullptr);
    EXPECT_EQ(bindVar->index, 0);
    ASSERT_NE(bindVar->argTypes, nullptr);
    // bindVar takes one argument, so the ending entry is at position 1; isValid takes none and has
    // a null list instead of an empty one.
    EXPECT_EQ(bindVar->argTypes[1], &gTypeInvalid);
    EXPECT_EQ(gTypePVariable.findMethod("isValid")->argTypes, nullptr);
    EXPECT_EQ(gTypePVariable.findMethod("getState"), nullptr);

    PVariable plain;
    EXPECT_TRUE(plain.isValid());
    EXPECT_FALSE(plain.isTrue());
    // The default cast returns the object itself without regard to the type asked for, so a result
    // that is not null proves nothing about the type.
    EXPECT_EQ(plain.castTo(&gBytesType), &plain);
    EXPECT_EQ(plain.getElement(0), nullptr);
    char text[8];
    EXPECT_EQ(plain.toString(text, sizeof text), 3);
    EXPECT_STREQ(text, "N/A");
    // A buffer of three holds two characters and the terminator; the return value counts the
    // characters written, not the three that were needed.
    EXPECT_EQ(plain.toString(text, 3), 2);
    EXPECT_STREQ(text, "N/");
    CaptureAdapter adapter;
    plain.dump(adapter);
    EXPECT_EQ(adapter.output, "variable value N/A");
}

TEST(DefaultValueOperations, CopyAndCompareWorkOnTheBytesAfterTheTable)
{
    alignas(kPVariableAlign) unsigned char m1[sizeof(Bytes)], m2[sizeof(Bytes)];
    // The texts differ only in the sixth byte, so a comparison that stopped early would call them
    // equal.
    Bytes* a = makeBytes(m1, "abcdeA");
    Bytes* b = makeBytes(m2, "abcdeB");
    EXPECT_LT(gBytesType.compare(a, b), 0);
    EXPECT_GT(gBytesType.compare(b, a), 0);
    b->data[5] = 'A';
    EXPECT_EQ(gBytesType.compare(a, b), 0);
    // As unsigned bytes 0xF0 is 240, above 'A' at 65; as signed it would be -16 and the order
    // would turn round.
    b->data[5] = 0xF0;  // unsigned order
    EXPECT_EQ(gBytesType.compare(a, b), -1);

    a->copyFrom(*b);
    EXPECT_EQ(std::memcmp(a->data, b->data, sizeof a->data), 0);
    EXPECT_EQ(a->getScriptType(), &gBytesType);

    // Only from the same type (or one derived from it by pointer): an impostor is ignored.
    Int other(0x41414141);
    a->copyFrom(other);
    EXPECT_EQ(std::memcmp(a->data, b->data, sizeof a->data), 0);
    a->~PVariable();
    b->~PVariable();
}

TEST(DefaultValueOperations, BlendCopiesTheValueOfTheGreatestWeight)
{
    alignas(kPVariableAlign) unsigned char m[4][sizeof(Bytes)];
    Bytes* values[3] = {makeBytes(m[0], "first."), makeBytes(m[1], "second"), makeBytes(m[2], "third.")};
    Bytes* result = makeBytes(m[3], "result");
    // The second and third weights are equal, and the earlier one wins: a later value needs a
    // strictly greater weight to replace it.
    Float w1(0.2f), w2(0.7f), w3(0.7f);
    PVariable* weights[] = {&w1, &w2, &w3};
    PVariable* pointers[] = {values[0], values[1], values[2]};
    gBytesType.blend(3, weights, pointers, result);
    EXPECT_EQ(std::memcmp(result->data, "second", 6), 0);

    // No weight above -1: the result stays as it is (nothing to copy from).
    Float low(-1.0f), lower(-5.0f), nan(__builtin_nanf(""));
    // -1 is not greater than -1, -5 is smaller, and a comparison with NaN is false, so no entry is
    // chosen.
    PVariable* losing[] = {&low, &lower, &nan};
    std::memcpy(result->data, "result", 6);
    gBytesType.blend(3, losing, pointers, result);
    EXPECT_EQ(std::memcmp(result->data, "result", 6), 0);
    // A weight that is no float does not count.
    Int integer(9);
    // As a number 9 would win and bring "first."; since only floats count, 0.2 is the greatest and
    // "second" is copied.
    PVariable* mixed[] = {&integer, &w1, &low};
    gBytesType.blend(3, mixed, pointers, result);
    EXPECT_EQ(std::memcmp(result->data, "second", 6), 0);
    // A null result must be accepted without a write.
    gBytesType.blend(3, weights, pointers, nullptr);
    for (Bytes* v : values)
        v->~PVariable();
    result->~PVariable();
}

TEST(DefaultValueOperations, ConvertIntoCopiesAlongTheChainOnly)
{
    alignas(kPVariableAlign) unsigned char m1[sizeof(Bytes)], m2[sizeof(Bytes)];
    Bytes* a = makeBytes(m1, "source");
    Bytes* b = makeBytes(m2, "target");
    EXPECT_TRUE(a->convertInto(*b));
    EXPECT_EQ(std::memcmp(b->data, "source", 6), 0);
    Int number(3);
    // Int is not on the chain of Bytes, so the conversion reports false and leaves the target
    // alone.
    EXPECT_FALSE(a->convertInto(number));
    EXPECT_EQ(number.value, 3);
    a->~PVariable();
    b->~PVariable();
}

TEST(FunctionValues, CallingTheWrapperRunsItsOwner)
{
    // Stands in for a native function: calling its value must arrive in execute with the index and
    // the call block unchanged, and execute has to finish that block.
    class Recorder final : public PWrappedFunction {
    public:
        Recorder() : PWrappedFunction(kFunction) {}
        void execute(int index, PVMContext& context) override
        {
            lastIndex = index;
            PVMCallBlock call(context);
            count = call.count();
            call.setResultInt(123);
            call.finish();
        }
        int lastIndex = -1;
        int count = -1;
    };
    Recorder recorder;
    PVariable* value = recorder.getValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getScriptType(), &gTypeInvalid);

    PVMContext context;
    Int result(0), argument(1);
    call(*value, 0x4242, context, &result, {&argument});
    EXPECT_EQ(recorder.lastIndex, 0x4242);
    EXPECT_EQ(recorder.count, 1);
    EXPECT_EQ(result.value, 123);
    // This stack began empty, so the result slot is slot 0.
    EXPECT_EQ(context.top(), 0);

    // Copying a function value takes the other's owner.
    PWrappedFunction::PFSWrapper empty(nullptr);
    empty.copyFrom(*value);
    EXPECT_EQ(empty.owner(), &recorder);
    empty.copyFrom(argument);  // not a function value: unchanged
    EXPECT_EQ(empty.owner(), &recorder);
    // Without an owner nobody runs execute, so the wrapper must take the block off itself; the top
    // of 0 is the result slot left behind.
    PWrappedFunction::PFSWrapper orphan(nullptr);
    context.popTo(-1);
    call(orphan, 0, context, &result, {&argument});
    EXPECT_EQ(context.top(), 0);

    PFuncSymbol function;
    EXPECT_EQ(function.flags(), unsigned(PSymbol::kModuleFunction | PSymbol::kFunction));
    // findMethod returns this very address, so the symbol keeps the pointer and the descriptor has
    // to outlive it; static ensures that.
    static const PMethodDescriptor signature{0, 0, &gIntType, nullptr, nullptr};
    function.setEntry(nullptr, &signature);
    // A null name asks for the function's own signature, while any real name finds nothing, as a
    // function has no methods.
    EXPECT_EQ(function.findMethod(nullptr), &signature);
    EXPECT_EQ(function.findMethod("x"), nullptr);
    CaptureAdapter adapter;
    function.dump(adapter);
    EXPECT_EQ(adapter.output, "This is a variable function definition.");
    // A function without an entry ends the call at once.
    result.value = 5;
    context.popTo(-1);
    call(*function.getValue(), 0, context, &result, {&argument});
    EXPECT_EQ(context.top(), 0);
    EXPECT_EQ(result.value, 5);
}
