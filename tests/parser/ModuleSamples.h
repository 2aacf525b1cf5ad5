// Small programs written as the compiler writes them, for the end-to-end tests and the
// fuzz seeds. Each module's initialiser (code offset 0) enters an empty frame and returns.
#pragma once

#include "parser/POperator.h"
#include "tests/support/PVMAssembler.h"

#include <string>
#include <vector>

namespace modulesample {

using testsupport::PVMAssembler;

inline void initialiser(PVMAssembler& a)
{
    a.enter(a.frame({})).ret();
}

// int sum(int n) { int s = 0; int i = 0; while (i < n) { s += i; i += 1; } return s; }
inline PVMAssembler::Module sumLoop()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto zero = a.intConstant(0);
    const auto one = a.intConstant(1);
    const auto entry = a.label();
    a.function("sum", entry, PVMAssembler::signature(intType, {intType}));
    initialiser(a);
    const auto f = a.frame({intType, intType, intType});  // s, i, and the condition
    a.place(entry).enter(f);
    a.local(f, 0).constant(zero).op(POperator::kAssign, 3).drop(1);
    a.local(f, 1).constant(zero).op(POperator::kAssign, 3).drop(1);
    const auto loop = a.here();
    const auto done = a.label();
    a.local(f, 2).local(f, 1).argument(0).op(POperator::kLess, 4, intType).jumpIfFalse(done);
    a.local(f, 0).local(f, 1).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(f, 1).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.jump(loop);
    a.place(done).local(f, 0).returnValue();
    return a.finish();
}

// int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }, the calls made
// by jump as compiled code makes them.
inline PVMAssembler::Module fib()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto one = a.intConstant(1);
    const auto two = a.intConstant(2);
    const auto entry = a.label();
    a.function("fib", entry, PVMAssembler::signature(intType, {intType}));
    initialiser(a);
    const auto f = a.frame({intType, intType, intType, intType, intType});  // t, a, b, m, r
    a.place(entry).enter(f);
    const auto recurse = a.label();
    a.local(f, 0).argument(0).constant(two).op(POperator::kLess, 4, intType).jumpIfFalse(recurse);
    a.argument(0).returnValue();
    a.place(recurse);
    PVMAssembler::Label back;
    a.local(f, 1).beginCall(back);
    a.local(f, 3).argument(0).constant(one).op(POperator::kSubtract, 6, intType);
    a.endCall(entry, 1, back).drop(1);
    a.local(f, 2).beginCall(back);
    a.local(f, 3).argument(0).constant(two).op(POperator::kSubtract, 6, intType);
    a.endCall(entry, 1, back).drop(1);
    a.local(f, 4).local(f, 1).local(f, 2).op(POperator::kAdd, 6, intType).returnValue();
    return a.finish();
}

// int bump(int k) { return gCounter.add(k); } over the extern global "gCounter" of the
// binding "Counter" (compiled size 8), and void poke() { gCounter.<no method>(); }.
inline PVMAssembler::Module counterCalls()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto counterType = a.nativeType("Counter", 8);
    const auto counter = a.externGlobal("gCounter", counterType);
    const auto add = a.memberRef(counterType, "add");
    const auto bump = a.label();
    const auto poke = a.label();
    a.function("bump", bump, PVMAssembler::signature(intType, {intType}));
    a.function("poke", poke);
    initialiser(a);
    const auto f = a.frame({intType});
    a.place(bump).enter(f);
    const auto after = a.label();
    a.local(f, 0).code(after).argument(0).word(1).global(counter).call(add).place(after);
    a.returnValue();
    const auto g = a.frame({});
    a.place(poke).enter(g);
    const auto afterPoke = a.label();
    a.null().code(afterPoke).word(0).global(counter).callNone().place(afterPoke).drop(1).ret();
    return a.finish();
}

// Over the extern global "gFiller" of the binding "Filler" (compiled size 8), whose
// "fill" (float) and "count" (int) write their argument:
//   float twice() { gFiller.fill(0.0); gFiller.fill(0.0); return 0.0; }
//   int countTwice() { gFiller.count(0); gFiller.count(0); return 0; }
//   float intoLocal() { float x; gFiller.fill(x); return x; }
//   int intoIntLocal() { int n; gFiller.count(n); return n; }
//   float sixInOne() { gFiller.fill(0.0, 0.0, 0.0, 0.0, 0.0, 0.0); return 0.0; }
// Every 0.0 is one constant of the module, and every 0 another.
inline PVMAssembler::Module argumentWriters()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto fillerType = a.nativeType("Filler", 8);
    const auto filler = a.externGlobal("gFiller", fillerType);
    const auto fill = a.memberRef(fillerType, "fill");
    const auto count = a.memberRef(fillerType, "count");
    const auto zero = a.floatConstant(0.0f);
    const auto intZero = a.intConstant(0);
    const auto twice = a.label();
    const auto countTwice = a.label();
    const auto intoLocal = a.label();
    const auto intoIntLocal = a.label();
    const auto sixInOne = a.label();
    a.function("twice", twice, PVMAssembler::signature(floatType));
    a.function("sixInOne", sixInOne, PVMAssembler::signature(floatType));
    a.function("countTwice", countTwice, PVMAssembler::signature(intType));
    a.function("intoLocal", intoLocal, PVMAssembler::signature(floatType));
    a.function("intoIntLocal", intoIntLocal, PVMAssembler::signature(intType));
    initialiser(a);
    // A call whose result is dropped.
    auto callWith = [&](auto pushArgument, PVMAssembler::MemberRef method, uint32_t count = 1) {
        const auto after = a.label();
        a.null().code(after);
        for (uint32_t i = 0; i < count; ++i)
            pushArgument();
        a.word(count).global(filler).call(method).place(after).drop(1);
    };
    const auto none = a.frame({});
    a.place(twice).enter(none);
    for (int i = 0; i < 2; ++i)
        callWith([&] { a.constant(zero); }, fill);
    a.constant(zero).returnValue();
    a.place(countTwice).enter(none);
    for (int i = 0; i < 2; ++i)
        callWith([&] { a.constant(intZero); }, count);
    a.constant(intZero).returnValue();
    const auto x = a.frame({floatType});
    a.place(intoLocal).enter(x);
    callWith([&] { a.local(x, 0); }, fill);
    a.local(x, 0).returnValue();
    const auto n = a.frame({intType});
    a.place(intoIntLocal).enter(n);
    callWith([&] { a.local(n, 0); }, count);
    a.local(n, 0).returnValue();
    a.place(sixInOne).enter(none);
    callWith([&] { a.constant(zero); }, fill, 6);
    a.constant(zero).returnValue();
    return a.finish();
}

// yield_result middle() { yield_result y; y.waitTime = 0.25; yield y; y.returnCode = 7;
// return y; } and yield_result outer() { return middle(); }.
inline PVMAssembler::Module yieldChain()
{
    PVMAssembler a;
    const auto yieldType = a.nativeType("yield_result");
    const auto waitTime = a.memberRef(yieldType, "waitTime");
    const auto returnCode = a.memberRef(yieldType, "returnCode");
    const auto quarter = a.floatConstant(0.25f);
    const auto seven = a.intConstant(7);
    const auto middle = a.label();
    const auto outer = a.label();
    a.function("middle", middle, PVMAssembler::signature(yieldType));
    a.function("outer", outer, PVMAssembler::signature(yieldType));
    initialiser(a);
    const auto m = a.frame({yieldType});
    a.place(middle).enter(m);
    a.local(m, 0).call(waitTime).constant(quarter).op(POperator::kAssign, 3).drop(1);
    a.local(m, 0).yield().drop(1);
    a.local(m, 0).call(returnCode).constant(seven).op(POperator::kAssign, 3).drop(1);
    a.local(m, 0).returnValue();
    const auto o = a.frame({yieldType});
    a.place(outer).enter(o);
    PVMAssembler::Label back;
    a.local(o, 0).beginCall(back).endCall(middle, 0, back);
    a.returnValue();
    return a.finish();
}

// int f() { return value; } for the module that defines f, and int callF() { return f(); }
// through the function value of the extern f.
inline PVMAssembler::Module returns(int32_t value)
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto constant = a.intConstant(value);
    const auto entry = a.label();
    a.function("f", entry, PVMAssembler::signature(intType));
    initialiser(a);
    a.place(entry).enter(a.frame({})).constant(constant).returnValue();
    return a.finish();
}

inline PVMAssembler::Module callsF()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto f = a.externFunction("f");
    const auto entry = a.label();
    a.function("callF", entry, PVMAssembler::signature(intType));
    initialiser(a);
    const auto frame = a.frame({intType});
    a.place(entry).enter(frame);
    const auto after = a.label();
    a.local(frame, 0).code(after).word(0).function(f).callNone().place(after).returnValue();
    return a.finish();
}

// int pick(int v) { int[]4 a; int-ref r; bind r to a[2]; *r = v; return a[2]; } and
// int digits(int v) { string s = (string) v; return s.length(); }: arrays, references and
// strings in frames, element access, cast, bind and convert.
inline PVMAssembler::Module arraysAndStrings()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto stringType = a.nativeType("string");
    const auto arrayType = a.arrayType(intType, 4);
    const auto refType = a.referenceType(intType);
    const auto length = a.memberRef(stringType, "length");
    const auto two = a.intConstant(2);
    const auto pick = a.label();
    const auto digits = a.label();
    a.function("pick", pick, PVMAssembler::signature(intType, {intType}));
    a.function("digits", digits, PVMAssembler::signature(intType, {intType}));
    initialiser(a);
    const auto f = a.frame({arrayType, refType});
    a.place(pick).enter(f);
    a.local(f, 0).constant(two).element().bind(f, 1).drop(1);
    a.local(f, 1).cast(intType).argument(0).op(POperator::kAssign, 3).drop(1);
    a.local(f, 0).constant(two).element().returnValue();
    const auto g = a.frame({stringType, intType});
    a.place(digits).enter(g);
    a.argument(0).convert(stringType, g, 0).drop(1);
    const auto after = a.label();
    a.local(g, 1).code(after).word(0).local(g, 0).call(length).place(after).returnValue();
    return a.finish();
}

// Script classes over the native base type `nativeBase` (compiled size 8). Every method
// and handler appends its two-digit code to the module's global "gTrace" (gTrace =
// gTrace * 100 + code), so a test reads which ran in which order.
//
//   class Base : nativeBase {          // index base 8192
//       int hp;                        // 8192
//       onhit()                        // 8193: 1
//       state methods think, enter, exit (8194 to 8196; enter and exit are the handlers)
//       states A (default, initial), B
//       A: think 10, enter 11, exit 12;  B: enter 21, exit 22 (no think)
//   }
//   class Derived : Base {             // index base 8448
//       int mp; string name; nativeBase buddy;
//       OnHit()                        // overrides onhit: 2
//       heal(int n)                    // hp += n
//       state methods think, enter, exit; states A, B; no default, no initial state
//       A: enter 41, exit 42 (no think);  B: think 30, enter 51, exit 52
//   }
//   class Loop : nativeBase { state S, whose enter handler adds 1 to gTrace and calls
//                             setState("s") }
//
// and the functions hitIt (Derived h) { h.onhit(); }, hitDirect (Derived h) { the base
// class's onhit, called directly }, thinkIt (Derived h) { h.think(); }, setHp (Derived h,
// int v) { h.hp = v; } and string freshState () { Derived d; d.setState ("B"); return
// d.getState (); }.
inline PVMAssembler::Module scriptClasses(const std::string& nativeBase)
{
    PVMAssembler a;
    const auto native = a.nativeType(nativeBase, 8);
    const auto intType = a.nativeType("int");
    const auto stringType = a.nativeType("string");
    const auto none = PVMAssembler::kNoType;

    PVMAssembler::ClassDecl base;
    base.name = "Base";
    base.baseType = base.nativeBase = native;
    base.data = {{"hp", intType, {}}};
    base.methods = {{"onhit", none, {}}};
    base.stateMethods = {{"think", none, {}}, {"enter", none, {}}, {"exit", none, {}}};
    base.states = {"A", "B"};
    base.defines = {{true, true, true}, {false, true, true}};
    base.enterColumn = 1;
    base.exitColumn = 2;
    base.defaultState = 0;
    base.initialState = 0;
    const auto baseType = a.classType(base);

    PVMAssembler::ClassDecl derived;
    derived.name = "Derived";
    derived.baseType = baseType;
    derived.nativeBase = native;
    derived.data = {{"mp", intType, {}}, {"name", stringType, {}}, {"buddy", native, {}}};
    derived.methods = {{"OnHit", none, {}}, {"heal", none, {intType}}};
    derived.stateMethods = base.stateMethods;
    derived.states = {"A", "B"};
    derived.defines = {{false, true, true}, {true, true, true}};
    derived.enterColumn = 1;
    derived.exitColumn = 2;
    const auto derivedType = a.classType(derived);

    PVMAssembler::ClassDecl loop;
    loop.name = "Loop";
    loop.baseType = loop.nativeBase = native;
    loop.stateMethods = {{"enter", none, {}}};
    loop.states = {"S"};
    loop.defines = {{true}};
    loop.enterColumn = 0;
    const auto loopType = a.classType(loop);

    const auto trace = a.global("gTrace", intType);
    const auto hundred = a.intConstant(100);
    const auto s = a.stringConstant("s");
    const auto onhit = a.memberRef(baseType, "onhit");
    const auto think = a.memberRef(derivedType, "think");
    const auto hp = a.memberRef(derivedType, "hp");
    const auto setState = a.memberRef(loopType, "setState");

    struct Body {
        PVMAssembler::Label entry;
        int code;
    };
    std::vector<Body> traced;
    const auto tracing = [&](const std::string& name, PVMAssembler::Type self, int code) {
        const auto entry = a.label();
        a.function(name, entry, PVMAssembler::signature(none, {self}));
        traced.push_back({entry, code});
    };
    using P = PVMAssembler;
    tracing(P::methodName("Base", "onhit"), baseType, 1);
    tracing(P::stateMethodName("Base", "A", "think"), baseType, 10);
    tracing(P::stateMethodName("Base", "A", "enter"), baseType, 11);
    tracing(P::stateMethodName("Base", "A", "exit"), baseType, 12);
    tracing(P::stateMethodName("Base", "B", "enter"), baseType, 21);
    tracing(P::stateMethodName("Base", "B", "exit"), baseType, 22);
    tracing(P::methodName("Derived", "OnHit"), derivedType, 2);
    tracing(P::stateMethodName("Derived", "B", "think"), derivedType, 30);
    tracing(P::stateMethodName("Derived", "A", "enter"), derivedType, 41);
    tracing(P::stateMethodName("Derived", "A", "exit"), derivedType, 42);
    tracing(P::stateMethodName("Derived", "B", "enter"), derivedType, 51);
    tracing(P::stateMethodName("Derived", "B", "exit"), derivedType, 52);
    const auto loopEnter = a.label();
    a.function(P::stateMethodName("Loop", "S", "enter"), loopEnter, P::signature(none, {loopType}));
    const auto hitIt = a.label();
    const auto hitDirect = a.label();
    const auto thinkIt = a.label();
    const auto setHp = a.label();
    a.function("hitIt", hitIt, P::signature(none, {derivedType}));
    a.function("hitDirect", hitDirect, P::signature(none, {derivedType}));
    a.function("thinkIt", thinkIt, P::signature(none, {derivedType}));
    a.function("setHp", setHp, P::signature(none, {derivedType, intType}));
    const auto heal = a.label();
    a.function(P::methodName("Derived", "heal"), heal, P::signature(none, {derivedType, intType}));
    const auto freshState = a.label();
    a.function("freshState", freshState, P::signature(stringType));
    const auto setStateOfDerived = a.memberRef(derivedType, "setState");
    const auto getStateOfDerived = a.memberRef(derivedType, "getState");
    const auto b = a.stringConstant("B");

    initialiser(a);
    const auto f = a.frame({});
    for (const Body& body : traced) {
        a.place(body.entry).enter(f);
        a.global(trace).constant(hundred).op(POperator::kMultiplyAssign, 7, intType).drop(1);
        a.global(trace).constant(a.intConstant(body.code)).op(POperator::kAddAssign, 7, intType).drop(1);
        a.ret();
    }
    // A method call without arguments on argument 0; the call block's result slot is null.
    const auto callOnSelf = [&](PVMAssembler::MemberRef method, bool direct) {
        const auto after = a.label();
        a.null().code(after).word(0).argument(0);
        direct ? a.callDirect(method) : a.call(method);
        a.place(after).drop(1).ret();
    };
    a.place(hitIt).enter(f);
    callOnSelf(onhit, false);
    a.place(hitDirect).enter(f);
    callOnSelf(onhit, true);
    a.place(thinkIt).enter(f);
    callOnSelf(think, false);
    a.place(setHp).enter(f).argument(0).call(hp).argument(1).op(POperator::kAssign, 3).drop(1).ret();
    a.place(heal).enter(f).argument(0).call(hp).argument(1).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    const auto after = a.label();
    a.place(loopEnter).enter(f);
    a.global(trace).constant(a.intConstant(1)).op(POperator::kAddAssign, 7, intType).drop(1);
    a.null().code(after).constant(s).word(1).argument(0).call(setState);
    a.place(after).drop(1).ret();
    const auto g = a.frame({derivedType, stringType});
    const auto afterSet = a.label();
    const auto afterGet = a.label();
    a.place(freshState).enter(g);
    a.null().code(afterSet).constant(b).word(1).local(g, 0).call(setStateOfDerived).place(afterSet).drop(1);
    a.local(g, 1).code(afterGet).word(0).local(g, 0).call(getStateOfDerived).place(afterGet).returnValue();
    return a.finish();
}

} // namespace modulesample
