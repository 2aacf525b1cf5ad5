// Helpers of the interpreter tests: value types that count their constructions, a probe
// binding whose methods record how they were called, and a fixture that checks the pools
// are back where they were after each test.
#pragma once

#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"
#include "tests/support/PVMCodeBuilder.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace vmtest {

// A value that counts how many of its kind are alive, so tests see locals built on frame
// entry and destroyed when the frame is left. Its type has a compiled size of `compiled`.
struct Counted final : PVariable {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
    ParserType* getScriptType() const override;
    int32_t* intValue() override { return &value; }
    bool isTrue() const override { return value != 0; }
    int32_t value = 0;
};

class CountedType final : public TypePVariable {
public:
    constexpr CountedType(const char* name, int compiled) : name_(name), compiled_(compiled) {}
    const char* getName() const override { return name_; }
    ParserType* getBaseType() const override { return &gTypePVariable; }
    int getInstanceSize() const override { return static_cast<int>(sizeof(Counted)); }
    PVariable* construct(void* memory) const override { return pvConstruct<Counted>(memory); }
    int getCompiledSize() const override { return compiled_; }

private:
    const char* name_;
    int compiled_;
};
inline constinit CountedType gCountedType{"counted", 8};
inline ParserType* Counted::getScriptType() const
{
    return &gCountedType;
}

// A number of a type other than the language's own, so that operators, comparisons and
// truth go through the type object's slots.
struct Num final : PVariable {
    explicit Num(int32_t v = 0) : value(v) {}
    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override
    {
        if (const auto* from = dynamic_cast<const Num*>(&other))
            value = from->value;
    }
    bool isTrue() const override { return value != 0; }
    int32_t value;
};

class NumType final : public TypePVariable {
public:
    const char* getName() const override { return "num"; }
    ParserType* getBaseType() const override { return &gTypePVariable; }
    int getInstanceSize() const override { return static_cast<int>(sizeof(Num)); }
    PVariable* construct(void* memory) const override { return pvConstruct<Num>(memory); }
    int getCompiledSize() const override { return 8; }
    // 2 *, 3 +, 4 -, 34 +=, 35 -=, 88 ++ prefix, 90 ++ postfix.
    void applyOperator(int code, PVariable* left, PVariable* right, int, PVariable* result) const override
    {
        auto* l = static_cast<Num*>(left);
        auto* r = static_cast<Num*>(right);
        auto* out = static_cast<Num*>(result);
        switch (code) {
        case 2: out->value = l->value * r->value; break;
        case 3: out->value = l->value + r->value; break;
        case 4: out->value = l->value - r->value; break;
        case 34: l->value += r->value; break;
        case 35: l->value -= r->value; break;
        case 88: out->value = ++l->value; break;
        case 90: out->value = l->value++; break;
        default: break;
        }
    }
    int compare(const PVariable* left, const PVariable* right) const override
    {
        const int32_t a = static_cast<const Num*>(left)->value, b = static_cast<const Num*>(right)->value;
        return a < b ? -5 : (a > b ? 5 : 0);
    }
};
inline NumType gNumType;
inline ParserType* Num::getScriptType() const
{
    return &gNumType;
}

// A stand-in of the language's "yield_result", recognised by its name.
struct TestYield final : PVariable {
    explicit TestYield(int32_t v = 0) : value(v) {}
    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override
    {
        if (const auto* from = dynamic_cast<const TestYield*>(&other))
            value = from->value;
    }
    int32_t value;
};

class TestYieldType final : public TypePVariable {
public:
    const char* getName() const override { return "yield_result"; }
    ParserType* getBaseType() const override { return &gTypePVariable; }
    int getInstanceSize() const override { return static_cast<int>(sizeof(TestYield)); }
    PVariable* construct(void* memory) const override { return pvConstruct<TestYield>(memory); }
    int getCompiledSize() const override { return 20; }
};
inline TestYieldType gTestYieldType;
inline ParserType* TestYield::getScriptType() const
{
    return &gTestYieldType;
}

// A type whose construct refuses (returns null), for frame entry that cannot build its
// locals.
class RefusingType final : public TypePVariable {
public:
    const char* getName() const override { return "refusing"; }
    int getInstanceSize() const override { return 8; }
    PVariable* construct(void*) const override { return nullptr; }
    int getCompiledSize() const override { return 4; }
};
inline RefusingType gRefusingType;

// A native object whose methods a test supplies: each call hands the call block view (or,
// for an index registered as an accessor, pushes `member`).
class Probe final : public PVariable {
public:
    using Method = std::function<void(PVMCallBlock&)>;

    void callMethod(int index, PVMContext& context) override
    {
        ++calls;
        lastIndex = index;
        lastDirect = false;
        dispatch(index, context);
    }
    void callMethodDirect(int index, PVMContext& context) override
    {
        ++calls;
        lastIndex = index;
        lastDirect = true;
        dispatch(index, context);
    }

    Method method;
    int accessorIndex = -1;
    scripttest::Int member;
    int calls = 0;
    int lastIndex = -1;
    bool lastDirect = false;

private:
    void dispatch(int index, PVMContext& context)
    {
        if (index == accessorIndex) {
            context.push(&member);
            return;
        }
        PVMCallBlock call(context);
        if (method)
            method(call);
        call.finish();
    }
};

// Checks that every test leaves no frame, no live stack and no pooled memory behind that
// it did not find, with the stack-moving switch in the state the parameter asks for.
class VMTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        PVMContext::setMoveStackAtEveryEntry(GetParam());
        liveFrames = PVMFramePool::liveFrames();
        liveStacks = PVMStackPool::live();
        counted = Counted::alive;
    }
    void TearDown() override
    {
        PVMContext::setMoveStackAtEveryEntry(false);
        EXPECT_EQ(PVMFramePool::liveFrames(), liveFrames);
        EXPECT_EQ(PVMStackPool::live(), liveStacks);
        EXPECT_EQ(Counted::alive, counted);
    }

    int liveFrames = 0;
    int liveStacks = 0;
    int counted = 0;
};

} // namespace vmtest
