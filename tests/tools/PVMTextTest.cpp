// pvmasm and pvmdis: module text to ".pvm" and back, checked against the test support's
// module assembler and the engine's linker and interpreter.
#include "ToolRun.h"

#include "parser/PInt.h"
#include "parser/PSymbol.h"
#include "tests/parser/ModuleSamples.h"
#include "tests/parser/ModuleTestSupport.h"
#include "tests/support/TempTree.h"
#include "tools/pvm/PVMText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using moduletest::Bytes;

// int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }, written as the
// sample module of the interpreter tests is.
const char kFibText[] = R"(; fib, the calls made by jump
type int
constant int 1
constant int 2
function fib fib int int
code
    enter
    return
fib:
    enter int int int int int   ; t, a, b, m, r
    local 0
    argument 0
    constant 1
    op less 4 int
    jumpIfFalse recurse
    argument 0
    returnValue
recurse:
    local 1
    code back1
    local 3
    argument 0
    constant 0
    op subtract 6 int
    word 1
    jump fib
back1:
    drop 1
    local 2
    code back2
    local 3
    argument 0
    constant 1
    op subtract 6 int
    word 1
    jump fib
back2: drop 1
    local 4
    local 1
    local 2
    op add 6 int
    returnValue
)";

// Like any stream read through iterators, a file that cannot be opened comes back as empty bytes
// and not as an error.
Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists a module as text, assembles that text and asks for the very same bytes, so anything the
// text failed to carry shows up as a difference. The fatal assertions only leave this helper: the
// caller goes on to its next module.
void expectRoundTrip(const Bytes& module, const std::string& what)
{
    // The helper runs in loops, and the trace puts the module's name beside a failure.
    SCOPED_TRACE(what);
    std::string text, error;
    ASSERT_TRUE(tools::disassemblePVMText(module, text, error)) << error << "\n" << moduletest::listing(module);
    Bytes again;
    tools::SourceError fault;
    ASSERT_TRUE(tools::assemblePVMText(text, again, fault)) << fault.line << ": " << fault.message << "\n" << text;
    EXPECT_EQ(again, module) << text;
}

TEST(PVMText, TheSampleModulesListAndAssembleToTheSameBytes)
{
    // Each module is made by a call whose result is temporary, so the table holds the bytes by
    // value. The class sample comes in twice, built with two different names.
    const std::pair<const char*, Bytes> samples[] = {
        {"sumLoop", modulesample::sumLoop().bytes},
        {"fib", modulesample::fib().bytes},
        {"counterCalls", modulesample::counterCalls().bytes},
        {"argumentWriters", modulesample::argumentWriters().bytes},
        {"yieldChain", modulesample::yieldChain().bytes},
        {"returns", modulesample::returns(-7).bytes},
        {"callsF", modulesample::callsF().bytes},
        {"arraysAndStrings", modulesample::arraysAndStrings().bytes},
        {"scriptClasses", modulesample::scriptClasses("variable").bytes},
        {"scriptClassesWidget", modulesample::scriptClasses("Widget").bytes},
    };
    for (const auto& [name, bytes] : samples)
        expectRoundTrip(bytes, name);
}

// The linker's fuzz seeds are the modules its tests write, well formed and damaged; the
// ones the fuzzer found ("found_*") may be laid out as no compiler writes them.
TEST(PVMText, TheLinkerSeedsListAndAssembleToTheSameBytes)
{
    // Counts only the seeds that had to make the round trip, not those that were allowed to be
    // refused.
    int listed = 0;
    for (const char* corpus : {"fuzz/corpus/ModuleLink", "fuzz/corpus/ModuleCache"}) {
        for (const auto& entry : std::filesystem::directory_iterator(tooltest::sourcePath(corpus))) {
            const std::string name = entry.path().filename().string();
            const Bytes bytes = readBytes(entry.path());
            std::string text, error;
            // The file's name decides what is expected of it. rfind with a start of 0 can match
            // only at the very beginning, so it tests for a prefix without searching the rest of
            // the name.
            const bool damagedHeader = name == "truncated_header.pvm" || name == "header_only.pvm" ||
                                       name.rfind("states_", 0) == 0;
            // Two outcomes are accepted for these: a refusal that gives its reason, or a listing,
            // which then has to assemble to the same bytes like any other.
            if (damagedHeader || name.rfind("found_", 0) == 0) {
                // Refused with a reason, never listed wrong.
                if (!tools::disassemblePVMText(bytes, text, error))
                    EXPECT_FALSE(error.empty()) << name;
                else
                    expectRoundTrip(bytes, name);
                continue;
            }
            expectRoundTrip(bytes, name);
            ++listed;
        }
    }
    // Guards against a check of nothing: with the corpus folders emptied, the loops above would
    // pass without looking at a single module.
    EXPECT_GE(listed, 25);
}

TEST(PVMText, AWrittenModuleIsTheCompilersAndRunsFib27)
{
    Bytes module;
    tools::SourceError fault;
    ASSERT_TRUE(tools::assemblePVMText(kFibText, module, fault)) << fault.line << ": " << fault.message;
    // The text has to give byte for byte what the test support's own assembler builds for the same
    // function, so the run below is a run of both.
    EXPECT_EQ(module, modulesample::fib().bytes);

    // The table is declared before the context that is initialised with its address, and so
    // outlives it.
    moduletest::ModuleTable table;
    moduletest::Linked linked = moduletest::link(table, module);
    ASSERT_TRUE(linked) << linked.output;
    PVMContext context;
    context.initForScript(&table);
    // The cast checks that the name stands for a function as well as that it exists at all.
    auto* fib = dynamic_cast<PFuncSymbol*>(table.find("fib"));
    ASSERT_NE(fib, nullptr);
    // The result starts at -1, a value that fib never gives here, so an untouched result cannot
    // pass for an answer.
    PInt result(-1), n(27);
    context.pushFunctionCall(fib, &result, 1, &n);
    ASSERT_EQ(context.run(), PVMContext::kReturned);
    // The stack hands back the address of the caller's own result object, so identity is compared
    // first and the value after it.
    EXPECT_EQ(context.pop(), &result);
    // The function returns n itself below 2, so fib(0) = 0 and fib(1) = 1; counted from there, as
    // with fib(10) = 55, fib(27) is 196418.
    EXPECT_EQ(result.value, 196418);
    context.clear();
}

TEST(PVMText, TheToolsRoundTripAFileAndAnswerHelp)
{
    // Three runs: text to module, module to text, and that text to a second module. The modules
    // are compared and not the texts, because the comments of the source are not part of a module
    // and cannot come back.
    testsupport::TempTree tree;
    tree.write("fib.pvms", kFibText);
    const tooltest::ToolRun asm1 = tooltest::runTool(PVMASM_EXECUTABLE, {tree.path("fib.pvms"), tree.path("fib.pvm")});
    ASSERT_EQ(asm1.status, 0) << asm1.errors;
    const tooltest::ToolRun dis = tooltest::runTool(PVMDIS_EXECUTABLE, {tree.path("fib.pvm"), tree.path("back.pvms")});
    ASSERT_EQ(dis.status, 0) << dis.errors;
    const tooltest::ToolRun asm2 = tooltest::runTool(PVMASM_EXECUTABLE, {tree.path("back.pvms"), tree.path("back.pvm")});
    ASSERT_EQ(asm2.status, 0) << asm2.errors;
    EXPECT_EQ(tree.read("back.pvm"), tree.read("fib.pvm"));
    // No temporary file may remain beside the module once the tool has succeeded.
    EXPECT_FALSE(tree.exists("fib.pvm.tmp"));

    for (const char* tool : {PVMASM_EXECUTABLE, PVMDIS_EXECUTABLE}) {
        const tooltest::ToolRun help = tooltest::runTool(tool, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.output.find("usage:"), std::string::npos) << tool;
    }
}

// Each bad source: its line in the message, exit status 1, and no output file.
TEST(PVMText, BadSourcesNameTheirLineAndLeaveNoOutput)
{
    struct Case {
        const char* what;
        const char* text;
        const char* message;  // "<line>: <part of the message>"
    };
    const Case cases[] = {
        {"unknown opcode", "type int\ncode\n  enter\n  jmp there\n", ":4: unknown opcode 'jmp'"},
        {"label never placed", "code\n  enter\n  jump nowhere\n  return\n", ":3: the label 'nowhere' is never placed"},
        {"entry never placed", "function f start void\ncode\n  enter\n  return\n",
         ":1: the label 'start' is never placed"},
        {"label placed twice", "code\nhere:\n  enter\nhere:\n  return\n", ":4: the label 'here' is placed twice"},
        {"argument out of range", "code\n  enter\n  argument 256\n", ":3: argument index 256 is out of range"},
        {"local out of range", "type int\ncode\n  enter int\n  local 1\n", ":4: local 1 is out of range"},
        {"local before a frame", "code\n  local 0\n", ":2: a local before any 'enter'"},
        {"constant out of range", "type int\nconstant int 4\ncode\n  enter\n  constant 1\n",
         ":5: constant 1 is out of range"},
        {"member out of range", "code\n  enter\n  callMember 0\n", ":3: member reference 0 is out of range"},
        {"type not in the module", "type int\ncode\n  enter\n  cast Widget\n",
         ":4: the type 'Widget' is not declared"},
        {"binding without a size", "type int\ntype Widget\n", ":2: the type 'Widget' is not one of the language's"},
        {"typed operator without a type", "code\n  enter\n  op add 6\n", ":3: operator kind 6 takes a type"},
        {"unterminated quote", "type int\nconstant string \"open\n", ":2: a quoted word without its closing quote"},
        {"int constant too large", "type int\nconstant int 4294967296\n", ":2: '4294967296' is not a 32-bit int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempTree tree;
        tree.write("bad.pvms", c.text);
        const tooltest::ToolRun run =
            tooltest::runTool(PVMASM_EXECUTABLE, {tree.path("bad.pvms"), tree.path("bad.pvm")});
        EXPECT_EQ(run.status, 1);
        // The message begins with the path just as it was given to the tool, followed by the line.
        EXPECT_NE(run.errors.find(tree.path("bad.pvms") + c.message), std::string::npos) << run.errors;
        // Listing the whole folder is stricter than asking for "bad.pvm": a temporary file left
        // behind would fail too.
        EXPECT_EQ(tree.list(""), std::vector<std::string>{"bad.pvms"});
    }

    // A damaged module is refused by pvmdis the same way.
    testsupport::TempTree tree;
    Bytes truncated = modulesample::fib().bytes;
    // 100 bytes are fewer than the header takes, so the refusal comes before any of the code is
    // looked at.
    truncated.resize(100);
    // Built from a pair of iterators, the string keeps the zero bytes; from a plain char pointer
    // it would end at the first of them.
    tree.write("short.pvm", std::string(truncated.begin(), truncated.end()));
    const tooltest::ToolRun run = tooltest::runTool(PVMDIS_EXECUTABLE, {tree.path("short.pvm"), tree.path("short.pvms")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("short.pvm: shorter than the module header"), std::string::npos) << run.errors;
    EXPECT_FALSE(tree.exists("short.pvms"));
}

} // namespace
