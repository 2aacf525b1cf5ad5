// The allocator, the output adapter and the minimal value stack.

#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVAdapter.h"
#include "parser/PVAllocator.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMContext.h"
#include "platform/system/System.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace scripttest;

namespace {

// Forwards to malloc and free and counts both, so a test can check that what was allocated was
// also released. Null frees are left out of the count because no allocation matches them.
class CountingAllocator final : public PVAllocator {
public:
    void* allocate(size_t size) override
    {
        ++allocations;
        return std::malloc(size);
    }
    void free(void* block) override
    {
        if (block)
            ++frees;
        std::free(block);
    }
    int allocations = 0;
    int frees = 0;
};

} // namespace

TEST(PVAllocator, RuntimeObjectsComeFromTheCurrentAllocator)
{
    CountingAllocator counting;
    PVAllocator* previous = gPVAllocator;
    gPVAllocator = &counting;
    {
        // The inner scope destroys the table while the counting allocator is still current. If the
        // old allocator were restored first, the last blocks would go to the wrong one and the
        // counts would differ.
        PSymbolTable table;
        table.linkBuiltIns();  // the built-ins live inside the table: only types and "void"
        const int linked = counting.allocations;
        EXPECT_GT(linked, 0);
        auto* symbol = new PVarSymbol(&gIntType);  // the symbol and its value storage
        EXPECT_EQ(counting.allocations, linked + 2);
        // The table takes over the symbol: nothing here deletes it, yet the final counts have to
        // match.
        table.insert(symbol, "x");
        table.clear();
    }
    EXPECT_EQ(counting.frees, counting.allocations);
    gPVAllocator = previous;
    pvFree(nullptr);
}

TEST(SimpleVMAdapter, WritesToTheDebuggerOutputAndCutsAt4096)
{
    std::string seen;
    // The sink captures seen by reference, so the previous sink has to be put back before the
    // string goes out of scope.
    auto previous = platform::setDebugSink([&](std::string_view text) { seen.append(text); });
    gSimpleVMAdapter.printf("%s=%i\n", "answer", 42);
    EXPECT_EQ(seen, "answer=42\n");
    seen.clear();
    const std::string longText(5000, 'y');
    gSimpleVMAdapter.printf("%s", longText.c_str());
    // Of 5000 characters 4095 arrive; with a terminating zero that makes 4096.
    EXPECT_EQ(seen, std::string(4095, 'y'));
    seen.clear();
    gSimpleVMAdapter.print("plain");
    EXPECT_EQ(seen, "plain");
    platform::setDebugSink(previous);
}

TEST(PVMContext, StackGrowsAndIsReleasedWhenEmptied)
{
    PVMContext context;
    EXPECT_FALSE(context.hasStack());
    EXPECT_EQ(context.pop(), nullptr);
    EXPECT_EQ(&context.adapter(), &gSimpleVMAdapter);
    ASSERT_TRUE(context.acquireStack());
    EXPECT_EQ(context.capacity(), 255);
    EXPECT_EQ(context.top(), -1);

    Int value;
    for (int i = 0; i < 130; ++i)
        context.push(&value);
    // 130 of the 255 slots are in use, which leaves 125. That is below 128, so the next acquire
    // grows the stack to 255 + 128 = 383.
    EXPECT_EQ(context.freeSlots(), 125);
    ASSERT_TRUE(context.acquireStack());  // fewer than 128 free: grows by 128
    EXPECT_EQ(context.capacity(), 383);
    for (int i = 0; i < 300; ++i)
        context.push(&value);  // pushes grow a full stack too
    // 130 + 300 = 430 values are more than 383 slots, so push() had to grow the stack by itself.
    // The top is an index, hence 429.
    EXPECT_EQ(context.top(), 429);
    EXPECT_GE(context.capacity(), 430);
    EXPECT_EQ(context.slot(0).object, &value);

    context.popTo(0);
    context.popTo(5);  // above the top: ignored
    EXPECT_EQ(context.top(), 0);
    // Popping the last value also releases the storage, so the stack must be acquired again before
    // its capacity counts.
    EXPECT_EQ(context.pop(), &value);
    EXPECT_FALSE(context.hasStack());
    EXPECT_EQ(context.capacity(), 0);
}

TEST(PVMCallBlock, ReadsTheLayoutAndRefusesAMalformedCount)
{
    PVMContext context;
    Int guard, result, a(1), b(2);
    context.push(&guard);
    const int countSlot = pushCall(context, &result, {&a, &b});
    PVMCallBlock call(context);
    EXPECT_EQ(call.countSlot(), countSlot);
    EXPECT_EQ(call.count(), 2);
    EXPECT_EQ(call.arg(0), &a);
    EXPECT_EQ(call.arg(1), &b);
    EXPECT_EQ(call.arg(2), nullptr);
    EXPECT_EQ(call.arg(-1), nullptr);
    EXPECT_EQ(call.result(), &result);
    // The guard occupies slot 0, so the result is in slot 1. finish() removes the arguments and
    // the count but leaves the result on top for the caller.
    EXPECT_EQ(call.resultSlot(), 1);
    EXPECT_EQ(*call.argInt(1), 2);
    // The typed getters do not convert: argument 1 is an integer, so asking for a float or a text
    // gives null.
    EXPECT_EQ(call.argFloat(1), nullptr);
    EXPECT_EQ(call.argText(1), nullptr);
    call.finish();
    EXPECT_EQ(context.top(), 1);

    // A count larger than the stack below it: no arguments, no result.
    context.popTo(0);
    context.pushWord(50);
    PVMCallBlock bad(context);
    EXPECT_EQ(bad.count(), 0);
    EXPECT_EQ(bad.result(), nullptr);
    EXPECT_FALSE(bad.setResultInt(1));
    bad.finish();
    // With a malformed count finish() does not stop at the guard: the whole stack is emptied.
    EXPECT_EQ(context.top(), -1);
    PVMContext empty;
    PVMCallBlock none(empty);
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(none.result(), nullptr);
    none.finish();
    EXPECT_EQ(empty.top(), -1);

    // A block pushed without a result slot right above another's count: the marked count
    // below its return slot is no result, and the outer block keeps its own.
    PVMContext nested;
    Int outer;
    pushCall(nested, &outer, {&a});
    nested.pushCode(nullptr);
    nested.push(&b);
    nested.pushWord(1);
    PVMCallBlock inner(nested);
    EXPECT_EQ(inner.count(), 1);
    EXPECT_EQ(inner.arg(0), &b);
    EXPECT_EQ(inner.result(), nullptr);
    EXPECT_FALSE(inner.setResultInt(7));
    inner.finish();
    // A call block reads its count from the top of the stack, so this one can be created only
    // after inner.finish() has uncovered the outer count.
    PVMCallBlock outerCall(nested);
    EXPECT_EQ(outerCall.count(), 1);
    EXPECT_EQ(outerCall.result(), &outer);
    outerCall.finish();
    nested.clear();
}
