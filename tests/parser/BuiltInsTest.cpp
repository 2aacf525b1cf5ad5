// The built-in functions, run as function values the way scripts call them. The basic
// value types here are the test stand-ins named "int", "float" and "string".

#include "parser/PBuiltIns.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using namespace scripttest;

namespace {

// These tests run the built-in functions by name and check what they write to the result, to the
// captured output and to the symbol table. SetUp links the built-ins into the table, attaches the
// table and adapter to the context, then pushes a guard into the bottom slot. The helper looks a
// name up in that table, makes the call and pops the stack back to the guard. Calls within one
// test share the table and the output: a cleared symbol stays gone, and text piles up until the
// test clears it.
class BuiltIns : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.linkBuiltIns();
        context.attach(&table, &adapter);
        context.push(&guard);
    }

    // Calls the built-in through its function value and checks that the call left the
    // top at its result slot.
    void run(const char* name, PVariable* result, std::initializer_list<PVariable*> arguments)
    {
        PSymbol* symbol = table.find(name);
        // A failing ASSERT returns from this helper only, so the calling test still goes on with
        // its next line.
        ASSERT_NE(symbol, nullptr) << name;
        ASSERT_NE(symbol->getValue(), nullptr) << name;
        // Taken before the call pushes anything: with just the guard on the stack the top is 0, so
        // the result slot is 1 and the call must end there, with its arguments gone.
        const int resultSlot = context.top() + 1;
        call(*symbol->getValue(), 0, context, result, arguments);
        EXPECT_EQ(context.top(), resultSlot) << name;
        context.popTo(0);
    }

    // Members are destroyed in reverse order, so the context goes before the adapter and the table
    // it is attached to.
    PSymbolTable table;
    CaptureAdapter adapter;
    PVMContext context;
    // Besides filling slot 0, it serves the tests as an argument of type "int" where a built-in
    // wants a string or a float.
    Int guard{-1};
};

} // namespace

TEST_F(BuiltIns, PrintStartsWithTheLastPushedArgument)
{
    Text a("a"), b("b");
    // b is pushed last and so printed first. The calls below show that "emit" differs by adding no
    // newline, and that "print" writes its newline even without arguments.
    run("print", nullptr, {&a, &b});
    EXPECT_EQ(adapter.output, "ba\n");
    adapter.output.clear();
    run("emit", nullptr, {&a, &b});
    EXPECT_EQ(adapter.output, "ba");
    adapter.output.clear();
    run("print", nullptr, {});
    EXPECT_EQ(adapter.output, "\n");
}

TEST_F(BuiltIns, TypeNameAndTableName)
{
    Text name;
    Float number;
    run("type_name", &name, {&number});
    EXPECT_EQ(name.str(), "float");
    run("type_name", &name, {&guard});
    EXPECT_EQ(name.str(), "int");

    Text world("World");
    run("set_parser_name", nullptr, {&world});
    EXPECT_STREQ(table.name(), "World");
    // Without an argument the name set by the call before must survive.
    run("set_parser_name", nullptr, {});
    EXPECT_STREQ(table.name(), "World");
}

TEST_F(BuiltIns, ClearWithoutArgumentsKeepsTypesAndBuiltIns)
{
    auto* variable = new PVarSymbol(&gIntType);
    auto* function = new PFuncSymbol;
    table.insert(variable, "x");
    table.insert(function, "f");
    // Kept so that the check after the call can tell the very same symbol from one that was
    // removed and linked anew.
    const PSymbol* print = table.find("print");
    run("clear", nullptr, {});
    EXPECT_EQ(table.find("x"), nullptr);
    EXPECT_EQ(table.find("f"), nullptr);
    EXPECT_EQ(table.find("print"), print);
    EXPECT_NE(table.find("void"), nullptr);
    EXPECT_NE(table.find("variable"), nullptr);
    // Linked code may still hold the removed symbols: they stay usable until the table is
    // cleared.
    EXPECT_NE(variable->getValue(), nullptr);
    EXPECT_EQ(function->getValue()->getScriptType(), &gTypeInvalid);
    EXPECT_TRUE(adapter.output.empty());
}

// A call is not undone when it stops: names handled before the offending one stay removed.
TEST_F(BuiltIns, ClearByNameStopsAtAMissingOrProtectedName)
{
    table.insert(new PVarSymbol(&gIntType), "a");
    table.insert(new PVarSymbol(&gIntType), "b");
    Text a("a"), b("b"), missing("missing"), print("print");

    // Names are taken from the last to the first: the missing one ends the call first.
    run("clear", nullptr, {&a, &missing});
    EXPECT_EQ(adapter.output, "There is no symbol table entry for \"missing\".\n");
    EXPECT_NE(table.find("a"), nullptr);
    adapter.output.clear();

    // b comes last and is removed first; then "print" is refused. So one call both clears a symbol
    // and reports an error.
    run("clear", nullptr, {&print, &b});
    EXPECT_EQ(adapter.output, "Cannot clear built-in symbol \"print\".\n");
    EXPECT_EQ(table.find("b"), nullptr);
    EXPECT_NE(table.find("print"), nullptr);
    adapter.output.clear();

    Text voidName("void");
    run("clear", nullptr, {&voidName});
    EXPECT_EQ(adapter.output, "Cannot clear built-in symbol \"void\".\n");
    // "a" is still in the table because the first call stopped before reaching it.
    run("clear", nullptr, {&a});
    EXPECT_EQ(table.find("a"), nullptr);
}

TEST_F(BuiltIns, DumpPrintsEverySymbolOrTheNamedOnes)
{
    // Dump a small table of its own: the context's owner table is the one dumped.
    PSymbolTable small;
    // "x" goes in first but is dumped second, since the dump follows the buckets and not the order
    // of insertion. The one-letter names hash to their character codes, 'f' to 0x66 and 'x' to
    // 0x78.
    small.insert(new PVarSymbol(&gIntType), "x");
    small.insert(new PTypeSymbol(&gFloatType), "f");
    context.attach(&small, &adapter);
    // The helper still finds "dump" in the fixture's table; only the table the function works on
    // has changed.
    run("dump", nullptr, {});
    // Bucket 102 ("f") before bucket 120 ("x"); the type symbol's own dump repeats the line.
    EXPECT_EQ(adapter.output,
              "Symbol \"f\" has hash value 0x66.\n"
              "Symbol \"f\" has hash value 0x66.\n"
              "Symbol \"x\" has hash value 0x78.\n"
              "int value N/A");
    adapter.output.clear();

    Text x("x"), missing("missing"), f("f");
    // Unlike "clear", this goes from the first name to the last: x is dumped, the missing name
    // ends the call and f is not reached. A named dump also leaves out the hash line and ends the
    // value with a newline.
    run("dump", nullptr, {&x, &missing, &f});
    EXPECT_EQ(adapter.output, "int value N/A\nThere is no symbol table entry for \"missing\".\n");
}

TEST_F(BuiltIns, ExistsAnswersWithAFloat)
{
    // Starts at neither 0 nor 1, so a call that stores nothing cannot pass for an answer.
    Float answer(-1.0f);
    Text print("print"), nothing("nothing");
    run("exists", &answer, {&print});
    EXPECT_EQ(answer.value, 1.0f);
    run("exists", &answer, {&nothing});
    EXPECT_EQ(answer.value, 0.0f);
    answer.value = 7.0f;
    run("exists", &answer, {&guard});  // not a string: untouched
    EXPECT_EQ(answer.value, 7.0f);
}

TEST_F(BuiltIns, FloatFunctions)
{
    struct Case {
        const char* name;
        float a, b;
        float expected;
    };
    // The square root of a negative number is expected to be 0, not NaN. The second "atan2" case
    // catches swapped arguments: (0, -1) gives pi, while (-1, 0) would give -pi/2.
    const Case cases[] = {
        {"sqrt", 9.0f, 0, 3.0f},
        {"sqrt", -4.0f, 0, 0.0f},
        {"sin", 0.5f, 0, std::sin(0.5f)},
        {"cos", 0.5f, 0, std::cos(0.5f)},
        {"atan", 2.0f, 0, std::atan(2.0f)},
        {"atan2", 1.0f, 0.0f, std::atan2(1.0f, 0.0f)},
        {"atan2", 0.0f, -1.0f, std::atan2(0.0f, -1.0f)},
        {"fmin", 1.0f, 2.0f, 1.0f},
        {"fmin", 2.0f, 1.0f, 1.0f},
        {"fmax", 1.0f, 2.0f, 2.0f},
        {"fmax", 2.0f, 1.0f, 2.0f},
        {"fabs", -2.5f, 0, 2.5f},
    };
    for (const Case& c : cases) {
        Float result(-100.0f), a(c.a), b(c.b);
        // Picks the functions of two arguments: 'm' is the second letter of "fmin" and "fmax", but
        // not of "fabs" or the other names in the table.
        const bool two = std::string(c.name) == "atan2" || c.name[1] == 'm';
        if (two)
            run(c.name, &result, {&a, &b});
        else
            run(c.name, &result, {&a});
        EXPECT_FLOAT_EQ(result.value, c.expected) << c.name << " " << c.a << " " << c.b;
    }
    // An argument of another kind leaves the result untouched.
    Float result(-100.0f);
    run("sqrt", &result, {&guard});
    EXPECT_EQ(result.value, -100.0f);
    // One argument where two are needed: the call must not write, even though its argument is the
    // result object itself.
    run("fmin", &result, {&result});
    EXPECT_EQ(result.value, -100.0f);
}

TEST_F(BuiltIns, IntFunctions)
{
    Int result(0), a(-3), b(8), minimum(INT_MIN);
    run("min", &result, {&a, &b});
    EXPECT_EQ(result.value, -3);
    run("max", &result, {&a, &b});
    EXPECT_EQ(result.value, 8);
    run("abs", &result, {&a});
    EXPECT_EQ(result.value, 3);
    run("abs", &result, {&minimum});
    EXPECT_EQ(result.value, INT_MIN);  // wraps as 32-bit arithmetic does
    Float wrong(2.0f);
    // Neither -3 nor 2, so 11 surviving the call shows that nothing was stored.
    result.value = 11;
    run("max", &result, {&a, &wrong});
    EXPECT_EQ(result.value, 11);
}

TEST_F(BuiltIns, BlendUsesTheTargetTypesBlend)
{
    // The test "string" type keeps the default blend: the value of the greatest weight.
    Float w1(0.2f), w2(0.7f), w3(0.7f);
    Text v1("one"), v2("two"), v3("three"), target("target");
    // The arguments are n weights, then n values, then the target, 2n + 1 in all; here n is 3. The
    // weights of "two" and "three" tie at 0.7, and the earlier value wins.
    run("blend", nullptr, {&w1, &w2, &w3, &v1, &v2, &v3, &target});
    EXPECT_EQ(target.str(), "two");

    // Even counts, too few arguments, a weight that is no float, a value of another type:
    // nothing happens.
    target.buffer.assignText("target");
    run("blend", nullptr, {&w1, &v1});
    run("blend", nullptr, {&target});
    run("blend", nullptr, {&w1, &w2, &v1, &v2});
    run("blend", nullptr, {&guard, &v1, &target});
    run("blend", nullptr, {&w1, &guard, &target});
    run("blend", nullptr, {&w1, nullptr, &target});
    EXPECT_EQ(target.str(), "target");
    // One weight, one value and the target, three arguments, is the smallest call that blends. It
    // also shows that the target could still be written after the calls that left it alone.
    run("blend", nullptr, {&w2, &v3, &target});
    EXPECT_EQ(target.str(), "three");
}

TEST_F(BuiltIns, SignaturesDescribeTheArguments)
{
    // A null name asks for the function's own signature; asking "atan2" for a method by its own
    // name, further down, finds nothing.
    const PMethodDescriptor* print = table.find("print")->findMethod(nullptr);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->resultType, &gTypeInvalid);
    ASSERT_NE(print->argTypes, nullptr);
    EXPECT_EQ(print->argTypes[0], kPVariadicArgs);
    EXPECT_NE(print->argTypes[1], nullptr);

    const PMethodDescriptor* atan2 = table.find("atan2")->findMethod(nullptr);
    ASSERT_NE(atan2, nullptr);
    // gTypeInvalid ends the argument list after the two floats, and the flags run parallel to it
    // with 0 at the end.
    EXPECT_EQ(atan2->argTypes[2], &gTypeInvalid);
    EXPECT_EQ(atan2->argFlags[0], 1);
    EXPECT_EQ(atan2->argFlags[1], 1);
    EXPECT_EQ(atan2->argFlags[2], 0);
    EXPECT_EQ(table.find("atan2")->findMethod("atan2"), nullptr);

    const PMethodDescriptor* typeName = table.find("type_name")->findMethod(nullptr);
    EXPECT_EQ(typeName->argTypes[0], &gTypePVariable);
    EXPECT_EQ(table.find("blend")->findMethod(nullptr)->argTypes[1], &gTypePVariable);
}

TEST_F(BuiltIns, BuiltInsWithoutAnOwnerTableDoNothing)
{
    // Only the owner table is taken away. The adapter stays attached, so empty output means that
    // "dump" wrote nothing, not that its text had nowhere to go.
    context.attach(nullptr, &adapter);
    Float answer(3.0f);
    Text name("print");
    run("exists", &answer, {&name});
    run("clear", nullptr, {});
    run("dump", nullptr, {});
    EXPECT_EQ(answer.value, 3.0f);
    EXPECT_TRUE(adapter.output.empty());
    EXPECT_NE(table.find("print"), nullptr);
}
