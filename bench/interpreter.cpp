// The interpreter against Lua 5.4 on the same five workloads: an integer loop summing
// 1..10^7, recursive fib(27), a float loop of 10^7 turns, 10^6 calls of a native binding
// method and 10^5 yield/resume pairs. Our programs are built in the internal form the
// linker produces, in the shape the compiler gives such code (locals for temporaries, a
// call block per call), twice: grouped as the linker groups them, and plain (the same
// records, each run by its own handler: the floor for code that matches no group). The
// Lua programs are the plain Lua of the same work, compiled before timing. Every run
// checks its result on both sides; bench/BenchCompare.h times them side by side.
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PSymbol.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PYieldResult.h"
#include "tests/support/PVMCodeBuilder.h"

#include "bench/BenchCompare.h"

#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Label = PVMCodeBuilder::Label;

constexpr int32_t kLoopCount = 10000000;
constexpr int32_t kFibArgument = 27;
constexpr int32_t kNativeCalls = 1000000;
constexpr int32_t kYields = 100000;

// Operator codes and kinds used below.
constexpr uint8_t kMultiply = 2, kAdd = 3, kSubtract = 4, kLess = 16, kLessEqual = 19, kAssignCode = 27,
                  kAddAssign = 34;
constexpr uint8_t kBinary = PVMInstruction::kBinary, kCompare = PVMInstruction::kCompare,
                  kCompound = PVMInstruction::kCompound, kAssign = PVMInstruction::kAssign;

// A native object with one method, inc (int) -> int.
class Counter final : public PVariable {
public:
    static constexpr int kInc = 0x100;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kInc)
            return PVariable::callMethod(index, context);
        PVMCallBlock call(context);
        if (const int32_t* n = call.argInt(0))
            call.setResultInt(*n + 1);
        call.finish();
    }
};

struct Programs {
    PInt zero{0}, one{1}, two{2}, loopEnd{kLoopCount}, fibArgument{kFibArgument}, calls{kNativeCalls};
    PFloat half{0.5f}, oneF{1.0f}, loopEndF{static_cast<float>(kLoopCount)};
    Counter counter;
    PGlobalVarSymbol counterSymbol{&counter};
    std::unique_ptr<PVMProgram> program;
    Label intLoop, fib, fibMain, floatLoop, nativeLoop, coroutine;

    explicit Programs(bool grouped)
    {
        PVMCodeBuilder b;
        b.setPrepare(grouped);
        ParserType* intType = &gTypePInt;
        ParserType* floatType = &gTypePFloat;

        // int s = 0, i = 1; while (i <= 10^7) { s += i; i += 1; } return s;
        {
            const auto f = b.frame({intType, intType, intType});  // s, i, t
            intLoop = b.here();
            const Label loop = b.label(), done = b.label();
            b.enter(f).local(f, 1).constant(&one).op(kAssignCode, kAssign).drop(1);
            b.place(loop).local(f, 2).local(f, 1).constant(&loopEnd).op(kLessEqual, kCompare, intType).jumpIfFalse(done);
            b.local(f, 0).local(f, 1).op(kAddAssign, kCompound, intType).drop(1);
            b.local(f, 1).constant(&one).op(kAddAssign, kCompound, intType).drop(1);
            b.jump(loop);
            b.place(done).local(f, 0).returnValue();
        }
        // int fib (int n) { if (n < 2) return n; return fib (n - 1) + fib (n - 2); }
        {
            const auto f = b.frame({intType, intType, intType, intType});  // t, a, b, m
            fib = b.here();
            const Label recurse = b.label();
            Label back;
            b.enter(f).local(f, 0).argument(0).constant(&two).op(kLess, kCompare, intType).jumpIfFalse(recurse);
            b.argument(0).returnValue();
            b.place(recurse);
            b.local(f, 1).beginCall(back).local(f, 3).argument(0).constant(&one).op(kSubtract, kBinary, intType);
            b.endCall(fib, 1, back).drop(1);
            b.local(f, 2).beginCall(back).local(f, 3).argument(0).constant(&two).op(kSubtract, kBinary, intType);
            b.endCall(fib, 1, back).drop(1);
            b.local(f, 1).local(f, 1).local(f, 2).op(kAdd, kBinary, intType).returnValue();
            const auto mf = b.frame({intType});
            fibMain = b.here();
            b.enter(mf).local(mf, 0).beginCall(back).constant(&fibArgument).endCall(fib, 1, back).returnValue();
        }
        // float s = 0, x = 0; while (x < 10^7) { s += x * 0.5; x += 1.0; } return s;
        {
            const auto f = b.frame({floatType, floatType, intType, floatType});  // s, x, t, u
            floatLoop = b.here();
            const Label loop = b.label(), done = b.label();
            b.enter(f);
            b.place(loop).local(f, 2).local(f, 1).constant(&loopEndF).op(kLess, kCompare, floatType).jumpIfFalse(done);
            b.local(f, 3).local(f, 1).constant(&half).op(kMultiply, kBinary, floatType);
            b.local(f, 0).local(f, 3).op(kAddAssign, kCompound, floatType).drop(2);
            b.local(f, 1).constant(&oneF).op(kAddAssign, kCompound, floatType).drop(1);
            b.jump(loop);
            b.place(done).local(f, 0).returnValue();
        }
        // int n = 0, i = 0; while (i < 10^6) { n = counter.inc (n); i += 1; } return n;
        {
            const auto f = b.frame({intType, intType, intType});  // n, i, t
            nativeLoop = b.here();
            const Label loop = b.label(), done = b.label(), back = b.label();
            b.enter(f);
            b.place(loop).local(f, 2).local(f, 1).constant(&calls).op(kLess, kCompare, intType).jumpIfFalse(done);
            b.local(f, 0).code(back).local(f, 0).word(1).symbol(&counterSymbol).call(Counter::kInc).place(back).drop(1);
            b.local(f, 1).constant(&one).op(kAddAssign, kCompound, intType).drop(1);
            b.jump(loop);
            b.place(done).local(f, 0).returnValue();
        }
        // yield_result y; for (;;) yield y;
        {
            const auto f = b.frame({&gTypePYieldResult});
            coroutine = b.here();
            const Label loop = b.label();
            b.enter(f).place(loop).local(f, 0).yield().drop(1).jump(loop);
        }
        program = b.finish();
    }
};

Programs& programs(bool grouped)
{
    static Programs groupedPrograms(true), plainPrograms(false);
    return grouped ? groupedPrograms : plainPrograms;
}

// The expected results: the int loop wraps in 32 bits; the float loop adds in single
// precision (Lua's in double).
const int32_t kIntLoopResult = static_cast<int32_t>(static_cast<uint32_t>(50000005000000ULL));
constexpr int64_t kLuaIntLoopResult = 50000005000000LL;
constexpr int32_t kFibResult = 196418;

float floatLoopResult()
{
    static const float result = [] {
        volatile float s = 0.0f, x = 0.0f;
        while (x < static_cast<float>(kLoopCount)) {
            s = s + x * 0.5f;
            x = x + 1.0f;
        }
        return static_cast<float>(s);
    }();
    return result;
}

double luaFloatLoopResult()
{
    static const double result = [] {
        volatile double s = 0.0, x = 0.0;
        while (x < static_cast<double>(kLoopCount)) {
            s = s + x * 0.5;
            x = x + 1.0;
        }
        return static_cast<double>(s);
    }();
    return result;
}

// One call of a program from a fresh context; its result in `result`.
template <class Result>
bool runOnce(PVMCodePtr entry, Result& result)
{
    PVMContext context;
    context.pushCall(entry, &result, 0, nullptr);
    const bool returned = context.run() == PVMContext::kReturned;
    context.pop();
    return returned;
}

bool oursIntLoop(bool grouped)
{
    PInt result;
    return runOnce(programs(grouped).program->at(programs(grouped).intLoop), result) && result.value == kIntLoopResult;
}

bool oursFib(bool grouped)
{
    PInt result;
    return runOnce(programs(grouped).program->at(programs(grouped).fibMain), result) && result.value == kFibResult;
}

bool oursFloatLoop(bool grouped)
{
    PFloat result;
    return runOnce(programs(grouped).program->at(programs(grouped).floatLoop), result) &&
           result.value == floatLoopResult();
}

bool oursNativeCalls(bool grouped)
{
    PInt result;
    return runOnce(programs(grouped).program->at(programs(grouped).nativeLoop), result) &&
           result.value == kNativeCalls;
}

bool oursYieldResume(bool grouped)
{
    PVMContext context;
    PYieldResult runner;
    context.pushCall(programs(grouped).program->at(programs(grouped).coroutine), &runner, 0, nullptr);
    int yields = 0;
    for (int i = 0; i < kYields; ++i)
        yields += context.run() == PVMContext::kYielded;
    context.clear();
    return yields == kYields;
}

const char* const kLuaIntLoop = "local s, i = 0, 1 while i <= 10000000 do s = s + i i = i + 1 end return s";
const char* const kLuaFib = "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
                            "return fib(27)";
const char* const kLuaFloatLoop =
    "local s, x = 0.0, 0.0 while x < 10000000.0 do s = s + x * 0.5 x = x + 1.0 end return s";
const char* const kLuaNativeCalls = "local inc = inc local n, i = 0, 0 while i < 1000000 do n = inc(n) i = i + 1 end "
                                    "return n";
const char* const kLuaCoroutine = "return coroutine.create(function() while true do coroutine.yield() end end)";

int luaInc(lua_State* L)
{
    lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
    return 1;
}

struct Lua {
    lua_State* L = luaL_newstate();
    Lua()
    {
        luaL_openlibs(L);
        lua_register(L, "inc", luaInc);
    }
    ~Lua() { lua_close(L); }
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;
};

Lua& lua()
{
    static Lua state;
    return state;
}

// A compiled chunk kept in the registry; run returns its one result on the stack.
class LuaProgram {
public:
    explicit LuaProgram(const char* source)
    {
        if (luaL_loadstring(lua().L, source) != LUA_OK) {
            std::fprintf(stderr, "Lua: %s\n", lua_tostring(lua().L, -1));
            std::exit(1);
        }
        ref_ = luaL_ref(lua().L, LUA_REGISTRYINDEX);
    }
    // Runs the chunk; false on an error. Leaves the result on the stack.
    bool run() const
    {
        lua_rawgeti(lua().L, LUA_REGISTRYINDEX, ref_);
        return lua_pcall(lua().L, 0, 1, 0) == LUA_OK;
    }

private:
    int ref_ = LUA_NOREF;
};

bool luaIntResult(const char* source, int64_t expected)
{
    static std::vector<std::pair<const char*, std::unique_ptr<LuaProgram>>> compiled;
    LuaProgram* program = nullptr;
    for (auto& [text, p] : compiled)
        if (text == source)
            program = p.get();
    if (!program) {
        compiled.emplace_back(source, std::make_unique<LuaProgram>(source));
        program = compiled.back().second.get();
    }
    const bool ok = program->run() && lua_isinteger(lua().L, -1) && lua_tointeger(lua().L, -1) == expected;
    lua_settop(lua().L, 0);
    return ok;
}

bool luaIntLoop()
{
    return luaIntResult(kLuaIntLoop, kLuaIntLoopResult);
}

bool luaFib()
{
    return luaIntResult(kLuaFib, kFibResult);
}

bool luaNativeCalls()
{
    return luaIntResult(kLuaNativeCalls, kNativeCalls);
}

bool luaFloatLoop()
{
    static const LuaProgram program(kLuaFloatLoop);
    const bool ok = program.run() && lua_tonumber(lua().L, -1) == luaFloatLoopResult();
    lua_settop(lua().L, 0);
    return ok;
}

bool luaYieldResume()
{
    lua_State* L = lua().L;
    // Making the coroutine is part of the work on both sides (ours pushes a call).
    if (luaL_dostring(L, kLuaCoroutine) != LUA_OK)
        return false;
    lua_State* co = lua_tothread(L, -1);
    int yields = 0;
    for (int i = 0; i < kYields; ++i) {
        int results = 0;
        yields += lua_resume(co, L, 0, &results) == LUA_YIELD;
        lua_pop(co, results);
    }
    lua_settop(L, 0);
    return yields == kYields;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    using benchcompare::Case;
    const std::vector<Case> cases = {
        {"IntLoop grouped", [] { return oursIntLoop(true); }, luaIntLoop},
        {"IntLoop plain", [] { return oursIntLoop(false); }, luaIntLoop},
        {"Fib grouped", [] { return oursFib(true); }, luaFib},
        {"Fib plain", [] { return oursFib(false); }, luaFib},
        {"FloatLoop grouped", [] { return oursFloatLoop(true); }, luaFloatLoop},
        {"FloatLoop plain", [] { return oursFloatLoop(false); }, luaFloatLoop},
        {"NativeCalls grouped", [] { return oursNativeCalls(true); }, luaNativeCalls},
        {"NativeCalls plain", [] { return oursNativeCalls(false); }, luaNativeCalls},
        {"YieldResume grouped", [] { return oursYieldResume(true); }, luaYieldResume},
        {"YieldResume plain", [] { return oursYieldResume(false); }, luaYieldResume},
    };
    const int status = benchcompare::run("Bytecode interpreter against Lua 5.4", "Lua 5.4", cases, options);
    pvReleaseVMPools();
    return status;
}
