// The interpreter against Lua 5.4 on the same five workloads: an integer loop summing
// 1..10^7, recursive fib(27), a float loop of 10^7 turns, 10^6 calls of a native binding
// method and 10^5 yield/resume pairs. Our programs are built in the internal form the
// linker produces, in the shape the compiler gives such code (locals for temporaries, a
// call block per call); the Lua programs are the plain Lua of the same work, compiled
// before timing. Each benchmark times only the run. The ratios (ours / Lua) are printed at
// the end.

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PSymbol.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PYieldResult.h"
#include "tests/support/PVMCodeBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef __has_include
#if __has_include(<lua.hpp>)
#include <lua.hpp>
#define BENCH_HAVE_LUA 1
#endif
#endif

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

    Programs()
    {
        PVMCodeBuilder b;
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

Programs& programs()
{
    static Programs p;
    return p;
}

template <class Result>
void runCall(benchmark::State& state, PVMCodePtr entry, int count, PVariable* argument, Result& result)
{
    PVMContext context;
    for (auto _ : state) {
        if (count > 0)
            context.pushCallVarArgs(entry, &result, 1, argument);
        else
            context.pushCall(entry, &result, 0, nullptr);
        if (context.run() != PVMContext::kReturned)
            state.SkipWithError("the call did not return");
        context.pop();
        benchmark::DoNotOptimize(result.value);
    }
}

void BM_Ours_IntLoop(benchmark::State& state)
{
    PInt result;
    runCall(state, programs().program->at(programs().intLoop), 0, nullptr, result);
}

void BM_Ours_Fib(benchmark::State& state)
{
    PInt result;
    runCall(state, programs().program->at(programs().fibMain), 0, nullptr, result);
    if (result.value != 196418)
        state.SkipWithError("wrong fib");
}

void BM_Ours_FloatLoop(benchmark::State& state)
{
    PFloat result;
    runCall(state, programs().program->at(programs().floatLoop), 0, nullptr, result);
}

void BM_Ours_NativeCalls(benchmark::State& state)
{
    PInt result;
    runCall(state, programs().program->at(programs().nativeLoop), 0, nullptr, result);
    if (result.value != kNativeCalls)
        state.SkipWithError("wrong count");
}

void BM_Ours_YieldResume(benchmark::State& state)
{
    PVMContext context;
    PYieldResult runner;
    for (auto _ : state) {
        context.pushCall(programs().program->at(programs().coroutine), &runner, 0, nullptr);
        for (int i = 0; i < kYields; ++i)
            if (context.run() != PVMContext::kYielded)
                state.SkipWithError("no yield");
        context.clear();
    }
}

#ifdef BENCH_HAVE_LUA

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

void runLua(benchmark::State& state, const char* source)
{
    Lua lua;
    if (luaL_loadstring(lua.L, source) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua.L, -1));
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(lua.L, -1);
        if (lua_pcall(lua.L, 0, 1, 0) != LUA_OK)
            state.SkipWithError(lua_tostring(lua.L, -1));
        lua_pop(lua.L, 1);
    }
}

void BM_Lua_IntLoop(benchmark::State& state)
{
    runLua(state, kLuaIntLoop);
}

void BM_Lua_Fib(benchmark::State& state)
{
    runLua(state, kLuaFib);
}

void BM_Lua_FloatLoop(benchmark::State& state)
{
    runLua(state, kLuaFloatLoop);
}

void BM_Lua_NativeCalls(benchmark::State& state)
{
    runLua(state, kLuaNativeCalls);
}

void BM_Lua_YieldResume(benchmark::State& state)
{
    Lua lua;
    for (auto _ : state) {
        state.PauseTiming();
        luaL_dostring(lua.L, kLuaCoroutine);
        lua_State* co = lua_tothread(lua.L, -1);
        state.ResumeTiming();
        for (int i = 0; i < kYields; ++i) {
            int results = 0;
            if (lua_resume(co, lua.L, 0, &results) != LUA_YIELD)
                state.SkipWithError("no yield");
            lua_pop(co, results);
        }
        lua_pop(lua.L, 1);
    }
}

#endif

// Keeps each benchmark's best time per iteration over its repetitions, for the ratios (the
// best is the least disturbed by whatever else runs on the machine).
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime();
            const auto found = times.find(name);
            if (found == times.end() || time < found->second)
                times[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

#define PVM_BENCH(function) BENCHMARK(function)->Unit(benchmark::kMillisecond)->Repetitions(8)
PVM_BENCH(BM_Ours_IntLoop);
#ifdef BENCH_HAVE_LUA
PVM_BENCH(BM_Lua_IntLoop);
#endif
PVM_BENCH(BM_Ours_Fib);
#ifdef BENCH_HAVE_LUA
PVM_BENCH(BM_Lua_Fib);
#endif
PVM_BENCH(BM_Ours_FloatLoop);
#ifdef BENCH_HAVE_LUA
PVM_BENCH(BM_Lua_FloatLoop);
#endif
PVM_BENCH(BM_Ours_NativeCalls);
#ifdef BENCH_HAVE_LUA
PVM_BENCH(BM_Lua_NativeCalls);
#endif
PVM_BENCH(BM_Ours_YieldResume);
#ifdef BENCH_HAVE_LUA
PVM_BENCH(BM_Lua_YieldResume);
#endif

int main(int argc, char** argv)
{
    // Repetitions of ours and Lua's interleave, so that a slower spell of the machine
    // falls on both.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-14s %12s %12s %8s\n", "workload", "ours (ms)", "Lua (ms)", "ratio");
    for (const char* name : {"IntLoop", "Fib", "FloatLoop", "NativeCalls", "YieldResume"}) {
        const auto ours = reporter.times.find(std::string("BM_Ours_") + name);
        const auto lua = reporter.times.find(std::string("BM_Lua_") + name);
        if (ours == reporter.times.end() || lua == reporter.times.end() || lua->second <= 0.0)
            continue;
        std::printf("%-14s %12.2f %12.2f %8.2f\n", name, ours->second, lua->second, ours->second / lua->second);
    }
    benchmark::Shutdown();
    return 0;
}
