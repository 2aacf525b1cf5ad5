// The interpreter with the language's own values: the int and float fast paths (plain and
// grouped) give exactly what the types' applyOperator and compare give, the comparison
// sub-codes, yields into "yield_result", arrays, conversions and references.

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserArray.h"
#include "parser/PUserRef.h"
#include "parser/PYieldResult.h"
#include "VMTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace vmtest;

namespace {

using Label = PVMCodeBuilder::Label;

// Every operator code a number type handles, and a few it does not.
std::vector<uint8_t> allCodes()
{
    std::vector<uint8_t> codes;
    for (int code = 0; code <= 92; ++code)
        codes.push_back(static_cast<uint8_t>(code));
    return codes;
}

struct OperatorRun {
    int32_t leftInt, rightInt, resultInt;
    float leftFloat, rightFloat, resultFloat;
};

// Runs `code` of `kind` on three arguments (result, left, right for kinds 6 and 4; result,
// operand for 0 and 1; left, right for 7) and gives the arguments' values afterwards.
template <class Value>
void runOperator(uint8_t code, uint8_t kind, ParserType* type, Value& result, Value& left, Value& right, bool prepare)
{
    PVMCodeBuilder b;
    b.setPrepare(prepare);
    const Label entry = b.here();
    b.enter(b.frame());
    switch (kind) {
    case PVMInstruction::kBinary:
        b.argument(0).argument(1).argument(2).op(code, kind, type).drop(1);
        break;
    case PVMInstruction::kCompound:
        b.argument(1).argument(2).op(code, kind, type).drop(1);
        break;
    default:
        b.argument(0).argument(1).op(code, kind, type).drop(1);
        break;
    }
    b.ret();
    const auto program = b.finish();
    PVMContext context;
    context.pushCallVarArgs(program->at(entry), nullptr, 3, &result, &left, &right);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

bool sameFloat(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

TEST(InterpreterValues, IntFastPathsGiveWhatApplyOperatorGives)
{
    const int32_t values[] = {0, 1, -1, 7, -7, 2, 31, 33, INT32_MIN, INT32_MAX, 1000000};
    for (const uint8_t code : allCodes())
        for (const uint8_t kind : {uint8_t(0), uint8_t(1), uint8_t(6), uint8_t(7)})
            for (const int32_t a : values)
                for (const int32_t c : {int32_t(3), int32_t(-2), int32_t(0), INT32_MIN, int32_t(-1)})
                    for (const bool prepare : {false, true}) {
                        PInt result(55), left(a), right(c);
                        runOperator(code, kind, &gTypePInt, result, left, right, prepare);
                        PInt wantResult(55), wantLeft(a), wantRight(c);
                        if (kind == 7)
                            gTypePInt.applyOperator(code, &wantLeft, &wantRight, 0, nullptr);
                        else if (kind == 6)
                            gTypePInt.applyOperator(code, &wantLeft, &wantRight, 0, &wantResult);
                        else
                            gTypePInt.applyOperator(code, &wantLeft, nullptr, 0, &wantResult);
                        const bool same = result.value == wantResult.value && left.value == wantLeft.value
                                          && right.value == wantRight.value;
                        ASSERT_TRUE(same) << "code " << int(code) << " kind " << int(kind) << " " << a << ", " << c
                                          << (prepare ? " grouped" : "") << ": " << result.value << " "
                                          << left.value << " want " << wantResult.value << " " << wantLeft.value;
                    }
}

TEST(InterpreterValues, FloatFastPathsGiveWhatApplyOperatorGives)
{
    const float values[] = {0.0f, 1.0f, -1.0f, 2.5f, -7.9f, 3.9f, 1e10f, -3e9f, 0.1f, NAN};
    for (const uint8_t code : allCodes())
        for (const uint8_t kind : {uint8_t(0), uint8_t(6), uint8_t(7)})
            for (const float a : values)
                for (const float c : {2.0f, -0.5f, 0.0f, 3e9f})
                    for (const bool prepare : {false, true}) {
                        PFloat result(55.0f), left(a), right(c);
                        runOperator(code, kind, &gTypePFloat, result, left, right, prepare);
                        PFloat wantResult(55.0f), wantLeft(a), wantRight(c);
                        if (kind == 7)
                            gTypePFloat.applyOperator(code, &wantLeft, &wantRight, 0, nullptr);
                        else if (kind == 6)
                            gTypePFloat.applyOperator(code, &wantLeft, &wantRight, 0, &wantResult);
                        else
                            gTypePFloat.applyOperator(code, &wantLeft, nullptr, 0, &wantResult);
                        const bool same = sameFloat(result.value, wantResult.value) && sameFloat(left.value, wantLeft.value)
                                          && sameFloat(right.value, wantRight.value);
                        ASSERT_TRUE(same) << "code " << int(code) << " kind " << int(kind) << " " << a << ", " << c
                                          << (prepare ? " grouped" : "") << ": " << result.value << " "
                                          << left.value << " want " << wantResult.value << " " << wantLeft.value;
                    }
}

// result = (a <code> b) through 109 kind 4, plain and as the compare-and-jump group.
template <class Value>
int32_t compareThroughCode(uint8_t code, ParserType* type, Value a, Value b, bool branch, bool prepare)
{
    PVMCodeBuilder builder;
    builder.setPrepare(prepare);
    const auto f = builder.frame({&gTypePInt});
    PInt one(1), zero(0);
    const Label entry = builder.here();
    builder.enter(f);
    if (!branch) {
        builder.argument(0).argument(1).argument(2).op(code, PVMInstruction::kCompare, type).drop(1).ret();
    } else {
        // The local starts at 0 and keeps it for a sub-code that stores nothing.
        const Label yes = builder.label();
        builder.local(f, 0).argument(1).argument(2).op(code, PVMInstruction::kCompare, type).jumpIfTrue(yes);
        builder.argument(0).constant(&zero).op(27, 3).drop(1).ret();
        builder.place(yes).argument(0).constant(&one).op(27, 3).drop(1).ret();
    }
    const auto program = builder.finish();
    PVMContext context;
    PInt result(-7);
    context.pushCallVarArgs(program->at(entry), nullptr, 3, &result, &a, &b);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    context.pop();
    return result.value;
}

TEST(InterpreterValues, CompareSubCodesOnIntsAndFloats)
{
    struct Case {
        uint8_t code;
        float a, b;
        int32_t expected;  // -7: nothing stored
    };
    const Case cases[] = {
        {0, 2, 2, 1},  {0, 2, 3, 0},  {1, 2, 3, 1},  {1, 3, 3, 0},  {16, -5, 3, 1}, {16, 3, 3, 0},
        {17, 4, 3, 1}, {17, 3, 3, 0}, {18, 3, 3, 1}, {18, 2, 3, 0}, {19, 3, 3, 1}, {19, 4, 3, 0},
        {2, 3, 3, -7}, {15, 1, 2, -7},
    };
    for (const Case& c : cases)
        for (const bool prepare : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "sub-code " << int(c.code) << " " << c.a << " " << c.b << (prepare ? " grouped" : ""));
            EXPECT_EQ(compareThroughCode(c.code, &gTypePInt, PInt(int32_t(c.a)), PInt(int32_t(c.b)), false, prepare), c.expected);
            EXPECT_EQ(compareThroughCode(c.code, &gTypePFloat, PFloat(c.a), PFloat(c.b), false, prepare), c.expected);
            const int32_t branched = c.expected == -7 ? 0 : c.expected;
            EXPECT_EQ(compareThroughCode(c.code, &gTypePInt, PInt(int32_t(c.a)), PInt(int32_t(c.b)), true, prepare), branched);
            EXPECT_EQ(compareThroughCode(c.code, &gTypePFloat, PFloat(c.a), PFloat(c.b), true, prepare), branched);
        }
    // Two equal floats: >= stores 1. Ints order by sign, without wrap-around.
    EXPECT_EQ(compareThroughCode(18, &gTypePFloat, PFloat(0.25f), PFloat(0.25f), false, true), 1);
    EXPECT_EQ(compareThroughCode(16, &gTypePInt, PInt(-2000000000), PInt(2000000000), false, true), 1);
    // Unordered floats compare equal.
    EXPECT_EQ(compareThroughCode(0, &gTypePFloat, PFloat(NAN), PFloat(1.0f), false, true), 1);
    EXPECT_EQ(compareThroughCode(0, &gTypePFloat, PFloat(NAN), PFloat(1.0f), true, false), 1);
    for (const uint8_t code : {1, 16, 17, 18, 19})
        for (const bool branch : {false, true})
            for (const bool prepare : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "unordered, sub-code " << int(code) << (branch ? " branch" : "")
                                                  << (prepare ? " grouped" : ""));
                EXPECT_EQ(compareThroughCode(code, &gTypePFloat, PFloat(NAN), PFloat(1.0f), branch, prepare),
                          POperator::compareAnswer(code, 0));
            }
}

TEST(InterpreterValues, GroupsRunRecordByRecordWhenTheirValuesDoNotFit)
{
    // s += x in a group; x is a float where the group wants ints, so the group runs
    // record by record and the operator fails the call, as without groups.
    for (const bool prepare : {false, true}) {
        PVMCodeBuilder b;
        b.setPrepare(prepare);
        const auto f = b.frame({&gTypePInt});
        const Label entry = b.here();
        b.enter(f).local(f, 0).argument(0).op(34, 7, &gTypePInt).drop(1).local(f, 0).returnValue();
        const auto program = b.finish();
        EXPECT_EQ(program->code()[1].handler == PVMInstruction::kGroupCompoundInt, prepare);
        PVMContext context;
        PInt result(9);
        PFloat wrong(1.0f);
        context.pushCallVarArgs(program->at(entry), &result, 1, &wrong);
        EXPECT_EQ(context.run(), PVMContext::kReturned);
        EXPECT_EQ(result.value, 9);
        context.pop();
    }
}

// Every record jumps to the code its handler names, grouped or not, whatever made it.
TEST(InterpreterValues, EveryRecordDispatchesToItsHandlersCode)
{
    for (const bool prepare : {false, true}) {
        PVMCodeBuilder b;
        b.setPrepare(prepare);
        const auto f = b.frame({&gTypePInt, &gTypePInt, &gTypePFloat});
        PInt one(1), ten(10);
        const Label loop = b.label(), done = b.label();
        b.enter(f).local(f, 1).constant(&one).op(27, 3).drop(1);
        b.place(loop).local(f, 0).local(f, 1).constant(&ten).op(16, 4, &gTypePInt).jumpIfFalse(done);
        b.local(f, 1).constant(&one).op(34, 7, &gTypePInt).drop(1).jump(loop);
        b.place(done).local(f, 2).argument(0).argument(1).op(3, 6, &gTypePFloat).op(99, 9).returnValue();
        const auto program = b.finish();
        for (const PVMInstruction& r : program->code()) {
            SCOPED_TRACE(::testing::Message() << "opcode " << int(r.opcode) << " handler " << int(r.handler));
            std::vector<void*> copies;
            for (unsigned k = 0; k < PVMContext::kRunHandlerCopies; ++k)
                copies.push_back(PVMContext::runHandler(r.handler, k));
            EXPECT_NE(std::find(copies.begin(), copies.end(), r.address), copies.end());
        }
    }
    // A handler no record is given still lands on code that fails the call.
    EXPECT_NE(PVMContext::runHandler(255), nullptr);
    EXPECT_EQ(PVMContext::runHandler(255), PVMContext::runHandler(PVMInstruction::kEnd));
}

// The pushes and the one-slot drop have copies, which the records given them take in turn;
// the other handlers have one, whichever copy is asked for. Every copy does the same work.
TEST(InterpreterValues, RecordsOfAKindTakeTheCopiesOfItsHandlerInTurn)
{
    using I = PVMInstruction;
    constexpr unsigned kCopies = PVMContext::kRunHandlerCopies;
    const uint8_t copied[] = {I::kLocal, I::kArgument, I::kConstant, I::kDropOne};
    const uint8_t single[] = {I::kEnter, I::kJump, I::kOperatorCompareIntCode, I::kGroupCall};
    for (const uint8_t handler : copied) {
        SCOPED_TRACE(int(handler));
        std::set<void*> distinct;
        for (unsigned k = 0; k < kCopies; ++k)
            distinct.insert(PVMContext::runHandler(handler, k));
        EXPECT_EQ(distinct.size(), kCopies);
        EXPECT_EQ(PVMContext::runHandler(handler, kCopies), PVMContext::runHandler(handler, 0));
    }
    for (const uint8_t handler : single)
        for (unsigned k = 1; k < kCopies; ++k)
            EXPECT_EQ(PVMContext::runHandler(handler, k), PVMContext::runHandler(handler, 0)) << int(handler);

    // s = a0 + 1 + 1 + ... from locals, arguments, constants and drops one after the other,
    // so that successive records of each kind come on different copies.
    PVMCodeBuilder b;
    b.setPrepare(false);
    const auto f = b.frame({&gTypePInt, &gTypePInt});  // s, t
    PInt one(1);
    const Label entry = b.here();
    b.enter(f).local(f, 0).argument(0).op(27, 3).drop(1);
    for (unsigned k = 0; k < 2 * kCopies; ++k)
        b.local(f, 0).constant(&one).op(34, 7, &gTypePInt).drop(1).local(f, 1).argument(0).op(27, 3).drop(1);
    b.local(f, 0).returnValue();
    const auto program = b.finish();
    std::set<void*> localCopies, dropCopies;
    for (const PVMInstruction& r : program->code()) {
        if (r.handler == I::kLocal)
            localCopies.insert(r.address);
        if (r.handler == I::kDropOne)
            dropCopies.insert(r.address);
    }
    EXPECT_EQ(localCopies.size(), kCopies);
    EXPECT_EQ(dropCopies.size(), kCopies);
    PVMContext context;
    PInt result(0), start(5);
    context.pushCallVarArgs(program->at(entry), &result, 1, &start);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, static_cast<int32_t>(5 + 2 * kCopies));
    context.pop();
}

// An operator record on ints or floats does what its kind's own handler does with the same
// values, the values that are not exactly its type (null, another class) included.
TEST(InterpreterValues, TypedOperatorRecordsDoWhatTheirKindsHandlerDoes)
{
    using I = PVMInstruction;
    struct Outcome {
        int run;
        int32_t result;
        double left;
    };
    // result, left, right: arguments 0, 1 and 2; left and right as given, result an int
    // for a comparison and the operator's type otherwise.
    const auto runWith = [](uint8_t code, uint8_t kind, ParserType* type, bool typedHandler, PVariable* left,
                            PVariable* right, bool prepare) {
        PVMCodeBuilder b;
        b.setPrepare(prepare);
        const Label entry = b.here();
        b.enter(b.frame());
        if (kind == I::kCompound)
            b.argument(1).argument(2);
        else
            b.argument(0).argument(1).argument(2);
        I record = I::op(code, kind, type);
        if (!typedHandler)
            record.setHandler(static_cast<uint8_t>(I::kOperatorHandlers + kind));
        b.emit(record).drop(1).ret();
        const auto program = b.finish();
        PInt intResult(-5);
        PFloat floatResult(-5.0f);
        PVariable* result = kind == I::kCompare || type == &gTypePInt ? static_cast<PVariable*>(&intResult) : &floatResult;
        PVMContext context;
        context.pushCallVarArgs(program->at(entry), nullptr, 3, result, left, right);
        Outcome outcome{context.run(), intResult.value + static_cast<int32_t>(floatResult.value), 0.0};
        if (const int32_t* l = left ? left->intValue() : nullptr)
            outcome.left = *l;
        else if (PFloat* l = dynamic_cast<PFloat*>(left))
            outcome.left = l->value;
        context.pop();
        return outcome;
    };
    for (ParserType* type : {static_cast<ParserType*>(&gTypePInt), static_cast<ParserType*>(&gTypePFloat)})
        for (const uint8_t kind : {I::kCompare, I::kBinary, I::kCompound})
            for (const uint8_t code : {0, 1, 2, 3, 4, 16, 17, 18, 19, 34, 35, 36, 37})
                for (int values = 0; values < 5; ++values)
                    for (const bool prepare : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << (type == &gTypePInt ? "int" : "float") << " kind "
                                                          << int(kind) << " code " << int(code) << " values " << values
                                                          << (prepare ? " grouped" : ""));
                        const auto outcomeOf = [&](bool typedHandler) {
                            PInt intLeft(7), intRight(3);
                            PFloat floatLeft(7.0f), floatRight(3.0f);
                            PVariable* ofType[2] = {&intLeft, &intRight};
                            PVariable* other[2] = {&floatLeft, &floatRight};
                            if (type == &gTypePFloat)
                                std::swap(ofType, other);
                            PVariable* left = values == 1 ? other[0] : values == 3 ? nullptr : ofType[0];
                            PVariable* right = values == 2 ? other[1] : values == 4 ? nullptr : ofType[1];
                            return runWith(code, kind, type, typedHandler, left, right, prepare);
                        };
                        const Outcome typed = outcomeOf(true), generic = outcomeOf(false);
                        EXPECT_EQ(typed.run, generic.run);
                        EXPECT_EQ(typed.result, generic.result);
                        EXPECT_EQ(typed.left, generic.left);
                    }
    // The records get their typed handlers only for numbers.
    EXPECT_EQ(I::op(16, I::kCompare, &gTypePFloat).handler, I::kOperatorCompareFloatCode + 2);
    EXPECT_EQ(I::op(0, I::kCompare, &gTypePInt).handler, I::kOperatorCompareIntCode);
    EXPECT_EQ(I::op(3, I::kCompare, &gTypePInt).handler, I::kOperatorCompareInt);
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(I::compareIndex(static_cast<uint8_t>(code)) >= 0, POperator::isComparison(code)) << code;
    EXPECT_EQ(I::op(3, I::kBinary, &gTypePInt).handler, I::kOperatorBinaryIntCode);
    EXPECT_EQ(I::op(2, I::kBinary, &gTypePFloat).handler, I::kOperatorBinaryFloatCode + 2);
    EXPECT_EQ(I::op(5, I::kBinary, &gTypePInt).handler, I::kOperatorBinaryInt);
    EXPECT_EQ(I::op(35, I::kCompound, &gTypePInt).handler, I::kOperatorCompoundIntCode + 1);
    EXPECT_EQ(I::op(37, I::kCompound, &gTypePFloat).handler, I::kOperatorCompoundFloat);
    // A binary code under the compound kind (and the reverse) keeps the typed handler.
    EXPECT_EQ(I::op(3, I::kCompound, &gTypePInt).handler, I::kOperatorCompoundInt);
    EXPECT_EQ(I::op(34, I::kBinary, &gTypePInt).handler, I::kOperatorBinaryInt);
    EXPECT_EQ(I::op(3, I::kBinary, nullptr).handler, I::kOperatorHandlers + I::kBinary);
    EXPECT_EQ(I::op(1, I::kUnary, &gTypePInt).handler, I::kOperatorHandlers + I::kUnary);
    // A drop has its own handler for one slot.
    EXPECT_EQ(I::drop(1).handler, I::kDropOne);
    EXPECT_EQ(I::drop(1).ownHandler(), I::kDropOne);
    EXPECT_EQ(I::drop(2).handler, I::kDrop);
    EXPECT_EQ(I::drop(0).handler, I::kDrop);
}

// Every placed handler stands for its typed group; no other handler stands for one.
TEST(InterpreterValues, PlacedHandlersStandForTheirTypedGroup)
{
    using I = PVMInstruction;
    const struct {
        uint8_t first, count, typed;
    } placed[] = {{I::kGroupCompareBranchIntPlaced, 4, I::kGroupCompareBranchInt},
                  {I::kGroupCompareBranchFloatPlaced, 4, I::kGroupCompareBranchFloat},
                  {I::kGroupBinaryIntPlaced, 4, I::kGroupBinaryInt},
                  {I::kGroupBinaryFloatPlaced, 4, I::kGroupBinaryFloat},
                  {I::kGroupCompoundIntPlaced, 2, I::kGroupCompoundInt},
                  {I::kGroupCompoundFloatPlaced, 2, I::kGroupCompoundFloat}};
    for (int handler = 0; handler < 256; ++handler) {
        SCOPED_TRACE(handler);
        uint8_t expected = static_cast<uint8_t>(handler);
        for (const auto& range : placed)
            if (handler >= range.first && handler < range.first + range.count)
                expected = range.typed;
        EXPECT_EQ(I::typedGroupOf(static_cast<uint8_t>(handler)), expected);
    }
}

// The typed groups on locals and constants give what their records give, for every shape,
// type and a spread of codes; a group whose local is of another type than its operator
// keeps the untyped handler and runs record by record.
TEST(InterpreterValues, TypedGroupsOnLocalsAndConstantsGiveWhatTheirRecordsGive)
{
    using I = PVMInstruction;
    struct Shape {
        uint8_t kind;
        uint8_t intHandler, floatHandler;
    };
    const Shape shapes[] = {{I::kBinary, I::kGroupBinaryInt, I::kGroupBinaryFloat},
                            {I::kCompound, I::kGroupCompoundInt, I::kGroupCompoundFloat},
                            {I::kCompare, I::kGroupCompareBranchInt, I::kGroupCompareBranchFloat}};
    const uint8_t binaryCodes[] = {2, 3, 4, 5, 6};
    const uint8_t compoundCodes[] = {28, 29, 30, 31, 34, 35};
    const uint8_t compareCodes[] = {0, 1, 16, 17, 18, 19, 40};
    // Locals a, b, r of the type and an int c; a = arg 0, b = arg 1, then the group, then
    // arg 2 = r (binary), a (compound) or c (compare, 1 when it jumped, else 2 + c's value).
    const auto run = [&](const Shape& shape, uint8_t code, ParserType* type, bool prepare, PVariable& x, PVariable& y,
                         PVariable& out, PVariable& k, PInt& flag, PInt& two) {
        PVMCodeBuilder b;
        b.setPrepare(prepare);
        const auto f = b.frame({type, type, type, &gTypePInt});
        const Label entry = b.here();
        b.enter(f).local(f, 0).argument(0).op(27, 3).drop(1).local(f, 1).argument(1).op(27, 3).drop(1);
        // Each group with the places of its values: the placed handler it must get, as an
        // offset from the shape's first placed handler (-1: the typed handler itself).
        std::vector<std::pair<Label, int>> groups;
        const auto group = [&](int placed) { groups.emplace_back(b.here(), placed); };
        if (shape.kind == I::kBinary) {
            group(1);
            b.local(f, 2).local(f, 0).constant(&k).op(code, I::kBinary, type).drop(1);
            group(0);
            b.local(f, 2).local(f, 2).local(f, 1).op(code, I::kBinary, type).drop(1);
            group(2);
            b.local(f, 2).argument(0).local(f, 2).op(code, I::kBinary, type).drop(1);
            group(3);
            b.local(f, 2).argument(1).constant(&k).op(code, I::kBinary, type).drop(1);
            group(-1);
            b.local(f, 2).constant(&k).local(f, 2).op(code, I::kBinary, type).drop(1);
            b.argument(2).local(f, 2).op(27, 3).drop(1).ret();
        } else if (shape.kind == I::kCompound) {
            group(0);
            b.local(f, 0).local(f, 1).op(code, I::kCompound, type).drop(1);
            group(1);
            b.local(f, 0).constant(&k).op(code, I::kCompound, type).drop(1);
            b.argument(2).local(f, 0).op(27, 3).drop(1).ret();
        } else {
            const Label yes = b.label(), no = b.label(), last = b.label();
            // Three compares in a row; the first two only jump on to the next.
            group(0);
            b.local(f, 3).local(f, 0).local(f, 1).op(code, I::kCompare, type).jumpIfTrue(no);
            b.place(no);
            group(3);
            b.local(f, 3).argument(1).constant(&k).op(code, I::kCompare, type).jumpIfFalse(last);
            b.place(last);
            group(2);
            b.local(f, 3).argument(0).local(f, 1).op(code, I::kCompare, type).jumpIfTrue(yes);
            b.local(f, 3).constant(&two).op(34, 7, &gTypePInt).drop(1).argument(2).local(f, 3).op(27, 3).drop(1).ret();
            b.place(yes).argument(2).constant(&flag).op(27, 3).drop(1).ret();
        }
        const auto program = b.finish();
        if (prepare) {
            const uint8_t typed = type == &gTypePInt ? shape.intHandler : shape.floatHandler;
            const uint8_t firstPlaced = shape.kind == I::kBinary     ? (typed == I::kGroupBinaryInt ? I::kGroupBinaryIntPlaced
                                                                                                   : I::kGroupBinaryFloatPlaced)
                                        : shape.kind == I::kCompound ? (typed == I::kGroupCompoundInt ? I::kGroupCompoundIntPlaced
                                                                                                     : I::kGroupCompoundFloatPlaced)
                                        : typed == I::kGroupCompareBranchInt ? I::kGroupCompareBranchIntPlaced
                                                                             : I::kGroupCompareBranchFloatPlaced;
            for (const auto& [label, placed] : groups) {
                const uint8_t handler = program->at(label)->handler;
                EXPECT_EQ(I::typedGroupOf(handler), typed);
                EXPECT_EQ(handler, placed < 0 ? typed : firstPlaced + placed);
            }
        }
        PVMContext context;
        context.pushCallVarArgs(program->at(entry), nullptr, 3, &x, &y, &out);
        EXPECT_EQ(context.run(), PVMContext::kReturned);
        EXPECT_EQ(context.top(), 0);
        context.pop();
    };
    for (const Shape& shape : shapes) {
        const auto codes = shape.kind == I::kBinary    ? std::vector<uint8_t>(std::begin(binaryCodes), std::end(binaryCodes))
                           : shape.kind == I::kCompound ? std::vector<uint8_t>(std::begin(compoundCodes), std::end(compoundCodes))
                                                        : std::vector<uint8_t>(std::begin(compareCodes), std::end(compareCodes));
        for (const uint8_t code : codes)
            for (const int32_t a : {7, -3, 0, INT32_MAX})
                for (const int32_t c : {2, -5, 7}) {
                    SCOPED_TRACE(testing::Message() << "kind " << int(shape.kind) << " code " << int(code) << " " << a
                                                    << ", " << c);
                    PInt flag(1), two(2);
                    PInt ki(3), xi[2] = {PInt(a), PInt(a)}, yi[2] = {PInt(c), PInt(c)}, oi[2] = {PInt(9), PInt(9)};
                    PFloat kf(0.5f), xf[2] = {PFloat(float(a)), PFloat(float(a))}, yf[2] = {PFloat(float(c)), PFloat(float(c))};
                    PFloat of[2] = {PFloat(9.0f), PFloat(9.0f)};
                    PInt oc[2] = {PInt(9), PInt(9)};
                    for (const int prepare : {0, 1}) {
                        run(shape, code, &gTypePInt, prepare, xi[prepare], yi[prepare], oi[prepare], ki, flag, two);
                        PVariable& floatOut = shape.kind == I::kCompare ? static_cast<PVariable&>(oc[prepare])
                                                                        : static_cast<PVariable&>(of[prepare]);
                        run(shape, code, &gTypePFloat, prepare, xf[prepare], yf[prepare], floatOut, kf, flag, two);
                    }
                    EXPECT_EQ(oi[1].value, oi[0].value);
                    EXPECT_TRUE(sameFloat(of[1].value, of[0].value));
                    EXPECT_EQ(oc[1].value, oc[0].value);
                }
    }

    // An int operator on a float local: no proof, the untyped group, which runs record by
    // record and fails at the operator, result untouched.
    PVMCodeBuilder b;
    const auto f = b.frame({&gTypePFloat});
    PInt one(1);
    const Label entry = b.here();
    b.enter(f).local(f, 0).constant(&one).op(34, 7, &gTypePInt).drop(1).local(f, 0).returnValue();
    const auto program = b.finish();
    EXPECT_EQ(program->code()[1].handler, I::kGroupCompound);
    PVMContext context;
    PFloat result(4.0f);
    context.pushCall(program->at(entry), &result, 0, nullptr);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 4.0f);
    context.pop();
}

TEST(InterpreterValues, GroupsKeepEveryRecordAJumpTargetAndStepRunsThemOneByOne)
{
    // total = 0; n = argument 1; loop: if (!(n > 0)) goto done; total += n; n -= 1; goto loop
    // The jump back lands on the compare group's first record. A second entry jumps into
    // the middle of the compound group (to its operator), which then runs record by record.
    PVMCodeBuilder b;
    const auto f = b.frame({&gTypePInt, &gTypePInt, &gTypePInt});  // total, n, t
    PInt zero(0), one(1), five(5);
    const Label entry = b.here();
    const Label loop = b.label(), done = b.label(), middle = b.label(), compound = b.label();
    b.enter(f).local(f, 1).argument(1).op(27, 3).drop(1);
    b.place(loop).local(f, 2).local(f, 1).constant(&zero).op(17, 4, &gTypePInt).jumpIfFalse(done);
    b.place(compound).local(f, 0).local(f, 1).place(middle).op(34, 7, &gTypePInt).drop(1);
    b.local(f, 1).constant(&one).op(35, 7, &gTypePInt).drop(1);
    b.jump(loop);
    b.place(done).argument(0).local(f, 0).op(27, 3).drop(1).ret();
    const Label second = b.here();
    b.enter(f).local(f, 1).argument(1).op(27, 3).drop(1).local(f, 0).constant(&five).jump(middle);
    const auto program = b.finish();
    ASSERT_EQ(PVMInstruction::typedGroupOf(program->at(loop)->handler), PVMInstruction::kGroupCompareBranchInt);
    ASSERT_EQ(PVMInstruction::typedGroupOf(program->at(compound)->handler), PVMInstruction::kGroupCompoundInt);
    EXPECT_EQ(program->at(middle)->handler, PVMInstruction::kOperatorCompoundIntCode);

    PVMContext context;
    PInt total(-1), n(4);
    context.pushCallVarArgs(program->at(entry), nullptr, 2, &total, &n);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(total.value, 4 + 3 + 2 + 1);
    context.pop();

    // total += 5 by the records alone, then n -= 1 and the loop: 3, 2, 1.
    context.pushCallVarArgs(program->at(second), nullptr, 2, &total, &n);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(total.value, 5 + 3 + 2 + 1);
    context.pop();

    // step: one record per step, also inside groups: the entry and its 4 records, 4 turns
    // of 14 records, the last compare (5) and 4 records before the return.
    context.pushCallVarArgs(program->at(entry), nullptr, 2, &total, &n);
    int steps = 0;
    int result = PVMContext::kContinue;
    while ((result = context.step()) == PVMContext::kContinue)
        ++steps;
    EXPECT_EQ(result, PVMContext::kReturned);
    EXPECT_EQ(steps, 5 + 4 * 14 + 5 + 4);
    EXPECT_EQ(total.value, 10);
    context.pop();
}

TEST(InterpreterValues, CallGroupsRunFibAsItsRecordsDo)
{
    // int fib (int n) { if (n < 2) return n; return fib (n - 1) + fib (n - 2); }, its
    // argument n - k pushed four ways: computed by a binary n - k inside the call (one
    // whole call group, its binary's values placed), the same as -k + n (a constant second:
    // not placed), computed into m before the call and pushed as a value (a whole call
    // group of one value), or assigned and decreased inside the call (no whole call: the
    // result slot and the count each get their group).
    using I = PVMInstruction;
    enum Shape { kBinaryArgument, kUnplacedBinaryArgument, kValueArgument, kSplitCall };
    for (const Shape shape : {kBinaryArgument, kUnplacedBinaryArgument, kValueArgument, kSplitCall})
        for (const bool prepare : {false, true}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << (prepare ? " grouped" : ""));
            PVMCodeBuilder b;
            b.setPrepare(prepare);
            ParserType* intType = &gTypePInt;
            PInt one(1), two(2), minusOne(-1), minusTwo(-2);
            const auto f = b.frame({intType, intType, intType, intType});  // t, a, b, m
            const Label fib = b.here();
            const Label recurse = b.label();
            Label back;
            b.enter(f).local(f, 0).argument(0).constant(&two).op(16, 4, intType).jumpIfFalse(recurse);
            b.argument(0).returnValue();
            b.place(recurse);
            Label firstCall, count;
            for (PInt* k : {&one, &two}) {
                if (shape == kValueArgument)
                    b.local(f, 3).argument(0).constant(k).op(4, 6, intType).drop(1);
                firstCall = b.here();
                b.local(f, k == &one ? 1 : 2).beginCall(back);
                if (shape == kBinaryArgument)
                    b.local(f, 3).argument(0).constant(k).op(4, 6, intType);
                else if (shape == kUnplacedBinaryArgument)
                    b.local(f, 3).constant(k == &one ? &minusOne : &minusTwo).argument(0).op(3, 6, intType);
                else if (shape == kValueArgument)
                    b.local(f, 3);
                else
                    b.local(f, 3).argument(0).op(27, 3).constant(k).op(35, 7, intType);
                count = b.here();
                b.endCall(fib, 1, back).drop(1);
            }
            b.local(f, 1).local(f, 1).local(f, 2).op(3, 6, intType).returnValue();
            const auto program = b.finish();
            // The binary n - k: a local, an argument and a constant.
            const uint8_t whole = shape == kBinaryArgument           ? uint8_t(I::kGroupCallBinaryIntPlaced + 3)
                                  : shape == kUnplacedBinaryArgument ? uint8_t(I::kGroupCallBinaryInt)
                                  : shape == kValueArgument          ? uint8_t(I::kGroupCallValues + 1)
                                                                     : uint8_t(I::kGroupResultAndReturn);
            EXPECT_EQ(program->at(firstCall)->handler, prepare ? whole : uint8_t(I::kLocal));
            EXPECT_EQ(program->at(count)->handler, prepare && shape == kSplitCall ? uint8_t(I::kGroupCall) : uint8_t(I::kValue));

            PVMContext context;
            PInt result(0), n(16);
            context.pushCallVarArgs(program->at(fib), &result, 1, &n);
            EXPECT_EQ(context.run(), PVMContext::kReturned);
            EXPECT_EQ(result.value, 987);
            EXPECT_EQ(context.top(), 0);
            context.pop();
            EXPECT_EQ(PVMFramePool::liveFrames(), 0);
        }
}

// A typed binary returned at once gives what its records give: into an int or a float
// result slot, into no result slot (the value goes nowhere), and into a slot of another
// type (record by record: the return fails the call, result untouched).
TEST(InterpreterValues, ReturnedBinariesGiveWhatTheirRecordsGive)
{
    using I = PVMInstruction;
    enum Slot { kSameType, kNoSlot, kOtherType };
    struct Outcome {
        int status;
        int top;
        float value;
        bool operator==(const Outcome&) const = default;
    };
    const auto run = [](bool floats, bool placed, Slot slot, bool prepare) {
        PVMCodeBuilder b;
        b.setPrepare(prepare);
        ParserType* type = floats ? static_cast<ParserType*>(&gTypePFloat) : &gTypePInt;
        const auto f = b.frame({type, type});
        PInt three(3);
        PFloat half(0.5f);
        PVariable* k = floats ? static_cast<PVariable*>(&half) : &three;
        const Label entry = b.here();
        b.enter(f).local(f, 1).argument(0).op(27, 3).drop(1);
        const Label group = b.here();
        // r = a + k (a local, a local, a constant), or r = k + a (not placed)
        if (placed)
            b.local(f, 0).local(f, 1).constant(k).op(3, 6, type).returnValue();
        else
            b.local(f, 0).constant(k).local(f, 1).op(3, 6, type).returnValue();
        const auto program = b.finish();
        if (prepare) {
            const uint8_t expected = placed ? (floats ? I::kGroupReturnBinaryFloatPlaced : I::kGroupReturnBinaryIntPlaced) + 1
                                            : (floats ? I::kGroupReturnBinaryFloat : I::kGroupReturnBinaryInt);
            EXPECT_EQ(program->at(group)->handler, expected);
        }
        PInt intResult(-1), intArgument(4);
        PFloat floatResult(-1.0f), floatArgument(4.0f);
        PVariable* argument = floats ? static_cast<PVariable*>(&floatArgument) : &intArgument;
        PVariable* same = floats ? static_cast<PVariable*>(&floatResult) : &intResult;
        PVariable* other = floats ? static_cast<PVariable*>(&intResult) : &floatResult;
        PVariable* result = slot == kSameType ? same : slot == kOtherType ? other : nullptr;
        PVMContext context;
        context.pushCallVarArgs(program->at(entry), result, 1, argument);
        const int status = context.run();
        const int top = context.top();
        context.popTo(-1);
        return Outcome{status, top, floats ? floatResult.value : float(intResult.value)};
    };
    for (const bool floats : {false, true})
        for (const bool placed : {false, true})
            for (const Slot slot : {kSameType, kNoSlot, kOtherType}) {
                SCOPED_TRACE(testing::Message() << (floats ? "float" : "int") << (placed ? " placed" : "") << " slot "
                                                << slot);
                const Outcome records = run(floats, placed, slot, false);
                EXPECT_EQ(run(floats, placed, slot, true), records);
                EXPECT_EQ(records.value, slot == kSameType ? (floats ? 4.5f : 7.0f) : -1.0f);
            }
}

// A whole call group whose values do not fit runs record by record: a float where its
// binary wants ints fails the call at the operator, an argument beyond the count at the
// argument.
TEST(InterpreterValues, WholeCallGroupsThatDoNotFitRunRecordByRecord)
{
    struct Case {
        const char* name;
        bool floatArgument;
        uint8_t argumentIndex;
    };
    const Case cases[] = {{"a float where ints are wanted", true, 0}, {"an argument beyond the count", false, 3}};
    for (const Case& c : cases)
        for (const bool prepare : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (prepare ? " grouped" : ""));
            PVMCodeBuilder b;
            b.setPrepare(prepare);
            ParserType* intType = &gTypePInt;
            PInt one(1);
            const auto f = b.frame({intType, intType});
            const Label callee = b.label();
            Label back;
            const Label entry = b.here();
            b.enter(f).local(f, 0).beginCall(back).local(f, 1).argument(c.argumentIndex).constant(&one).op(3, 6, intType);
            b.endCall(callee, 1, back).drop(1).local(f, 0).returnValue();
            b.place(callee).enter(b.frame()).argument(0).returnValue();
            const auto program = b.finish();
            EXPECT_EQ(program->at(entry)[1].handler == PVMInstruction::kGroupCallBinaryIntPlaced + 3, prepare);

            PVMContext context;
            PInt result(7), intArgument(5);
            PFloat floatArgument(5.0f);
            PVariable* argument = c.floatArgument ? static_cast<PVariable*>(&floatArgument) : &intArgument;
            context.pushCallVarArgs(program->at(entry), &result, 1, argument);
            EXPECT_EQ(context.run(), PVMContext::kReturned);
            EXPECT_EQ(result.value, 7);
            EXPECT_EQ(context.top(), 0);
            EXPECT_EQ(context.frameDepth(), 0);
            context.pop();
        }
}

// The run bound ends loops and recursion: each jump taken and each frame entry spends one,
// the same step by step, run record by record and run in groups; one spend short of what
// the code needs fails the call there, result untouched.
TEST(InterpreterValues, TheRunBoundEndsLoopsAndRecursionAlikeInEveryMode)
{
    enum Mode { kStep, kRecords, kGroups };
    struct Outcome {
        int status;
        int32_t result;
        int top;
        uint64_t left;
        bool operator==(const Outcome&) const = default;
    };
    // loop: total = 0; while (n > 0) { total += n; n -= 1; } result = total
    // fib: int fib (int n) { if (n < 2) return n; return fib (n - 1) + fib (n - 2); }
    const auto build = [](bool fib, bool prepare, PInt& zero, PInt& one, PInt& two) {
        PVMCodeBuilder b;
        b.setPrepare(prepare);
        ParserType* intType = &gTypePInt;
        const auto f = b.frame({intType, intType, intType, intType});
        const Label entry = b.here();
        if (!fib) {
            const Label loop = b.label(), done = b.label();
            b.enter(f).local(f, 1).argument(0).op(27, 3).drop(1).local(f, 0).constant(&zero).op(27, 3).drop(1);
            b.place(loop).local(f, 2).local(f, 1).constant(&zero).op(17, 4, intType).jumpIfFalse(done);
            b.local(f, 0).local(f, 1).op(34, 7, intType).drop(1);
            b.local(f, 1).constant(&one).op(35, 7, intType).drop(1).jump(loop);
            b.place(done).local(f, 0).returnValue();
        } else {
            const Label recurse = b.label();
            Label back;
            b.enter(f).local(f, 0).argument(0).constant(&two).op(16, 4, intType).jumpIfFalse(recurse);
            b.argument(0).returnValue();
            b.place(recurse);
            b.local(f, 1).beginCall(back).local(f, 3).argument(0).constant(&one).op(4, 6, intType);
            b.endCall(entry, 1, back).drop(1);
            b.local(f, 2).beginCall(back).local(f, 3).argument(0).constant(&two).op(4, 6, intType);
            b.endCall(entry, 1, back).drop(1);
            b.local(f, 1).local(f, 1).local(f, 2).op(3, 6, intType).returnValue();
        }
        return b.finish();
    };
    const auto runOnce = [&](bool fib, Mode mode, uint64_t bound) {
        PInt zero(0), one(1), two(2);
        const auto program = build(fib, mode == kGroups, zero, one, two);
        PVMContext context;
        PInt result(-5), n(fib ? 12 : 6);
        context.pushCallVarArgs(program->start(), &result, 1, &n);
        PVMContext::setRunBound(bound);
        int status = PVMContext::kContinue;
        if (mode == kStep)
            while ((status = context.step()) == PVMContext::kContinue) {}
        else
            status = context.run();
        const Outcome outcome{status, result.value, context.top(), PVMContext::runBoundLeft()};
        PVMContext::clearRunBound();
        context.clear();
        return outcome;
    };
    struct Case {
        bool fib;
        uint64_t needed;  // frame entries and jumps taken
        int32_t value;
    };
    // loop over 6: one entry, 6 jumps back and the jump out; fib (12): 465 entries, the
    // 233 calls of fib (0) and fib (1) jump nowhere, the other 232 jump to their recursion
    // and twice into the callee each.
    const Case cases[] = {{false, 8, 21}, {true, 465 + 232 + 2 * 232, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fib ? "fib" : "loop");
        for (const Mode mode : {kStep, kRecords, kGroups}) {
            SCOPED_TRACE(mode);
            EXPECT_EQ(runOnce(c.fib, mode, c.needed), (Outcome{PVMContext::kReturned, c.value, 0, 0}));
            EXPECT_EQ(runOnce(c.fib, mode, c.needed + 3), (Outcome{PVMContext::kReturned, c.value, 0, 3}));
            // One short: the last spend fails the call, leaving its result slot on top.
            EXPECT_EQ(runOnce(c.fib, mode, c.needed - 1), (Outcome{PVMContext::kReturned, -5, 0, 0}));
            EXPECT_EQ(runOnce(c.fib, mode, 0), (Outcome{PVMContext::kReturned, -5, 0, 0}));
        }
    }
}

TEST(InterpreterValues, AGroupWithoutStackRoomFailsAsItsRecordsWould)
{
    // The binary group pushes three values on its way; with two free slots it does not run
    // as a group, and its third record's push fails the call.
    for (const bool prepare : {false, true}) {
        PVMCodeBuilder b;
        b.setPrepare(prepare);
        const auto f = b.frame({&gTypePInt});
        PInt two(2);
        const Label entry = b.here();
        b.enter(f);
        for (int i = 0; i < 250; ++i)
            b.null();
        const Label group = b.here();
        b.local(f, 0).constant(&two).constant(&two).op(3, 6, &gTypePInt).drop(1).local(f, 0).returnValue();
        const auto program = b.finish();
        EXPECT_EQ(program->at(group)->handler == PVMInstruction::kGroupBinaryInt, prepare);

        PVMContext context;
        PInt result(7);
        context.pushCall(program->at(entry), &result, 0, nullptr);
        EXPECT_EQ(context.run(), PVMContext::kReturned);
        EXPECT_EQ(context.capacity(), 255);
        EXPECT_EQ(context.top(), 0);
        EXPECT_EQ(result.value, 7);
        context.pop();
    }
    // One slot fewer on the way and it fits.
    PVMCodeBuilder b;
    const auto f = b.frame({&gTypePInt});
    PInt two(2);
    const Label entry = b.here();
    b.enter(f);
    for (int i = 0; i < 249; ++i)
        b.null();
    b.local(f, 0).constant(&two).constant(&two).op(3, 6, &gTypePInt).drop(1).local(f, 0).returnValue();
    const auto program = b.finish();
    PVMContext context;
    PInt result(7);
    context.pushCall(program->at(entry), &result, 0, nullptr);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 4);
    context.pop();
}

TEST(InterpreterValues, YieldStoresIntoTheRunnersYieldResult)
{
    // wait (t): yield_result y; y.waitTime = t; y.returnCode = 3; yield y; return y
    PVMCodeBuilder b;
    const auto f = b.frame({&gTypePYieldResult});
    PInt three(3);
    const Label entry = b.here();
    b.enter(f);
    b.local(f, 0).call(PYieldResult::kWaitTime).argument(0).op(27, 3).drop(1);
    b.local(f, 0).call(PYieldResult::kReturnCode).constant(&three).op(27, 3).drop(1);
    b.local(f, 0).yield().drop(1).local(f, 0).returnValue();
    const auto program = b.finish();

    PVMContext context;
    PYieldResult runner;
    PFloat wait(0.25f);
    context.pushCallVarArgs(program->at(entry), &runner, 1, &wait);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    EXPECT_EQ(runner.waitTime.value, 0.25f);
    EXPECT_EQ(runner.returnCode.value, 3);
    runner.waitTime.value = -1.0f;
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(runner.waitTime.value, 0.25f);  // the returned value
    context.pop();

    // An "int" result slot takes no yield_result: the call fails, the int untouched.
    PInt number(5);
    context.pushCallVarArgs(program->at(entry), &number, 1, &wait);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(number.value, 5);
    context.pop();
}

TEST(InterpreterValues, ElementsConversionsAndReferences)
{
    PSymbolTable table;
    table.linkBuiltIns();
    PTypeSymbol* arraySymbol = gTypePInt.makeArrayType(&table, 3, nullptr);
    PTypeSymbol* referenceSymbol = gTypePFloat.makeReferenceType(&table, nullptr);
    ASSERT_NE(arraySymbol, nullptr);
    ASSERT_NE(referenceSymbol, nullptr);
    ParserType* arrayType = arraySymbol->type();
    ParserType* referenceType = referenceSymbol->type();

    PVMCodeBuilder b;
    const auto f = b.frame({arrayType, &gTypePInt, referenceType});
    PInt two(2), forty(40);
    const Label entry = b.here();
    b.enter(f);
    // array[2] = 40; result = array[2] (an element is a value in place)
    b.local(f, 0).constant(&two).element().constant(&forty).op(27, 3).drop(1);
    b.argument(0).local(f, 0).constant(&two).element().op(27, 3).drop(1);
    // int local = convert (float argument 1); result 2 = local
    b.argument(1).convert(&gTypePInt, f, 1).drop(1);
    b.argument(2).local(f, 1).op(27, 3).drop(1);
    // the reference local binds argument 1; result 3 = that reference's target through a copy
    b.argument(1).bind(f, 2).drop(1);
    b.argument(3).local(f, 2).cast(&gTypePFloat).op(27, 3).drop(1);
    b.ret();
    const auto program = b.finish();

    PVMContext context;
    PInt element(0), converted(0);
    PFloat source(-7.9f), target(0.0f);
    context.pushCallVarArgs(program->at(entry), nullptr, 4, &element, &source, &converted, &target);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(element.value, 40);
    EXPECT_EQ(converted.value, -7);
    EXPECT_EQ(target.value, -7.9f);
    context.pop();
    // An element of an empty growable array is null: the call fails cleanly.
    PTypeSymbol* growable = gTypePInt.makeArrayType(&table, 0, nullptr);
    PVMCodeBuilder e;
    const auto g = e.frame({growable->type()});
    const Label emptyEntry = e.here();
    e.enter(g).argument(0).local(g, 0).constant(&two).element().op(27, 3).drop(1).ret();
    const auto emptyProgram = e.finish();
    PInt untouched(11);
    context.pushCallVarArgs(emptyProgram->at(emptyEntry), nullptr, 1, &untouched);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(untouched.value, 11);
    EXPECT_EQ(context.frameDepth(), 0);
    context.pop();
}

} // namespace
