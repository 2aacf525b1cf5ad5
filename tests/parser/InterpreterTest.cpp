// The interpreter: frames and their chunks, the pooled stacks, calls by jump and through
// callMethod, returns, yields, and code that breaks the rules failing its call cleanly.
// Every test runs twice, the second time with the stack moved at every frame entry.

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PSymbol.h"
#include "VMTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vmtest;
using scripttest::Int;

namespace {

using Label = PVMCodeBuilder::Label;

INSTANTIATE_TEST_SUITE_P(Stack, VMTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Moving" : "Kept"; });

TEST_P(VMTest, ReturningFromTheOutermostFrameLeavesTheNativeResultSlotOnTop)
{
    PVMCodeBuilder b;
    const auto f = b.frame({&gCountedType});
    const Label entry = b.here();
    b.enter(f).argument(0).returnValue();
    const auto program = b.finish();

    const int pooled = PVMStackPool::pooled();
    PVMContext context;
    Num result(-1), argument(12);
    ASSERT_EQ(context.pushCallVarArgs(program->at(entry), &result, 1, &argument), 3);
    EXPECT_EQ(context.instructionPointer(), program->at(entry));
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 12);
    EXPECT_EQ(context.top(), 0);
    EXPECT_EQ(context.slot(0).object, &result);
    EXPECT_EQ(context.frameDepth(), 0);
    EXPECT_EQ(context.currentFrame(), nullptr);
    EXPECT_EQ(context.instructionPointer(), nullptr);  // the native caller's, from the return slot
    EXPECT_EQ(context.lastChunk(), nullptr);
    // Popping the result slot hands the stack back to the pool.
    EXPECT_EQ(context.pop(), &result);
    EXPECT_FALSE(context.hasStack());
    EXPECT_EQ(PVMStackPool::pooled(), std::max(pooled, 1));
}

TEST_P(VMTest, FramesAreCarvedByCompiledSizeFromStandardChunksAndLargeOnesGetTheirOwn)
{
    PVMCodeBuilder b;
    const auto full = b.frame({}, 1008);
    const auto tiny = b.frame();
    const auto over = b.frame({}, 1009);
    EXPECT_EQ(b.layoutOf(tiny)->compiledSize, 12u);
    const Label inner = b.here();
    b.enter(tiny).null().yield().drop(1).ret();
    const Label outer = b.here();
    Label back;
    b.enter(full).null().beginCall(back).endCall(inner, 0, back).drop(1).ret();
    const Label large = b.here();
    b.enter(over).null().yield().drop(1).ret();
    const auto program = b.finish();

    PVMContext context;
    context.pushCall(program->at(outer), nullptr, 0, nullptr);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    // 1008 bytes fill a standard chunk; the next frame takes a second one.
    const PVMFrameChunk* first = context.firstChunk();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isStandard());
    EXPECT_EQ(first->capacity, 1008u);
    EXPECT_EQ(first->used, 1008u);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next, context.lastChunk());
    EXPECT_EQ(context.lastChunk()->used, 12u);
    EXPECT_EQ(context.frameDepth(), 2);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(context.firstChunk(), nullptr);
    context.pop();

    // 1009 bytes: a chunk of its own (1009 + 16 bytes as compiled), freed, not pooled.
    const int pooled = PVMFramePool::pooled();
    context.pushCall(program->at(large), nullptr, 0, nullptr);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    ASSERT_NE(context.lastChunk(), nullptr);
    EXPECT_FALSE(context.lastChunk()->isStandard());
    EXPECT_EQ(context.lastChunk()->capacity + PVMFramePool::kChunkHeaderBytes, 1025u);
    EXPECT_EQ(context.firstChunk(), context.lastChunk());
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(context.lastChunk(), nullptr);
    EXPECT_EQ(PVMFramePool::pooled(), pooled);
    context.pop();
}

TEST_P(VMTest, FrameLayoutsMapCompiledOffsetsToNativeOnes)
{
    PVMCodeBuilder b;
    const auto f = b.frame({&gCountedType, &gTestYieldType, &gNumType});
    const PVMFrameLayout* layout = b.layoutOf(f);
    ASSERT_EQ(layout->localCount, 3u);
    // Compiled: the 12-byte header, then 8, 20 and 8 bytes.
    EXPECT_EQ(layout->compiledSize, 12u + 8 + 20 + 8);
    EXPECT_EQ(layout->locals[0].compiledOffset, 12u);
    EXPECT_EQ(layout->locals[1].compiledOffset, 20u);
    EXPECT_EQ(layout->locals[2].compiledOffset, 40u);
    // Natively: the 24-byte header, then each local at its own size and alignment.
    EXPECT_EQ(layout->locals[0].offset, kPVMFrameHeaderSize);
    EXPECT_EQ(layout->locals[1].offset, kPVMFrameHeaderSize + sizeof(Counted));
    EXPECT_EQ(layout->nativeSize, kPVMFrameHeaderSize + sizeof(Counted) + sizeof(TestYield) + sizeof(Num));
    EXPECT_EQ(layout->findCompiled(20), &layout->locals[1]);
    EXPECT_EQ(layout->findCompiled(24), nullptr);
    EXPECT_EQ(layout->findCompiled(0), nullptr);

    // Refused: overlapping locals, a local past the frame, one inside the header, a type
    // without instances, out of order.
    PVMFrameLayout refused{};
    PVMLocal overlapping[] = {{&gNumType, 0, 12}, {&gNumType, 0, 16}};
    EXPECT_FALSE(pvmLayOutFrame(refused, overlapping, 2, 100));
    PVMLocal outside[] = {{&gNumType, 0, 12}};
    EXPECT_FALSE(pvmLayOutFrame(refused, outside, 1, 16));
    PVMLocal inHeader[] = {{&gNumType, 0, 8}};
    EXPECT_FALSE(pvmLayOutFrame(refused, inHeader, 1, 100));
    PVMLocal empty[] = {{&gTypeInvalid, 0, 12}};
    EXPECT_FALSE(pvmLayOutFrame(refused, empty, 1, 100));
    PVMLocal unordered[] = {{&gNumType, 0, 20}, {&gNumType, 0, 12}};
    EXPECT_FALSE(pvmLayOutFrame(refused, unordered, 2, 100));
    EXPECT_FALSE(pvmLayOutFrame(refused, nullptr, 0, 11));
    EXPECT_EQ(refused.nativeSize, 0u);
}

TEST_P(VMTest, FramesOfOneNumberTypeBuildTheirLocalsInOneRun)
{
    using L = PVMFrameLayout;
    const struct {
        const char* name;
        std::vector<ParserType*> types;
        uint16_t flags;
    } layouts[] = {
        {"ints", {&gTypePInt, &gTypePInt, &gTypePInt}, L::kNumbersOnly | L::kAllInts},
        {"floats", {&gTypePFloat, &gTypePFloat}, L::kNumbersOnly | L::kAllFloats},
        {"mixed numbers", {&gTypePInt, &gTypePFloat}, L::kNumbersOnly},
        {"an int and another type", {&gTypePInt, &gNumType}, 0},
        {"no locals", {}, L::kNumbersOnly},
    };
    for (const auto& c : layouts) {
        SCOPED_TRACE(c.name);
        std::vector<PVMLocal> locals;
        uint32_t compiled = kPVMCompiledFrameHeaderSize;
        for (ParserType* type : c.types) {
            locals.push_back(PVMLocal{type, 0, compiled});
            compiled += static_cast<uint32_t>(type->getCompiledSize());
        }
        PVMFrameLayout layout{};
        ASSERT_TRUE(pvmLayOutFrame(layout, locals.data(), static_cast<uint32_t>(locals.size()), compiled));
        EXPECT_EQ(layout.flags, c.flags);
    }

    // Each entry builds fresh zeros of the right class over the bytes the last frame left,
    // whatever the number of locals: argument 0 takes local 0 and adds every other one (which
    // fails unless each is exactly an int, or a float), then each local becomes argument 1,
    // so that a local the next entry did not build shows in the sum.
    for (ParserType* type : std::vector<ParserType*>{&gTypePInt, &gTypePFloat}) {
        for (int count = 1; count <= 9; ++count) {
            SCOPED_TRACE(std::string(type == &gTypePInt ? "ints: " : "floats: ") + std::to_string(count));
            PVMCodeBuilder b;
            const auto f = b.frame(std::vector<ParserType*>(count, type));
            const Label entry = b.here();
            b.enter(f).argument(0).local(f, 0).op(27, 3).drop(1);  // argument 0 = local 0
            for (int i = 1; i < count; ++i)
                b.argument(0).local(f, i).op(34, 7, type).drop(1);  // argument 0 += local i
            for (int i = 0; i < count; ++i)
                b.local(f, i).argument(1).op(27, 3).drop(1);  // local i = argument 1
            b.ret();
            const auto program = b.finish();
            PVMContext context;
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(run);
                PInt intOut(5), intIn(7);
                PFloat floatOut(5.0f), floatIn(7.0f);
                const bool ints = type == &gTypePInt;
                context.pushCallVarArgs(program->at(entry), nullptr, 2,
                                        ints ? static_cast<PVariable*>(&intOut) : &floatOut,
                                        ints ? static_cast<PVariable*>(&intIn) : &floatIn);
                EXPECT_EQ(context.run(), PVMContext::kReturned);
                EXPECT_EQ(ints ? intOut.value : floatOut.value, 0);
                context.popTo(-1);
            }
        }
    }
}

TEST_P(VMTest, LocalsAreBuiltOnEntryAndDestroyedWhenTheFrameIsLeft)
{
    PVMCodeBuilder b;
    const auto f = b.frame({&gCountedType, &gCountedType});
    const Label entry = b.here();
    b.enter(f).null().yield().drop(1).ret();
    const auto program = b.finish();

    const int before = Counted::alive;
    PVMContext context;
    context.pushCall(program->at(entry), nullptr, 0, nullptr);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    EXPECT_EQ(Counted::alive, before + 2);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(Counted::alive, before);

    // clear and attach leave every frame too.
    context.pushCall(program->at(entry), nullptr, 0, nullptr);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    context.attach(nullptr);
    EXPECT_EQ(Counted::alive, before);
    EXPECT_EQ(context.frameDepth(), 0);
    EXPECT_EQ(context.instructionPointer(), nullptr);
    EXPECT_TRUE(context.hasStack());  // attach keeps the stack
    context.pushCall(program->at(entry), nullptr, 0, nullptr);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    context.clear();
    EXPECT_EQ(Counted::alive, before);
    EXPECT_FALSE(context.hasStack());
    EXPECT_EQ(context.lastChunk(), nullptr);
}

TEST_P(VMTest, PoolsKeepAtMostFourStacksAndEightChunks)
{
    PVMCodeBuilder b;
    const auto f = b.frame();
    const Label entry = b.here();
    b.enter(f).null().yield().drop(1).ret();
    const auto program = b.finish();

    pvReleaseVMPools();
    EXPECT_EQ(PVMStackPool::pooled(), 0);
    EXPECT_EQ(PVMFramePool::pooled(), 0);
    {
        std::vector<std::unique_ptr<PVMContext>> contexts;
        for (int i = 0; i < 10; ++i) {
            contexts.push_back(std::make_unique<PVMContext>());
            contexts.back()->pushCall(program->at(entry), nullptr, 0, nullptr);
            ASSERT_EQ(contexts.back()->run(), PVMContext::kYielded);
        }
        EXPECT_EQ(PVMStackPool::live(), liveStacks + 10);
        EXPECT_EQ(PVMFramePool::liveFrames(), liveFrames + 10);
        // Nothing is released while they are in use.
        EXPECT_FALSE(pvReleaseVMPools());
    }
    EXPECT_EQ(PVMStackPool::pooled(), PVMStackPool::kMaxPooled);
    EXPECT_EQ(PVMFramePool::pooled(), PVMFramePool::kMaxPooled);
    // The steady state allocates nothing: a new call takes pooled blocks.
    {
        PVMContext context;
        context.pushCall(program->at(entry), nullptr, 0, nullptr);
        ASSERT_EQ(context.run(), PVMContext::kYielded);
        EXPECT_EQ(PVMStackPool::pooled(), PVMStackPool::kMaxPooled - 1);
        EXPECT_EQ(PVMFramePool::pooled(), PVMFramePool::kMaxPooled - 1);
    }
    EXPECT_TRUE(pvReleaseVMPools());
    EXPECT_EQ(PVMStackPool::pooled(), 0);
    EXPECT_EQ(PVMFramePool::pooled(), 0);
}

TEST_P(VMTest, FrameEntryKeeps128FreeSlots)
{
    PVMCodeBuilder b;
    const auto f = b.frame();
    const Label entry = b.here();
    b.enter(f).ret();
    const auto program = b.finish();

    // Entered at top t: free slots are 255 - t - 1, and fewer than 128 grow the stack once.
    struct Case {
        int top;
        int capacity;
    };
    for (const Case c : {Case{126, 255}, Case{127, 383}, Case{130, 383}, Case{0 + 2, 255}}) {
        PVMContext context;
        Num filler;
        ASSERT_TRUE(context.acquireStack());
        for (int i = 0; i < c.top - 2; ++i)
            context.push(&filler);
        ASSERT_EQ(context.pushCall(program->at(entry), nullptr, 0, nullptr), c.top);
        EXPECT_EQ(context.run(), PVMContext::kReturned);
        EXPECT_EQ(context.capacity(), c.capacity) << c.top;
        EXPECT_EQ(context.top(), c.top - 2);
        EXPECT_EQ(context.slot(0).object, c.top > 2 ? &filler : nullptr);
    }
    // acquireStack reads free slots the same way.
    PVMContext context;
    Num filler;
    for (int i = 0; i < 127; ++i)
        context.push(&filler);
    EXPECT_EQ(context.freeSlots(), 128);
    ASSERT_TRUE(context.acquireStack());
    EXPECT_EQ(context.capacity(), 255);
    context.push(&filler);
    ASSERT_TRUE(context.acquireStack());
    EXPECT_EQ(context.capacity(), 383);
    EXPECT_EQ(context.slot(127).object, &filler);
}

TEST_P(VMTest, ScriptCallsJumpAndReturnIntoTheCaller)
{
    // twice (x) = x + x, called twice from the entry: result = twice (a) + twice (b).
    PVMCodeBuilder b;
    const auto twiceFrame = b.frame();
    const auto mainFrame = b.frame({&gNumType, &gNumType});
    const Label twice = b.here();
    b.enter(twiceFrame).argument(0).argument(1).argument(1).op(3, 6, &gNumType).drop(1).ret();
    const Label entry = b.here();
    Label first, second;
    b.enter(mainFrame);
    b.local(mainFrame, 0).beginCall(first).local(mainFrame, 0).argument(0).endCall(twice, 2, first).drop(1);
    b.local(mainFrame, 1).beginCall(second).local(mainFrame, 1).argument(1).endCall(twice, 2, second).drop(1);
    b.argument(2).local(mainFrame, 0).local(mainFrame, 1).op(3, 6, &gNumType).drop(1).ret();
    const auto program = b.finish();

    PVMContext context;
    Num a(20), c(1), result(-1);
    context.pushCallVarArgs(program->at(entry), nullptr, 3, &a, &c, &result);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 42);
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

TEST_P(VMTest, AReturnDropsTheMarkedSlotsTheCalleeLeftOnTheStack)
{
    // Both callees push a marked word and a code position and leave them: the return drops
    // their marks with the call block's, so the caller consumes its own slots as before.
    PVMCodeBuilder b;
    const auto calleeFrame = b.frame();
    const auto mainFrame = b.frame({&gNumType});
    const Label byValue = b.here();
    b.enter(calleeFrame).word(7).code(byValue).argument(0).returnValue();
    const Label byReturn = b.here();
    b.enter(calleeFrame).code(byValue).word(9).ret();
    const Label entry = b.here();
    Label first, second;
    b.enter(mainFrame);
    b.local(mainFrame, 0).beginCall(first).argument(0).endCall(byValue, 1, first).drop(1);
    b.argument(1).beginCall(second).argument(0).endCall(byReturn, 1, second).drop(1);
    b.argument(1).local(mainFrame, 0).local(mainFrame, 0).op(3, 6, &gNumType).drop(1).ret();
    const auto program = b.finish();

    PVMContext context;
    Num a(21), result(-1);
    context.pushCallVarArgs(program->at(entry), nullptr, 2, &a, &result);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 42);
    EXPECT_EQ(context.top(), 0);
    EXPECT_FALSE(context.isMarked(1));
    context.pop();
}

TEST_P(VMTest, StepReportsEachInstruction)
{
    PVMCodeBuilder b;
    const auto f = b.frame();
    const Label entry = b.here();
    b.enter(f).null().null().drop(2).ret();
    const auto program = b.finish();

    PVMContext context;
    Num result;
    context.pushCall(program->at(entry), &result, 0, nullptr);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(context.step(), PVMContext::kContinue) << i;
        EXPECT_EQ(context.instructionPointer(), program->at(entry) + i + 1);
    }
    EXPECT_EQ(context.top(), 2);
    EXPECT_EQ(context.step(), PVMContext::kReturned);
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

TEST_P(VMTest, NativeMethodsGetTheCallBlockAndAccessorsPushTheirMember)
{
    Probe probe;
    probe.accessorIndex = 0x105;
    probe.member.value = 9;
    std::vector<int> seen;
    probe.method = [&](PVMCallBlock& call) {
        seen.push_back(call.count());
        for (int i = 0; i < call.count(); ++i)
            seen.push_back(static_cast<Num*>(call.arg(i))->value);
        call.setResultInt(100 + call.count());
    };

    PVMCodeBuilder b;
    const auto f = b.frame({&gNumType});
    const Label entry = b.here();
    Label r1, r2, r3;
    Num two(2), three(3);
    b.enter(f);
    // result (the native Int argument 0), return, two arguments, count, object, call
    b.argument(0).beginCall(r1).constant(&two).constant(&three).word(2).constant(&probe).call(0x101).place(r1);
    b.drop(1);
    b.argument(0).beginCall(r2).word(0).constant(&probe).callDirect(0x102).place(r2).drop(1);
    b.argument(0).beginCall(r3).word(0).constant(&probe).callMember(0x103).place(r3).drop(1);
    // The accessor: the member comes on top; copy it into the result.
    b.argument(0).constant(&probe).callMember(0x105).op(27, 3).drop(1);
    b.ret();
    const auto program = b.finish();

    PVMContext context;
    Int result(-1);
    context.pushCallVarArgs(program->at(entry), nullptr, 1, &result);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(seen, (std::vector<int>{2, 2, 3, 0, 0}));
    EXPECT_EQ(probe.calls, 4);
    EXPECT_EQ(probe.lastIndex, 0x105);
    EXPECT_EQ(result.value, 9);
    context.pop();
}

TEST_P(VMTest, FunctionValuesRunNestedAndReturnIntoTheFlaggedFrame)
{
    // square (x) = x * x, reached as a function value from the caller's frame.
    PVMCodeBuilder b;
    const auto sf = b.frame();
    const auto mf = b.frame({&gNumType});
    const Label square = b.here();
    b.enter(sf).argument(0).argument(0).argument(0).op(2, 6, &gNumType).drop(1).ret();
    PFuncSymbol function;
    const Label entry = b.here();
    Label back;
    b.enter(mf).local(mf, 0).beginCall(back).argument(0).word(1).symbol(&function).call(0).place(back);
    b.argument(1).local(mf, 0).op(27, 3).drop(2).ret();
    const auto program = b.finish();
    function.setEntry(program->at(square), nullptr);

    PVMContext context;
    Num x(7), result(0);
    context.pushCallVarArgs(program->at(entry), nullptr, 2, &x, &result);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(x.value, 49);  // square wrote its argument, x, which the call passed
    EXPECT_EQ(result.value, 0);
    context.pop();

    // A function value called by native code on an idle context runs to its return.
    Num y(5);
    context.pushCallVarArgs(nullptr, nullptr, 1, &y);
    function.getValue()->callMethod(0, context);
    EXPECT_EQ(y.value, 25);
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

TEST_P(VMTest, AYieldInsideANestedRunEndsOnlyThatRun)
{
    // The caller calls a function value that yields: the yield ends the nested run, the
    // outer run goes on in the callee after its yield, and the callee's return into the
    // re-entered caller ends the outer run (3), with the caller still active.
    PVMCodeBuilder b;
    const auto yf = b.frame();
    const auto of = b.frame({&gTestYieldType});
    TestYield value(77), finalValue(5);
    const Label yielding = b.here();
    b.enter(yf).constant(&value).yield().drop(1).constant(&finalValue).returnValue();
    PFuncSymbol function;
    const Label outer = b.here();
    Label back;
    b.enter(of).local(of, 0).beginCall(back).word(0).symbol(&function).call(0).place(back);
    const Label after = back;
    b.drop(1).ret();
    const auto program = b.finish();
    function.setEntry(program->at(yielding), nullptr);

    PVMContext context;
    TestYield runner(0);
    context.pushCall(program->at(outer), &runner, 0, nullptr);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    // The yield went to the outermost "yield_result" slot: the runner's.
    EXPECT_EQ(runner.value, 77);
    EXPECT_EQ(context.frameDepth(), 1);
    EXPECT_EQ(context.instructionPointer(), program->at(after));
    ASSERT_NE(context.currentFrame(), nullptr);
    EXPECT_EQ(context.currentFrame()->flags & PVMFrame::kReentered, 0);
    const auto* local = static_cast<TestYield*>(context.currentFrame()->local(program->offsetOf(of, 0)));
    EXPECT_EQ(local->value, 5);
    // Running again finishes the caller.
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(context.frameDepth(), 0);
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

// A coroutine C called by the runner calls M, which calls Y, which yields: the value goes
// through the consecutive "yield_result" result slots to the runner's object; a result slot
// of another type stops the walk.
TEST_P(VMTest, YieldReachesTheRunnerThroughYieldResultSlotsAndRunResumesAfterIt)
{
    PVMCodeBuilder b;
    const auto yf = b.frame();
    const auto mf = b.frame({&gTestYieldType});
    const auto cf = b.frame({&gTestYieldType});
    const auto otherCf = b.frame({&gNumType});
    TestYield value(77), finalValue(5);
    const Label y = b.here();
    b.enter(yf).constant(&value).yield();
    const Label afterYield = b.here();
    b.drop(1).constant(&finalValue).returnValue();
    const Label m = b.here();
    Label back;
    b.enter(mf).local(mf, 0).beginCall(back).endCall(y, 0, back).drop(1).ret();
    const Label c = b.here();
    b.enter(cf).local(cf, 0).beginCall(back).endCall(m, 0, back).drop(1).ret();
    const Label otherC = b.here();
    b.enter(otherCf).local(otherCf, 0).beginCall(back).endCall(m, 0, back).drop(1).ret();
    const auto program = b.finish();

    PVMContext context;
    TestYield runner(0);
    context.pushCall(program->at(c), &runner, 0, nullptr);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    EXPECT_EQ(runner.value, 77);
    EXPECT_EQ(context.frameDepth(), 3);
    EXPECT_EQ(context.instructionPointer(), program->at(afterYield));
    EXPECT_EQ(context.slot(context.top()).object, &value);  // the yielded value stays
    // Resuming runs on after the yield, to the end.
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(runner.value, 77);
    EXPECT_EQ(context.top(), 0);
    context.pop();

    // M's result slot is a "num": the walk stops there and the value stays in the
    // innermost result slot, M's local.
    runner.value = 0;
    context.pushCall(program->at(otherC), &runner, 0, nullptr);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    EXPECT_EQ(runner.value, 0);
    PVMFrame* mFrame = context.currentFrame()->caller;
    ASSERT_NE(mFrame, nullptr);
    EXPECT_EQ(static_cast<TestYield*>(mFrame->local(program->offsetOf(mf, 0)))->value, 77);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    context.pop();
}

TEST_P(VMTest, CompareSubCodesStoreIntoAnIntResult)
{
    struct Case {
        uint8_t code;
        int32_t left, right;
        int32_t expected;  // -7: nothing stored
    };
    const Case cases[] = {
        {0, 3, 3, 1},  {0, 3, 4, 0},  {1, 3, 4, 1},  {1, 4, 4, 0},  {16, 3, 4, 1}, {16, 4, 4, 0},
        {17, 5, 4, 1}, {17, 4, 4, 0}, {18, 4, 4, 1}, {18, 3, 4, 0}, {19, 4, 4, 1}, {19, 5, 4, 0},
        {2, 4, 4, -7}, {20, 1, 2, -7},
    };
    for (const Case& c : cases) {
        Num left(c.left), right(c.right);
        PVMCodeBuilder b;
        const auto f = b.frame();
        const Label entry = b.here();
        b.enter(f).argument(0).constant(&left).constant(&right).op(c.code, 4, &gNumType).drop(1).ret();
        const auto program = b.finish();
        PVMContext context;
        Int result(-7);
        context.pushCallVarArgs(program->at(entry), nullptr, 1, &result);
        ASSERT_EQ(context.run(), PVMContext::kReturned);
        EXPECT_EQ(result.value, c.expected) << int(c.code) << " " << c.left << " " << c.right;
    }
}

TEST_P(VMTest, OperatorKindsTakeTheirOperandsAndLeaveTheResult)
{
    PVMCodeBuilder b;
    const auto f = b.frame({&gNumType});
    Num five(5), seven(7), zero(0);
    const Label entry = b.here();
    b.enter(f);
    b.argument(0).constant(&five).constant(&seven).op(3, 6, &gNumType).drop(1);  // a = 5 + 7
    b.argument(0).constant(&five).op(34, 7, &gNumType).drop(1);                  // a += 5
    b.argument(1).argument(0).op(90, 1, &gNumType).drop(1);                      // b = a++
    b.argument(2).constant(&zero).op(0, 2).drop(1);                              // c = !0
    b.local(f, 0).argument(0).op(27, 3).drop(1);                                 // local = a
    b.argument(3).local(f, 0).op(27, 3).drop(1);                                 // d = local
    b.null().op(3, 5).drop(1);                                                   // kind 5: nothing
    b.ret();
    const auto program = b.finish();

    PVMContext context;
    Num a, c, d;
    Int truth(-1);
    context.pushCallVarArgs(program->at(entry), nullptr, 4, &a, &c, &truth, &d);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(a.value, 18);
    EXPECT_EQ(c.value, 17);
    EXPECT_EQ(truth.value, 1);
    EXPECT_EQ(d.value, 18);
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

TEST_P(VMTest, ConditionalJumpsPopTheirValue)
{
    // Counts down from the argument to 0 with a loop: result = number of turns.
    PVMCodeBuilder b;
    const auto f = b.frame();
    Num one(1);
    const Label entry = b.here();
    const Label loop = b.label(), done = b.label();
    b.enter(f).place(loop).argument(0).jumpIfFalse(done);
    b.argument(0).constant(&one).op(35, 7, &gNumType).drop(1);
    b.argument(1).constant(&one).op(34, 7, &gNumType).drop(1);
    b.argument(1).jumpIfTrue(loop);
    b.place(done).ret();
    const auto program = b.finish();

    PVMContext context;
    Num n(6), turns(0);
    context.pushCallVarArgs(program->at(entry), nullptr, 2, &n, &turns);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(n.value, 0);
    EXPECT_EQ(turns.value, 6);
    context.pop();
}

TEST_P(VMTest, CallBlocksAreOnlyWhatPushWordAndPushCodeMarked)
{
    PVMContext context;
    Num a(1);
    Probe probe;
    int count = -1;
    PVariable* first = &a;
    probe.method = [&](PVMCallBlock& call) {
        count = call.count();
        first = call.arg(0);
    };
    // An argument that is a word makes no call block.
    context.push(nullptr);
    context.pushCode(nullptr);
    context.pushWord(12345);
    context.pushWord(1);
    EXPECT_FALSE(context.isCallBlock(context.top(), nullptr));
    EXPECT_TRUE(context.isMarked(2));
    EXPECT_FALSE(context.isMarked(0));
    probe.callMethod(0x100, context);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(first, nullptr);
    context.popTo(-1);
    // A count that is an object pointer is no count.
    context.push(nullptr);
    context.pushCode(nullptr);
    context.push(&a);
    EXPECT_FALSE(context.isCallBlock(context.top(), nullptr));
    context.popTo(-1);
    // A well-formed one; pop gives null for its marked slots.
    context.push(nullptr);
    context.pushCode(nullptr);
    context.push(&a);
    context.pushWord(1);
    int n = -1;
    EXPECT_TRUE(context.isCallBlock(3, &n));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(context.pop(), nullptr);
    EXPECT_FALSE(context.isMarked(3));
    EXPECT_EQ(context.pop(), &a);
    EXPECT_EQ(context.pop(), nullptr);
    EXPECT_EQ(context.pop(), nullptr);
    EXPECT_FALSE(context.hasStack());
}

TEST_P(VMTest, InsertSelfMakesTheInstanceArgumentZero)
{
    PVMCodeBuilder b;
    const auto f = b.frame();
    const Label entry = b.here();
    // result = argument 0 + argument 1
    b.enter(f).argument(2).argument(0).argument(1).op(3, 6, &gNumType).drop(1).ret();
    const auto program = b.finish();

    PVMContext context;
    Num self(40), two(2), result(0);
    context.pushCallVarArgs(program->at(entry), nullptr, 2, &two, &result);
    ASSERT_TRUE(context.insertSelf(&self));
    EXPECT_EQ(context.top(), 5);
    EXPECT_EQ(context.slot(5).word, 3);
    EXPECT_EQ(context.slot(2).object, &self);
    int count = 0;
    EXPECT_TRUE(context.isCallBlock(5, &count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 42);
    context.pop();
    // No call block on top: nothing happens.
    context.push(&self);
    EXPECT_FALSE(context.insertSelf(&two));
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

TEST_P(VMTest, PushFunctionCallTakesTheSymbolsEntry)
{
    PVMCodeBuilder b;
    const auto f = b.frame();
    const Label entry = b.here();
    b.enter(f).argument(0).returnValue();
    const auto program = b.finish();

    PFuncSymbol function;
    function.setEntry(program->at(entry), nullptr);
    PVMContext context;
    Num result(0), argument(31);
    ASSERT_GE(context.pushFunctionCall(&function, &result, 1, &argument), 0);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 31);
    context.pop();
    // A function without an entry ends the call at once, result untouched.
    PFuncSymbol unlinked;
    result.value = 0;
    context.pushFunctionCall(&unlinked, &result, 1, &argument);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 0);
    EXPECT_EQ(context.top(), 0);
    context.pop();
    context.pushFunctionCall(nullptr, &result, 0);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

// Code that breaks the rules: the call fails cleanly, as if it had returned, leaving the
// result slot untouched on top, the stack below it intact and no frame behind.
struct Hostile {
    const char* name;
    std::function<void(PVMCodeBuilder&, Label entry)> build;
};

struct HostileFixture {
    Num two{2}, three{3};
    PInt intOne{1};
    Int index{0};
    Probe probe;
    PFuncSymbol self;
};

std::vector<Hostile> hostileCases(HostileFixture& h)
{
    return {
        // These end in returning a value, so that code let through would show in the result.
        {"argument index beyond the count",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).argument(1).drop(1).constant(&h.three).returnValue();
         }},
        {"drop below the frame",
         [&h](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame()).drop(1).constant(&h.three).returnValue(); }},
        {"drop of two with one slot above the frame",
         [&h](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame()).constant(&h.two).drop(2).ret(); }},
        {"operator with too few operands",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).constant(&h.two).constant(&h.two).op(3, 6, &gNumType).drop(1).ret();
         }},
        {"call of a null object",
         [](PVMCodeBuilder& b, Label entry) {
             Label back;
             b.place(entry).enter(b.frame()).null().beginCall(back).word(0).null().call(5).place(back).drop(1).ret();
         }},
        {"condition that is null",
         [](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame()).null().jumpIfTrue(entry).ret(); }},
        {"cast of null", [](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame()).null().cast(&gNumType).ret(); }},
        {"copy of null",
         [](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gNumType});
             b.place(entry).enter(f).null().copy(f, 0).ret();
         }},
        {"operand of another type",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gNumType});
             b.place(entry).enter(f).local(f, 0).constant(&h.two).constant(&h.index).op(3, 6, &gNumType).drop(1).ret();
         }},
        {"operator result of another type",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).constant(&h.index).constant(&h.two).constant(&h.three).op(3, 6, &gNumType).ret();
         }},
        {"assignment from another type",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).constant(&h.two).constant(&h.index).op(27, 3).ret();
         }},
        {"copy into a local of another type",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gNumType});
             b.place(entry).enter(f).constant(&h.index).copy(f, 0).ret();
         }},
        {"return of another type",
         [&h](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame()).constant(&h.index).returnValue(); }},
        {"yield of another type",
         [&h](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame()).constant(&h.index).yield().ret(); }},
        {"element index that is no int",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).constant(&h.two).constant(&h.three).element().ret();
         }},
        {"element of something that is no array",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).constant(&h.two).constant(&h.index).element().ret();
         }},
        {"null result slot",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).null().constant(&h.two).constant(&h.three).op(16, 4, &gNumType).ret();
         }},
        {"null result slot of a unary operator",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).null().constant(&h.two).op(88, 0, &gNumType).ret();
         }},
        {"runaway recursion",
         [](PVMCodeBuilder& b, Label entry) {
             Label back;
             b.place(entry).enter(b.frame()).null().beginCall(back).endCall(entry, 0, back).drop(1).ret();
         }},
        {"runaway recursion by whole calls",
         [](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gTypePInt});
             Label back;
             b.place(entry).enter(f).local(f, 0).beginCall(back).endCall(entry, 0, back).drop(1).ret();
         }},
        {"runaway recursion by whole calls with a computed argument",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gTypePInt});
             Label back;
             b.place(entry).enter(f).local(f, 0).beginCall(back);
             b.local(f, 0).constant(&h.intOne).constant(&h.intOne).op(3, 6, &gTypePInt);
             b.endCall(entry, 1, back).drop(1).ret();
         }},
        {"a return into a drop below the floor",
         [](PVMCodeBuilder& b, Label entry) {
             const Label callee = b.label();
             Label back;
             b.place(entry).enter(b.frame()).null().beginCall(back).endCall(callee, 0, back).drop(3).ret();
             b.place(callee).enter(b.frame()).ret();
         }},
        {"runaway nesting of runs",
         [&h](PVMCodeBuilder& b, Label entry) {
             Label back;
             b.place(entry).enter(b.frame()).null().beginCall(back).word(0).symbol(&h.self).call(0).place(back).drop(1);
             // Every nested call that fails returns; this one fails too, so the failures
             // reach the outermost call.
             b.argument(5).ret();
         }},
        {"a word taken as an object",
         [](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame()).word(7).jumpIfTrue(entry).ret(); }},
        {"a frame entry without a call block",
         [](PVMCodeBuilder& b, Label entry) {
             const Label other = b.label();
             b.place(entry).enter(b.frame()).null().jump(other).place(other).enter(b.frame()).ret();
         }},
        {"a return slot that is no code position",
         [](PVMCodeBuilder& b, Label entry) {
             const Label other = b.label();
             b.place(entry).enter(b.frame()).null().null().word(0).jump(other).place(other).enter(b.frame()).ret();
         }},
        {"a word where the return position belongs",
         [](PVMCodeBuilder& b, Label entry) {
             const Label other = b.label();
             b.place(entry).enter(b.frame()).null().word(2).word(0).jump(other).place(other).enter(b.frame()).ret();
         }},
        {"a code position where the count belongs",
         [](PVMCodeBuilder& b, Label entry) {
             const Label other = b.label();
             b.place(entry).enter(b.frame()).null().code(entry).code(entry).jump(other).place(other).enter(b.frame()).ret();
         }},
        {"a count beyond the stack",
         [](PVMCodeBuilder& b, Label entry) {
             const Label other = b.label(), back = b.label();
             b.place(entry).enter(b.frame()).null().code(back).word(1000).jump(other).place(back).ret();
             b.place(other).enter(b.frame()).ret();
         }},
        {"running into the end of the code", [](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame()); }},
        {"operator kind 8",
         [&h](PVMCodeBuilder& b, Label entry) {
             b.place(entry).enter(b.frame()).constant(&h.two).constant(&h.two).op(3, 8, &gNumType).ret();
         }},
        {"a local of another function's frame",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto mine = b.frame({&gNumType}), other = b.frame({&gNumType});
             b.place(entry).enter(mine).local(other, 0).drop(1).constant(&h.three).returnValue();
         }},
        {"a typed group on a local of another function's frame",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto mine = b.frame({&gTypePInt}), other = b.frame({&gTypePInt});
             b.place(entry).enter(mine).local(other, 0).constant(&h.intOne).op(34, 7, &gTypePInt).drop(1).ret();
         }},
        {"a typed group on an argument of another type",
         [](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gTypePInt});
             b.place(entry).enter(f).local(f, 0).argument(0).op(34, 7, &gTypePInt).drop(1).ret();
         }},
        {"a typed group without a frame",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gTypePInt});
             b.place(entry).local(f, 0).constant(&h.intOne).constant(&h.intOne).op(16, 4, &gTypePInt).jumpIfTrue(entry);
             b.ret();
         }},
        {"a placed typed group on an argument of another type",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gTypePInt});
             b.place(entry).enter(f).local(f, 0).argument(0).constant(&h.intOne).op(16, 4, &gTypePInt).jumpIfTrue(entry);
             b.ret();
         }},
        {"a placed typed group on an argument beyond the count",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gTypePInt});
             b.place(entry).enter(f).local(f, 0).argument(3).constant(&h.intOne).op(3, 6, &gTypePInt).drop(1).ret();
         }},
        {"a placed typed group without a frame",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gTypePInt});
             b.place(entry).local(f, 0).local(f, 0).constant(&h.intOne).op(16, 4, &gTypePInt).jumpIfTrue(entry);
             b.ret();
         }},
        {"a placed typed group on a local of another function's frame",
         [&h](PVMCodeBuilder& b, Label entry) {
             const auto mine = b.frame({&gTypePInt}), other = b.frame({&gTypePInt});
             b.place(entry).enter(mine).local(mine, 0).local(other, 0).local(mine, 0).op(3, 6, &gTypePInt).drop(1).ret();
         }},
        {"a frame-offset instruction without a frame",
         [](PVMCodeBuilder& b, Label entry) {
             const auto f = b.frame({&gNumType});
             b.place(entry).local(f, 0).ret();
         }},
        {"a return without a frame", [](PVMCodeBuilder& b, Label entry) { b.place(entry).ret(); }},
        {"a yield without a frame", [](PVMCodeBuilder& b, Label entry) { b.place(entry).null().yield(); }},
        {"pushing without end",
         [](PVMCodeBuilder& b, Label entry) {
             const Label loop = b.label();
             b.place(entry).enter(b.frame()).place(loop).null().jump(loop);
         }},
        {"a local whose type builds nothing",
         [](PVMCodeBuilder& b, Label entry) { b.place(entry).enter(b.frame({&gNumType, &gRefusingType})).ret(); }},
        // Two frames entered on one call block: returning from the second leaves the stack
        // below the first one's block, whose return slot the next push would overwrite.
        {"a return into a frame whose call block is gone",
         [&h](PVMCodeBuilder& b, Label entry) {
             Label back;
             b.place(entry).enter(b.frame()).null().beginCall(back).word(0).enter(b.frame()).enter(b.frame()).ret();
             b.place(back).constant(&h.three).returnValue();
         }},
        {"the failure of a callee called by jump",
         [](PVMCodeBuilder& b, Label entry) {
             const Label bad = b.label();
             Label back;
             b.place(entry).enter(b.frame({&gCountedType})).null().beginCall(back).endCall(bad, 0, back).drop(1).ret();
             b.place(bad).enter(b.frame({&gCountedType})).drop(3).ret();
         }},
    };
}

TEST_P(VMTest, HostileCodeFailsItsCallCleanly)
{
    HostileFixture h;
    // Each case is built once for every copy of a handler: a record takes the next copy of
    // its handler each time, so that a rule breaks through each of them.
    std::vector<Hostile> cases;
    for (const Hostile& c : hostileCases(h))
        cases.insert(cases.end(), PVMContext::kRunHandlerCopies, c);
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        PVMCodeBuilder b;
        const Label entry = b.label();
        c.build(b, entry);
        const auto program = b.finish();
        h.self.setEntry(program->at(entry), nullptr);

        PVMContext context;
        Num below(1), guard(42);
        context.push(&below);
        ASSERT_EQ(context.pushCallVarArgs(program->at(entry), &guard, 1, &h.two), 4);
        EXPECT_EQ(context.run(), PVMContext::kReturned);
        EXPECT_EQ(context.top(), 1);
        EXPECT_EQ(context.slot(1).object, &guard);
        EXPECT_EQ(context.slot(0).object, &below);
        EXPECT_EQ(guard.value, 42);
        EXPECT_EQ(context.frameDepth(), 0);
        EXPECT_EQ(context.currentFrame(), nullptr);
        EXPECT_EQ(context.lastChunk(), nullptr);
        EXPECT_EQ(context.instructionPointer(), nullptr);
        EXPECT_FALSE(context.isMarked(1));
        // The context is usable again.
        context.popTo(0);
        EXPECT_EQ(context.pop(), &below);
        EXPECT_FALSE(context.hasStack());
    }
}

TEST_P(VMTest, AFailingNestedCallReturnsToItsCaller)
{
    // The caller calls a function value whose code fails; the caller goes on and returns
    // its own value.
    PVMCodeBuilder b;
    Num answer(42);
    PFuncSymbol failing;
    const Label bad = b.here();
    b.enter(b.frame()).drop(2).ret();
    const auto f = b.frame({&gNumType});
    const Label entry = b.here();
    Label back;
    b.enter(f).local(f, 0).beginCall(back).word(0).symbol(&failing).call(0).place(back).drop(1);
    b.constant(&answer).returnValue();
    const auto program = b.finish();
    failing.setEntry(program->at(bad), nullptr);

    PVMContext context;
    Num result(0);
    context.pushCall(program->at(entry), &result, 0, nullptr);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(result.value, 42);
    EXPECT_EQ(context.top(), 0);
    context.pop();
}

TEST_P(VMTest, ANestedCallWithoutAFrameOfItsOwnCannotLeaveItsCallersFrame)
{
    // The caller calls a function value whose code returns, returns a value or yields
    // before entering a frame: the frame it would leave is the caller's, so the call fails
    // and the caller goes on with its locals, then returns its own value.
    struct Case {
        const char* what;
        std::function<void(PVMCodeBuilder&, Num&)> callee;
    };
    const Case cases[] = {
        {"return", [](PVMCodeBuilder& b, Num&) { b.ret(); }},
        {"return a value", [](PVMCodeBuilder& b, Num& other) { b.constant(&other).returnValue(); }},
        {"yield", [](PVMCodeBuilder& b, Num& other) { b.constant(&other).yield().ret(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PVMCodeBuilder b;
        Num other(-1);
        PFuncSymbol frameless;
        const Label bad = b.here();
        c.callee(b, other);
        const auto f = b.frame({&gNumType, &gCountedType});
        const Label entry = b.here();
        Label back;
        b.enter(f).local(f, 1).beginCall(back).word(0).symbol(&frameless).call(0).place(back).drop(1);
        b.local(f, 0).returnValue();
        const auto program = b.finish();
        frameless.setEntry(program->at(bad), nullptr);

        const int alive = Counted::alive;
        PVMContext context;
        Num result(5);
        context.pushCall(program->at(entry), &result, 0, nullptr);
        EXPECT_EQ(context.run(), PVMContext::kReturned);
        EXPECT_EQ(result.value, 0);  // the caller's own local, returned after the failed call
        EXPECT_EQ(context.frameDepth(), 0);
        EXPECT_EQ(context.top(), 0);
        context.pop();
        EXPECT_EQ(Counted::alive, alive);  // built and destroyed once
    }
}

TEST_P(VMTest, AReturnIntoAFrameWhoseCallBlockIsGoneFailsTheCall)
{
    // Two frames entered on the call block that follows the entry frame's: returning from
    // the second drops the stack to the entry frame's count slot, below the first one's
    // block, so nothing may run in the first any more. The code at the return position
    // would enter a frame on the entry frame's block. Stepped and run alike: three frame
    // entries spend three of the run bound, and the call fails.
    for (const bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise ? "step" : "run");
        PVMCodeBuilder b;
        Label back;
        const Label entry = b.here();
        b.enter(b.frame()).beginCall(back).word(0).enter(b.frame()).enter(b.frame()).ret();
        b.place(back).enter(b.frame()).ret();
        const auto program = b.finish();

        PVMContext context;
        Num result(42);
        context.pushCall(program->at(entry), &result, 0, nullptr);
        PVMContext::setRunBound(100);
        int status = PVMContext::kContinue;
        if (stepwise)
            while ((status = context.step()) == PVMContext::kContinue) {}
        else
            status = context.run();
        const uint64_t left = PVMContext::runBoundLeft();
        PVMContext::clearRunBound();
        EXPECT_EQ(status, PVMContext::kReturned);
        EXPECT_EQ(left, 97u);
        EXPECT_EQ(result.value, 42);
        EXPECT_EQ(context.frameDepth(), 0);
        EXPECT_EQ(context.top(), 0);
        context.clear();
    }
}

TEST_P(VMTest, ANullResultSlotTakesNoReturnedOrYieldedValue)
{
    // A native caller that expects no result passes null (or pushes no result slot): the
    // returned and yielded values go nowhere and the call ends normally.
    PVMCodeBuilder b;
    Num value(3);
    const Label entry = b.here();
    b.enter(b.frame()).constant(&value).yield().returnValue();
    const auto program = b.finish();

    PVMContext context;
    context.pushCall(program->at(entry), nullptr, 0, nullptr);
    EXPECT_EQ(context.run(), PVMContext::kYielded);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(context.top(), 0);
    context.pop();

    // No result slot at all: the slot below the block is a word of an enclosing block.
    context.pushWord(1);
    context.pushCode(nullptr);
    context.pushWord(0);
    context.setEntry(program->at(entry));
    EXPECT_EQ(context.run(), PVMContext::kYielded);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(context.top(), 0);
    context.pop();
    EXPECT_FALSE(context.hasStack());
}

TEST_P(VMTest, PoolsAreReleasedOnlyWhenNothingIsLive)
{
    PVMContext context;
    ASSERT_TRUE(context.acquireStack());
    EXPECT_FALSE(pvReleaseVMPools());
    EXPECT_EQ(PVMStackPool::pooled(), 0);
    context.clear();
    EXPECT_EQ(PVMStackPool::pooled(), 1);
    EXPECT_TRUE(pvReleaseVMPools());
    EXPECT_EQ(PVMStackPool::pooled(), 0);
}

} // namespace
